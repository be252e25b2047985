// The module's run for the playground: the path PluginExecQX7 takes (the
// settings' look-ups, then BuildScene), with the settings file read through
// the page in place of a path. Linked with no C library; allocates nothing and
// throws nothing. Its one import is the page's read.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "page_source.h"
#include "plugin_api.h"
#include "profile_reader.h"
#include "scene.h"
#include "settings.h"

namespace {

// The most rows the page lets a host grid have: 4096, gridhost's own limit,
// 25 MB of record. At this size every offset GridRecordBytes and GridPointAt
// work out fits wasm32's 32-bit size_t, which from about 696,000 rows would
// wrap.
constexpr std::size_t kPlaygroundMaxRows = 4096;
static_assert(GridRecordBytes(kPlaygroundMaxRows) / kGridRowBytes == kPlaygroundMaxRows,
              "the largest record the page allocates must be addressable in 32 bits");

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
    static_cast<int32_t>(kPlaygroundMaxRows),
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

// The rows the page allocates for a host's RowCount, as gridhost does: the
// standard sizes (Size 0 and 1) set their own row count whatever the host
// set, so never fewer than the larger of theirs.
extern "C" int32_t BoxesAllocatedRows(int32_t hostRows) {
    int32_t rows = hostRows;
    for (int32_t size = 0; size <= 1; ++size) rows = std::max(rows, SceneGridSize(size, 0, 0).RowCount);
    return rows;
}
