// The module's run for the playground: the path PluginExecQX7 takes (the
// settings' look-ups, then BuildScene), with the settings file read through
// the page in place of a path. Linked with no C library; allocates nothing and
// throws nothing. Its one import is the page's read.
#include <cstddef>
#include <cstdint>

#include "host_grid.h"
#include "page_source.h"
#include "plugin_api.h"
#include "profile_reader.h"
#include "scene.h"
#include "settings.h"

namespace {

// The record's layout as the page needs it to allocate and read a record,
// from include/records.h: the page restates none of it.
struct TPageRecordLayout {
    int32_t PointsOffset;
    int32_t RowBytes;
    int32_t RowSlots;
    int32_t MaxRows;
};
constexpr TPageRecordLayout kPageRecordLayout = {
    static_cast<int32_t>(kGridPointsOffset),
    static_cast<int32_t>(kGridRowBytes),
    kGridRowSlots,
    kMaxHostRows,
};

}  // namespace

// Runs the module on the settings file the page reads out (from its start,
// a block at a time) into the host's record at `grid`: the same contract as
// PluginExecQX7, whose record the caller allocates and whose RowCount and
// ColCount it sets. The caller keeps the record within MaxRows rows.
extern "C" void BoxesRun(TPointGrid* grid) {
    TProfileValue values[kSettingsKeyCount];
    ProfileLookup(PageByteSource(), kSettingsSection, kSettingsKeys, values, kSettingsKeyCount);
    BuildScene(grid, SettingsFromValues(values));
}

// Four int32: the offset of point (0, 0), the bytes of a row, the point slots
// of a row, and the most rows the page allocates.
extern "C" const TPageRecordLayout* BoxesRecordLayout() { return &kPageRecordLayout; }

// The rows the page allocates for a host's RowCount, as gridhost does.
extern "C" int32_t BoxesAllocatedRows(int32_t hostRows) { return AllocatedRows(hostRows); }
