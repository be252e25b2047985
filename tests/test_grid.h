// Grid records for the tests, the benchmarks and the fuzzer: the 432-byte head
// and its rows in one 8-byte-aligned buffer, every byte set to a sentinel so
// that a test can tell exactly which bytes a run wrote. Guard bytes on both
// sides catch a write just outside the record by value; without them the
// buffer is exactly the record, and AddressSanitizer reports such a write
// where it happens. hardening/guarded_grid.h places a record between
// inaccessible pages instead.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "records.h"

inline constexpr unsigned char kSentinel = 0xA5;
inline constexpr uint64_t kSentinelWord = 0xA5A5A5A5A5A5A5A5u;
// Guard bytes on either side of a test's record unless it asks otherwise:
// three points' worth.
inline constexpr std::size_t kTestGuardBytes = 3 * sizeof(TGridPoint);

struct TTestGrid {
    std::vector<uint64_t> Storage;  // guard, record, guard
    std::size_t GuardBytes = 0;
    std::size_t AllocatedRows = 0;
};

inline TPointGrid* GridOf(TTestGrid& g) {
    return reinterpret_cast<TPointGrid*>(reinterpret_cast<unsigned char*>(g.Storage.data()) + g.GuardBytes);
}

// A record of `rows` rows whose host fields say rowCount x colCount, between
// guards of `guardBytes` (a multiple of 8) each; every other byte holds the
// sentinel.
inline TTestGrid MakeTestGrid(std::size_t rows, int32_t rowCount, int32_t colCount,
                              std::size_t guardBytes = kTestGuardBytes) {
    TTestGrid g;
    g.GuardBytes = guardBytes;
    g.AllocatedRows = rows;
    g.Storage.assign((2 * guardBytes + GridRecordBytes(rows)) / 8, kSentinelWord);
    GridOf(g)->RowCount = rowCount;
    GridOf(g)->ColCount = colCount;
    return g;
}

// The two buffers, guards included, hold the same bytes.
inline bool SameBytes(const TTestGrid& a, const TTestGrid& b) {
    return a.Storage.size() == b.Storage.size() &&
           std::memcmp(a.Storage.data(), b.Storage.data(), a.Storage.size() * sizeof(uint64_t)) == 0;
}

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

inline bool PointIsFinite(const TGridPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// A point for a failure message, with every digit that tells two doubles apart.
inline std::string Show(const TGridPoint& p) {
    char text[96];
    std::snprintf(text, sizeof text, "(%.17g, %.17g, %.17g)", p.x, p.y, p.z);
    return text;
}

// A run that declared a grid of rows x cols may write byte `offset` of the
// record: Kind, RowCount, ColCount, and the points of rows 0 .. rows-1,
// columns 0 .. cols-1 (the caller passes the columns the run writes, at most
// 257).
inline bool RunMayWrite(std::size_t offset, int32_t rows, int32_t cols) {
    if (offset == 0 || (offset >= 4 && offset < 12)) return true;
    if (offset < kGridPointsOffset) return false;
    const std::size_t rel = offset - kGridPointsOffset;
    const auto r = static_cast<int64_t>(rel / kGridRowBytes);
    const auto c = static_cast<int64_t>(rel % kGridRowBytes / sizeof(TGridPoint));
    return r < rows && c < cols;
}

// What FirstStrayByte returns when every byte is as it should be.
inline constexpr int64_t kNoStrayByte = INT64_MAX;

// The offset from the record's start (negative in the guard before it) of
// the first byte of the buffer that a run of rows x cols may not write and
// that no longer holds the sentinel, or kNoStrayByte.
inline int64_t FirstStrayByte(TTestGrid& g, int32_t rows, int32_t cols) {
    const auto* all = reinterpret_cast<const unsigned char*>(g.Storage.data());
    const std::size_t total = g.Storage.size() * sizeof(uint64_t);
    const std::size_t recordBytes = GridRecordBytes(g.AllocatedRows);
    for (std::size_t i = 0; i < total; ++i) {
        if (all[i] == kSentinel) continue;
        const int64_t off = static_cast<int64_t>(i) - static_cast<int64_t>(g.GuardBytes);
        const bool inRecord = off >= 0 && static_cast<std::size_t>(off) < recordBytes;
        if (inRecord && RunMayWrite(static_cast<std::size_t>(off), rows, cols)) continue;
        return off;
    }
    return kNoStrayByte;
}
