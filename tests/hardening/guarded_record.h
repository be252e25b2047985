// A grid record placed so that no stray write goes unnoticed.
//
// The record is mapped between two inaccessible pages, ending exactly where
// the rear page begins, so that a write one byte past its last row faults at
// once. The bytes between the front page and the record's start (the slack)
// and every byte of the record itself start out as a sentinel; after a run,
// every byte the run may not write must still hold it. Under AddressSanitizer
// the slack is poisoned as well, so that a write into it is reported where it
// happens rather than found afterwards.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "records.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BOXES_HAVE_ASAN 1
#endif
#endif
#if !defined(BOXES_HAVE_ASAN) && defined(__SANITIZE_ADDRESS__)
#define BOXES_HAVE_ASAN 1
#endif
#if defined(BOXES_HAVE_ASAN)
#include <sanitizer/asan_interface.h>
#endif

inline constexpr unsigned char kRecordSentinel = 0xA5;
inline constexpr std::size_t kMinSlackBytes = 512;

struct TGuardedRecord {
    unsigned char* Mapping = nullptr;  // front guard page, data pages, rear guard page
    std::size_t MappingBytes = 0;
    unsigned char* Slack = nullptr;  // first byte after the front guard page
    std::size_t SlackBytes = 0;      // bytes from Slack to the record
    TPointGrid* Grid = nullptr;
    std::size_t Rows = 0;  // rows allocated after the head
};

inline std::size_t GuardedRecordBytes(std::size_t rows) { return kGridPointsOffset + rows * kGridRowBytes; }

inline unsigned char* RecordBytes(const TGuardedRecord& g) { return reinterpret_cast<unsigned char*>(g.Grid); }

// A record of `rows` rows whose host fields say rowCount x colCount; every
// other byte holds the sentinel. Aborts when the mapping cannot be made.
inline TGuardedRecord MakeGuardedRecord(std::size_t rows, int32_t rowCount, int32_t colCount) {
#if defined(_WIN32)
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const std::size_t page = system.dwPageSize;
#else
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
#endif
    const std::size_t recordBytes = GuardedRecordBytes(rows);
    const std::size_t dataBytes = (recordBytes + kMinSlackBytes + page - 1) / page * page;
    TGuardedRecord g;
    g.MappingBytes = dataBytes + 2 * page;
#if defined(_WIN32)
    void* mapping = VirtualAlloc(nullptr, g.MappingBytes, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
    if (mapping == nullptr) std::abort();
    g.Mapping = static_cast<unsigned char*>(mapping);
    DWORD previous = 0;
    if (!VirtualProtect(g.Mapping + page, dataBytes, PAGE_READWRITE, &previous)) std::abort();
#else
    void* mapping = ::mmap(nullptr, g.MappingBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) std::abort();
    g.Mapping = static_cast<unsigned char*>(mapping);
    if (::mprotect(g.Mapping + page, dataBytes, PROT_READ | PROT_WRITE) != 0) std::abort();
#endif
    g.Slack = g.Mapping + page;
    g.SlackBytes = dataBytes - recordBytes;
    g.Grid = reinterpret_cast<TPointGrid*>(g.Slack + g.SlackBytes);
    g.Rows = rows;
    std::memset(g.Slack, kRecordSentinel, dataBytes);
    g.Grid->RowCount = rowCount;
    g.Grid->ColCount = colCount;
#if defined(BOXES_HAVE_ASAN)
    ASAN_POISON_MEMORY_REGION(g.Slack, g.SlackBytes);
#endif
    return g;
}

inline void FreeGuardedRecord(TGuardedRecord& g) {
    if (g.Mapping == nullptr) return;
#if defined(BOXES_HAVE_ASAN)
    ASAN_UNPOISON_MEMORY_REGION(g.Slack, g.SlackBytes);
#endif
#if defined(_WIN32)
    VirtualFree(g.Mapping, 0, MEM_RELEASE);
#else
    ::munmap(g.Mapping, g.MappingBytes);
#endif
    g = {};
}

// True when the slack before the record still holds the sentinel everywhere.
inline bool SlackUntouched(const TGuardedRecord& g) {
#if defined(BOXES_HAVE_ASAN)
    ASAN_UNPOISON_MEMORY_REGION(g.Slack, g.SlackBytes);
#endif
    bool clean = true;
    for (std::size_t i = 0; i < g.SlackBytes; ++i) clean = clean && g.Slack[i] == kRecordSentinel;
#if defined(BOXES_HAVE_ASAN)
    ASAN_POISON_MEMORY_REGION(g.Slack, g.SlackBytes);
#endif
    return clean;
}

inline constexpr int64_t kNoStrayByte = -1;

// The run may write Kind, RowCount, ColCount, and the points of rows
// 0 .. rows-1, columns 0 .. cols-1 (the caller passes the columns the run
// writes, at most 257). Returns the record offset of the first other byte that
// no longer holds the sentinel, or kNoStrayByte.
inline int64_t FirstStrayByte(const TGuardedRecord& g, int32_t rows, int32_t cols) {
    const unsigned char* bytes = RecordBytes(g);
    const std::size_t total = GuardedRecordBytes(g.Rows);
    for (std::size_t i = 0; i < total; ++i) {
        if (bytes[i] == kRecordSentinel) continue;
        if (i == 0 || (i >= 4 && i < 12)) continue;
        if (i >= kGridPointsOffset) {
            const std::size_t rel = i - kGridPointsOffset;
            const auto r = static_cast<int64_t>(rel / kGridRowBytes);
            const auto c = static_cast<int64_t>(rel % kGridRowBytes / sizeof(TGridPoint));
            if (r < rows && c < cols) continue;
        }
        return static_cast<int64_t>(i);
    }
    return kNoStrayByte;
}

// True when every byte of the record, the host's fields included, still holds
// the sentinel except RowCount and ColCount, which keep what the host set.
inline bool RecordUntouched(const TGuardedRecord& g) {
    const unsigned char* bytes = RecordBytes(g);
    for (std::size_t i = 0; i < GuardedRecordBytes(g.Rows); ++i) {
        if (i >= 4 && i < 12) continue;
        if (bytes[i] != kRecordSentinel) return false;
    }
    return true;
}

inline bool PointIsSentinel(const TGridPoint& p) {
    unsigned char bytes[sizeof(TGridPoint)];
    std::memcpy(bytes, &p, sizeof bytes);
    for (unsigned char b : bytes) {
        if (b != kRecordSentinel) return false;
    }
    return true;
}

inline bool PointIsFinite(const TGridPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

inline bool SameBits(const TGridPoint& a, const TGridPoint& b) { return std::memcmp(&a, &b, sizeof(TGridPoint)) == 0; }
