// The host's side of the grid record, the rules every host here keeps alike
// (gridhost and the playground's page): how many rows to allocate for the
// RowCount it sets, the most rows it emulates, and the guards and fill bytes
// it checks a run's record with (record_check.h). Header only and free of the
// C library, so that the playground's run module, which links none, takes it
// too.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "records.h"
#include "scene.h"

// The most rows a host grid may have here: 4096 rows are 25 MB of record,
// and at this size every offset of the record fits a 32-bit size_t, as the
// page's WebAssembly has (from about 696,000 rows it would wrap).
inline constexpr int32_t kMaxHostRows = 4096;
static_assert(GridRecordBytes(kMaxHostRows) / kGridRowBytes == kMaxHostRows,
              "the largest record a host allocates must be addressable in 32 bits");

// The rows a host that sets RowCount to `hostRows` allocates: the standard
// sizes (Size 0 and 1) set their own row count whatever the host set, so
// never fewer than the larger of theirs.
inline int32_t AllocatedRows(int32_t hostRows) {
    int32_t rows = hostRows;
    for (int32_t size = 0; size <= 1; ++size) rows = std::max(rows, SceneGridSize(size, 0, 0).RowCount);
    return rows;
}

// Fill bytes of a host's two runs on the same settings. They differ, so that
// a byte the module writes shows up even when it happens to equal one of
// them.
inline constexpr unsigned char kSentinels[2] = {0xA5, 0x5A};

// Bytes watched on either side of the record, to catch writes just before
// its start or just past its end.
inline constexpr std::size_t kHostGuardBytes = 8192;

// A run's block: the guard, the record of `allocatedRows` rows, and past it
// every row a run for `hostRows` may write beyond them and the guard, all
// watched. A host whose memory past the block cannot be reached (gridhost's
// no-access pages) may make it larger; every byte of it is watched.
inline std::size_t RunBlockBytes(int32_t hostRows, int32_t allocatedRows) {
    const int32_t reach = std::max(allocatedRows, AllocatedRows(hostRows));
    return kHostGuardBytes + GridRecordBytes(static_cast<std::size_t>(std::max(reach, 0))) + kHostGuardBytes;
}
