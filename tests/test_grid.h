// A grid record for the tests: the 432-byte head and its rows in one
// 8-byte-aligned buffer, with guard bytes on both sides, every byte set to a
// sentinel so that the tests can tell exactly which bytes a run wrote.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "records.h"

inline constexpr unsigned char kSentinel = 0xA5;
inline constexpr std::size_t kGuardBytes = 64;

struct TTestGrid {
    std::vector<uint64_t> Storage;
    std::size_t AllocatedRows = 0;
};

inline std::size_t RecordBytes(std::size_t rows) { return kGridPointsOffset + rows * kGridRowBytes; }

inline TTestGrid MakeTestGrid(std::size_t rows, int32_t rowCount, int32_t colCount) {
    TTestGrid g;
    g.AllocatedRows = rows;
    g.Storage.assign((2 * kGuardBytes + RecordBytes(rows)) / 8 + 1, 0);
    std::memset(g.Storage.data(), kSentinel, g.Storage.size() * 8);
    auto* grid = reinterpret_cast<TPointGrid*>(reinterpret_cast<unsigned char*>(g.Storage.data()) + kGuardBytes);
    grid->RowCount = rowCount;
    grid->ColCount = colCount;
    return g;
}

inline unsigned char* GridBytes(TTestGrid& g) { return reinterpret_cast<unsigned char*>(g.Storage.data()); }
inline TPointGrid* GridOf(TTestGrid& g) { return reinterpret_cast<TPointGrid*>(GridBytes(g) + kGuardBytes); }

// True when the point still holds the sentinel, i.e. nothing wrote it.
inline bool Untouched(const TGridPoint& p) {
    unsigned char bytes[sizeof(TGridPoint)];
    std::memcpy(bytes, &p, sizeof bytes);
    for (unsigned char b : bytes) {
        if (b != kSentinel) return false;
    }
    return true;
}

inline bool SamePoint(const TGridPoint& a, const TGridPoint& b) {
    return std::memcmp(&a, &b, sizeof(TGridPoint)) == 0;
}

// A point for a failure message, with every digit that tells two doubles apart.
inline std::string Show(const TGridPoint& p) {
    char text[96];
    std::snprintf(text, sizeof text, "(%.17g, %.17g, %.17g)", p.x, p.y, p.z);
    return text;
}

inline constexpr int64_t kNoStray = INT64_MAX;

// Every byte of the buffer that lies outside Kind, RowCount, ColCount and the
// points of rows 0 .. rows-1, columns 0 .. cols-1 still holds the sentinel.
// Returns the offset from the record's start (negative in the guard before
// it) of the first byte that does not, or kNoStray.
inline int64_t FirstStrayByte(TTestGrid& g, int32_t rows, int32_t cols) {
    const unsigned char* all = GridBytes(g);
    const std::size_t total = g.Storage.size() * 8;
    for (std::size_t i = 0; i < total; ++i) {
        if (all[i] == kSentinel) continue;
        const int64_t off = static_cast<int64_t>(i) - static_cast<int64_t>(kGuardBytes);
        if (off == 0 || (off >= 4 && off < 12)) continue;
        if (off >= static_cast<int64_t>(kGridPointsOffset)) {
            const auto rel = static_cast<std::size_t>(off) - kGridPointsOffset;
            const auto r = static_cast<int64_t>(rel / kGridRowBytes);
            const auto c = static_cast<int64_t>((rel % kGridRowBytes) / sizeof(TGridPoint));
            if (r < static_cast<int64_t>(g.AllocatedRows) && r < rows && c < cols) continue;
        }
        return off;
    }
    return kNoStray;
}
