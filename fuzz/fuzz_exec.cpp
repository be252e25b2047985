// libFuzzer target: whole runs of PluginExecQX7 on hostile settings and host
// grids.
//
// An input is the host's side of a run followed by a settings file:
//   bytes 0..3  RowCount the host put in the record (int32, little-endian)
//   bytes 4..7  ColCount the host put in the record
//   byte  8     rows the host allocated beyond what the run uses (0..3)
//   bytes 9..   the settings file, written to the target's file for the run
// Shorter inputs are read as if padded with zeros.
//
// The host keeps its side of the contract: it allocates at least the rows the
// run uses (5 for Size 0, 9 for Size 1, otherwise its RowCount). To learn Size
// the settings bytes are looked up in memory, by the same reader the run uses
// on the file; a file that read otherwise than its bytes in memory shows up as
// a wrong size or a write past the record. Host row counts above kMaxFuzzHostRows
// are folded into range to keep records small; negative ones stay.
//
// The host is gridhost's: two runs on the same settings, each on a fresh
// block (host_grid.h) of guard, record and guard, every byte that run's
// sentinel, checked by the same record check gridhost uses (record_check.h).
// Under AddressSanitizer the guards and the rows past the allocated ones are
// poisoned while the module runs, so that a write outside the record is
// reported where it happens, as it would be on a record of its exact size.
// After both runs, beyond the shared checks: Kind, and the size the settings
// call for, as read from memory. Any failure traps.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_file.h"
#include "host_grid.h"
#include "plugin_api.h"
#include "record_check.h"
#include "settings.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define BOXES_FUZZ_POISON(bytes, size) ASAN_POISON_MEMORY_REGION(bytes, size)
#define BOXES_FUZZ_UNPOISON(bytes, size) ASAN_UNPOISON_MEMORY_REGION(bytes, size)
#endif
#endif
#ifndef BOXES_FUZZ_POISON
#define BOXES_FUZZ_POISON(bytes, size) ((void)(bytes), (void)(size))
#define BOXES_FUZZ_UNPOISON(bytes, size) ((void)(bytes), (void)(size))
#endif

namespace {

constexpr int32_t kMaxFuzzHostRows = 64;
constexpr int32_t kMaxExtraRows = 3;
constexpr std::size_t kHeaderBytes = 9;
static_assert(kMaxFuzzHostRows >= 9, "the biggest record must hold a Size 1 grid");
// The biggest block: a host's rows never reach past kMaxFuzzHostRows, and the
// rows allocated past them are at most kMaxExtraRows.
constexpr std::size_t kMaxBlockBytes = kHostGuardBytes + GridRecordBytes(kMaxFuzzHostRows + kMaxExtraRows) + kHostGuardBytes;

alignas(64) unsigned char gBlocks[2][kMaxBlockBytes];

[[noreturn]] void Fail(const char* what, int64_t a, int64_t b) {
    std::fprintf(stderr, "boxes_fuzz: %s (%lld, %lld)\n", what, static_cast<long long>(a), static_cast<long long>(b));
    __builtin_trap();
}

[[noreturn]] void Fail(int run, const std::string& problem) {
    std::fprintf(stderr, "boxes_fuzz: run %d: %s\n", run, problem.c_str());
    __builtin_trap();
}

int32_t ReadInt32(const uint8_t* p) {
    const uint32_t bits = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                          static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    return static_cast<int32_t>(bits);
}

// The settings a run reads from these bytes, read from memory.
TBoxSettings SettingsOf(const uint8_t* data, std::size_t size) {
    TMemorySource memory{data, size};
    static TProfileValue values[kSettingsKeyCount];
    ProfileLookup(MemoryByteSource(memory), kSettingsSection, kSettingsKeys, values, kSettingsKeyCount);
    return SettingsFromValues(values);
}

// One run of the module on block `run`, readied as gridhost readies it, with
// everything but the allocated record poisoned while the module runs.
TRunBlock Run(int run, int32_t hostRows, int32_t hostCols, int32_t allocatedRows) {
    const std::size_t size = RunBlockBytes(hostRows, allocatedRows);
    if (size > kMaxBlockBytes) Fail("block larger than the fuzzer's", static_cast<int64_t>(size), 0);
    unsigned char* block = gBlocks[run];
    PrepareRunBlock(block, size, run, hostRows, hostCols);
    const std::size_t recordEnd = kHostGuardBytes + GridRecordBytes(static_cast<std::size_t>(allocatedRows));
    BOXES_FUZZ_POISON(block, kHostGuardBytes);
    BOXES_FUZZ_POISON(block + recordEnd, size - recordEnd);

    const char16_t* path = gFuzzFile.Path16.c_str();
    PluginExecQX7(&path, reinterpret_cast<TPointGrid*>(block + kHostGuardBytes));

    BOXES_FUZZ_UNPOISON(block, size);
    return {block, size, allocatedRows, hostRows, hostCols};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzFileCreate();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    uint8_t header[kHeaderBytes] = {};
    std::memcpy(header, data, std::min(size, kHeaderBytes));
    int32_t hostRows = ReadInt32(header);
    const int32_t hostCols = ReadInt32(header + 4);
    const int32_t extraRows = header[8] % (kMaxExtraRows + 1);
    if (hostRows > kMaxFuzzHostRows) hostRows %= kMaxFuzzHostRows + 1;
    const uint8_t* settings = data + std::min(size, kHeaderBytes);
    const std::size_t settingsBytes = size > kHeaderBytes ? size - kHeaderBytes : 0;
    FuzzFileWrite(settings, settingsBytes);

    // What the run will set, so that the host can allocate for it.
    const int32_t sizeSetting = SettingsOf(settings, settingsBytes).Size;
    int32_t rows = hostRows;
    int32_t cols = hostCols;
    if (sizeSetting == 0) {
        rows = 5;
        cols = 257;
    } else if (sizeSetting == 1) {
        rows = 9;
        cols = 129;
    }
    const int32_t allocated = std::max(rows, 0) + extraRows;

    TRunBlock blocks[2];
    std::string problem;
    for (int run = 0; run < 2; ++run) {
        blocks[run] = Run(run, hostRows, hostCols, allocated);
        if (!CheckRunBlock(blocks[run], run, problem)) Fail(run, problem);
    }
    TSurface surface;
    if (!CheckBothRunBlocks(blocks, surface, problem)) Fail(1, problem);

    TPointGrid head;
    std::memcpy(&head, blocks[0].Bytes + kHostGuardBytes, kGridPointsOffset);
    if (head.Kind != kGridKind) Fail("Kind is not kGridKind", head.Kind, 0);
    if (head.RowCount != rows || head.ColCount != cols) Fail("wrong grid size", head.RowCount, head.ColCount);
    return 0;
}
