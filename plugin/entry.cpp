// The module's two exported entry points.
#include <new>
#include <string>

#include "plugin_api.h"
#include "scene.h"
#include "settings.h"

#if defined(_WIN32)
#define BOXES_EXPORT extern "C" __declspec(dllexport)
#else
#define BOXES_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

// The display string: a name, a comma and the host's interface number.
constexpr char16_t kDisplayName[] = u"Boxes,4";

}  // namespace

BOXES_EXPORT const char16_t* PluginNameQX7() { return kDisplayName; }

BOXES_EXPORT void PluginExecQX7(const char16_t* const* pathSlot, TPointGrid* grid) {
    TBoxSettings settings;
    try {
        // The run's own copy of the path, released on every way out.
        const char16_t* text = *pathSlot;
        std::u16string path = text != nullptr ? std::u16string(text) : std::u16string();
        settings = LoadSettings(std::move(path));
    } catch (...) {
        // Out of memory while reading the path or the settings: the run
        // leaves the host's grid exactly as it was.
        return;
    }
    BuildScene(grid, settings);
}
