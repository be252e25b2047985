// The module's two exported entry points.
#include "plugin_api.h"
#include "scene.h"
#include "settings.h"

namespace {

// The display string: a name, a comma and the host's interface number.
constexpr char16_t kDisplayName[] = u"Boxes,4";

}  // namespace

BOXES_API const char16_t* PluginNameQX7() { return kDisplayName; }

// Neither step can fail: a settings file that cannot be read, for whatever
// reason, gives the defaults, and the grid is always written.
BOXES_API void PluginExecQX7(const char16_t* const* pathSlot, TPointGrid* grid) {
    BuildScene(grid, LoadSettings(*pathSlot));
}
