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
// The record is test_grid.h's without guards, exactly its size, so that under
// AddressSanitizer a write past either end is reported where it happens, and
// starts out as the sentinel. After the run: Kind and the size the settings call for;
// every point the run must write written (not the sentinel) and finite; and
// every other byte still the sentinel, compared with memcmp a stretch at a
// time. Any failure traps.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fuzz_file.h"
#include "plugin_api.h"
#include "settings.h"
#include "test_grid.h"

namespace {

constexpr int32_t kMaxFuzzHostRows = 64;
constexpr int32_t kMaxExtraRows = 3;
constexpr std::size_t kHeaderBytes = 9;
static_assert(kMaxFuzzHostRows >= 9, "the biggest record must hold a Size 1 grid");
constexpr std::size_t kMaxRecordBytes = GridRecordBytes(kMaxFuzzHostRows + kMaxExtraRows);

// The biggest record, all sentinel, for comparing a record's bytes against.
unsigned char gSentinelRecord[kMaxRecordBytes];

[[noreturn]] void Fail(const char* what, int64_t a, int64_t b) {
    std::fprintf(stderr, "boxes_fuzz: %s (%lld, %lld)\n", what, static_cast<long long>(a), static_cast<long long>(b));
    __builtin_trap();
}

int32_t ReadInt32(const uint8_t* p) {
    const uint32_t bits = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                          static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    return static_cast<int32_t>(bits);
}

bool IsSentinel(const unsigned char* bytes, std::size_t count) { return std::memcmp(bytes, gSentinelRecord, count) == 0; }

// The settings a run reads from these bytes, read from memory.
TBoxSettings SettingsOf(const uint8_t* data, std::size_t size) {
    TMemorySource memory{data, size};
    static TProfileValue values[kSettingsKeyCount];
    ProfileLookup(MemoryByteSource(memory), kSettingsSection, kSettingsKeys, values, kSettingsKeyCount);
    return SettingsFromValues(values);
}

uint64_t Word(const unsigned char* bytes) {
    uint64_t w = 0;
    std::memcpy(&w, bytes, sizeof w);
    return w;
}

bool NotFinite(uint64_t bits) {
    constexpr uint64_t kExponent = 0x7FF0000000000000u;
    return (bits & kExponent) == kExponent;
}

// Points 0 .. cols-1 of a row: each must differ from the sentinel somewhere
// and have three finite coordinates. One pass without early exits keeps the
// common case quick; a failure is then located point by point.
void CheckWrittenPoints(const unsigned char* row, int32_t r, int32_t cols) {
    bool bad = false;
    for (int32_t c = 0; c < cols; ++c) {
        const unsigned char* p = row + static_cast<std::size_t>(c) * sizeof(TGridPoint);
        const uint64_t x = Word(p);
        const uint64_t y = Word(p + 8);
        const uint64_t z = Word(p + 16);
        bad |= x == kSentinelWord && y == kSentinelWord && z == kSentinelWord;
        bad |= NotFinite(x);
        bad |= NotFinite(y);
        bad |= NotFinite(z);
    }
    if (!bad) return;
    for (int32_t c = 0; c < cols; ++c) {
        const unsigned char* p = row + static_cast<std::size_t>(c) * sizeof(TGridPoint);
        if (IsSentinel(p, sizeof(TGridPoint))) Fail("point not written", r, c);
        if (NotFinite(Word(p)) || NotFinite(Word(p + 8)) || NotFinite(Word(p + 16))) Fail("point not finite", r, c);
    }
}

// The first stretch of `count` bytes that is not all sentinel, as a point
// (row, column) of the record, for the message.
[[noreturn]] void FailWritten(const char* what, const unsigned char* record, const unsigned char* bytes, std::size_t count) {
    std::size_t i = 0;
    while (i < count && bytes[i] == kSentinel) ++i;
    const auto offset = static_cast<std::size_t>(bytes + i - record);
    if (offset < kGridPointsOffset) Fail(what, static_cast<int64_t>(offset), 0);
    const std::size_t point = offset - kGridPointsOffset;
    Fail(what, static_cast<int64_t>(point / kGridRowBytes),
         static_cast<int64_t>(point % kGridRowBytes / sizeof(TGridPoint)));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::memset(gSentinelRecord, kSentinel, sizeof gSentinelRecord);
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
    const int32_t rowsUsed = std::max(rows, 0);
    const int32_t colsWritten = std::clamp(cols, 0, kGridRowSlots);
    const auto allocated = static_cast<std::size_t>(rowsUsed + extraRows);

    TTestGrid record = MakeTestGrid(allocated, hostRows, hostCols, 0);
    TPointGrid* grid = GridOf(record);
    const auto* bytes = reinterpret_cast<const unsigned char*>(grid);

    const char16_t* path = gFuzzFile.Path16.c_str();
    PluginExecQX7(&path, grid);

    if (grid->Kind != kGridKind) Fail("Kind is not kGridKind", grid->Kind, 0);
    if (grid->RowCount != rows || grid->ColCount != cols) Fail("wrong grid size", grid->RowCount, grid->ColCount);
    if (!IsSentinel(bytes + 1, 3)) FailWritten("host bytes 1..3 written", bytes, bytes + 1, 3);
    if (!IsSentinel(bytes + 12, kGridPointsOffset - 12)) {
        FailWritten("host bytes 12..431 written", bytes, bytes + 12, kGridPointsOffset - 12);
    }
    const std::size_t pastColumns = static_cast<std::size_t>(kGridRowSlots - colsWritten) * sizeof(TGridPoint);
    for (int32_t r = 0; r < rowsUsed; ++r) {
        const unsigned char* row = bytes + kGridPointsOffset + static_cast<std::size_t>(r) * kGridRowBytes;
        CheckWrittenPoints(row, r, colsWritten);
        const unsigned char* past = row + kGridRowBytes - pastColumns;
        if (!IsSentinel(past, pastColumns)) FailWritten("point outside the grid written", bytes, past, pastColumns);
    }
    const unsigned char* extra = bytes + kGridPointsOffset + static_cast<std::size_t>(rowsUsed) * kGridRowBytes;
    const std::size_t extraBytes = static_cast<std::size_t>(extraRows) * kGridRowBytes;
    if (!IsSentinel(extra, extraBytes)) FailWritten("point outside the grid written", bytes, extra, extraBytes);
    return 0;
}
