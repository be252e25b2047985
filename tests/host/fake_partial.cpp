// Modules built only for the host's tests that lack entry points: with
// FAKE_NAME_ONLY the module exports PluginNameQX7 alone, otherwise neither.
#include "plugin_api.h"

#if defined(FAKE_NAME_ONLY)
BOXES_API const char16_t* PluginNameQX7() { return u"Half,1"; }
#else
// Something to export, under a name no host looks for.
BOXES_API const char16_t* PluginNameQX6() { return u"Other,1"; }
#endif
