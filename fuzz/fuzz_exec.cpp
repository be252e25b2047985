// libFuzzer target: whole runs of PluginExecQX7 on hostile settings and host
// grids.
//
// An input is the host's side of a run followed by a settings file:
//   bytes 0..3  RowCount the host put in the record (int32, little-endian)
//   bytes 4..7  ColCount the host put in the record
//   byte  8     rows the host allocated beyond what the run uses (0..3)
//   bytes 9..   the settings file, written to a temporary file for the run
// Shorter inputs are read as if padded with zeros.
//
// The host keeps its side of the contract: it allocates at least the rows the
// run uses (5 for Size 0, 9 for Size 1, otherwise its RowCount), so the
// settings are read once here to learn Size. Host row counts above
// kMaxHostRows are folded into range to keep records small; negative ones stay.
//
// The record is allocated at its exact size, so that under AddressSanitizer a
// write past either end is reported where it happens. After the run every byte
// is checked: Kind and the size the settings call for, every point the run
// must write written and finite, and every other byte still the sentinel. Any
// failure traps.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "records.h"
#include "settings.h"

extern "C" void PluginExecQX7(const char16_t* const* pathSlot, TPointGrid* grid);

namespace {

constexpr unsigned char kSentinel = 0xA5;
constexpr int32_t kMaxHostRows = 64;
constexpr std::size_t kHeaderBytes = 9;

int gSettingsFd = -1;
std::string gSettingsPath;
std::u16string gSettingsPath16;

void RemoveSettingsFile() {
    if (!gSettingsPath.empty()) ::unlink(gSettingsPath.c_str());
}

void Fail(const char* what, int64_t a, int64_t b) {
    std::fprintf(stderr, "boxes_fuzz: %s (%lld, %lld)\n", what, static_cast<long long>(a), static_cast<long long>(b));
    __builtin_trap();
}

int32_t ReadInt32(const uint8_t* p) {
    const uint32_t bits = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                          static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    return static_cast<int32_t>(bits);
}

void WriteSettings(const uint8_t* data, std::size_t size) {
    if (::ftruncate(gSettingsFd, 0) != 0) Fail("cannot truncate the settings file", 0, 0);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = ::pwrite(gSettingsFd, data + done, size - done, static_cast<off_t>(done));
        if (put <= 0) Fail("cannot write the settings file", static_cast<int64_t>(done), static_cast<int64_t>(size));
        done += static_cast<std::size_t>(put);
    }
}

bool IsSentinel(const unsigned char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (bytes[i] != kSentinel) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/boxes-fuzz-XXXXXX";
    gSettingsFd = ::mkstemp(pattern.data());
    if (gSettingsFd < 0) Fail("cannot create the settings file", 0, 0);
    gSettingsPath = pattern;
    gSettingsPath16.assign(pattern.begin(), pattern.end());
    std::atexit(RemoveSettingsFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    uint8_t header[kHeaderBytes] = {};
    std::memcpy(header, data, std::min(size, kHeaderBytes));
    int32_t hostRows = ReadInt32(header);
    const int32_t hostCols = ReadInt32(header + 4);
    const int32_t extraRows = header[8] % 4;
    if (hostRows > kMaxHostRows) hostRows %= kMaxHostRows + 1;
    const std::size_t settingsBytes = size > kHeaderBytes ? size - kHeaderBytes : 0;
    WriteSettings(data + kHeaderBytes, settingsBytes);

    // What the run will set, so that the host can allocate for it.
    const int32_t sizeSetting = LoadSettings(gSettingsPath16.c_str()).Size;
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
    const std::size_t recordBytes = kGridPointsOffset + allocated * kGridRowBytes;

    auto* bytes = static_cast<unsigned char*>(std::malloc(recordBytes));
    if (bytes == nullptr) Fail("out of memory", static_cast<int64_t>(recordBytes), 0);
    std::memset(bytes, kSentinel, recordBytes);
    auto* grid = reinterpret_cast<TPointGrid*>(bytes);
    grid->RowCount = hostRows;
    grid->ColCount = hostCols;

    const char16_t* path = gSettingsPath16.c_str();
    PluginExecQX7(&path, grid);

    if (grid->Kind != 2) Fail("Kind is not 2", grid->Kind, 0);
    if (grid->RowCount != rows || grid->ColCount != cols) Fail("wrong grid size", grid->RowCount, grid->ColCount);
    if (!IsSentinel(bytes + 1, 3)) Fail("host bytes 1..3 written", 0, 0);
    if (!IsSentinel(bytes + 12, kGridPointsOffset - 12)) Fail("host bytes 12..431 written", 0, 0);
    for (int32_t r = 0; r < static_cast<int32_t>(allocated); ++r) {
        for (int32_t c = 0; c < kGridRowSlots; ++c) {
            const TGridPoint& p = GridPointAt(grid, r, c);
            const bool written = !IsSentinel(reinterpret_cast<const unsigned char*>(&p), sizeof p);
            if (r < rowsUsed && c < colsWritten) {
                if (!written) Fail("point not written", r, c);
                if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) Fail("point not finite", r, c);
            } else if (written) {
                Fail("point outside the grid written", r, c);
            }
        }
    }
    std::free(bytes);
    return 0;
}
