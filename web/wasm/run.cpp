// The module's run for the playground: the path PluginExecQX7 takes (the
// settings' look-ups, then BuildScene) with the settings file's bytes in
// memory in place of its path. Linked with no C library; allocates nothing
// and throws nothing.
#include <cstddef>

#include "options.h"
#include "plugin_api.h"
#include "profile_reader.h"
#include "scene.h"
#include "settings.h"

// The page never allocates more rows than gridhost emulates; at this size
// every offset GridRecordBytes and GridPointAt work out fits wasm32's 32-bit
// size_t, which from about 696,000 rows would wrap.
inline constexpr std::size_t kPlaygroundMaxRows = kMaxEmulatedRows;
static_assert(GridRecordBytes(kPlaygroundMaxRows) / kGridRowBytes == kPlaygroundMaxRows,
              "the largest record the page allocates must be addressable in 32 bits");

// Runs the module on the `size` bytes at `bytes`, read as the settings file,
// into the host's record at `grid`: the same contract as PluginExecQX7, whose
// record the caller allocates and whose RowCount and ColCount it sets. The
// caller keeps the record within kPlaygroundMaxRows rows.
extern "C" void BoxesRunBytes(const unsigned char* bytes, std::size_t size, TPointGrid* grid) {
    TMemorySource memory{bytes, size};
    TProfileValue values[kSettingsKeyCount];
    ProfileLookup(MemoryByteSource(memory), kSettingsSection, kSettingsKeys, values, kSettingsKeyCount);
    BuildScene(grid, SettingsFromValues(values));
}

// The most rows the page lets a host grid have.
extern "C" int32_t BoxesMaxRows() { return static_cast<int32_t>(kPlaygroundMaxRows); }
