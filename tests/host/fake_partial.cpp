// Modules built only for the host's tests that lack entry points: with
// FAKE_NAME_ONLY the module exports PluginNameQX7 alone, otherwise neither.
#include "plugin_api.h"

#if defined(_WIN32)
#define FAKE_EXPORT extern "C" __declspec(dllexport)
#else
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

#if defined(FAKE_NAME_ONLY)
FAKE_EXPORT const char16_t* PluginNameQX7() { return u"Half,1"; }
#else
// Something to export, under a name no host looks for.
FAKE_EXPORT const char16_t* PluginNameQX6() { return u"Other,1"; }
#endif
