// A grid record placed so that no stray write goes unnoticed: the page-guarded
// counterpart of test_grid.h's TTestGrid, with the same sentinel and the same
// answers.
//
// The record is mapped between two inaccessible pages, ending exactly where
// the rear page begins, so that a write one byte past its last row faults at
// once. The bytes between the front page and the record's start (the slack)
// and every byte of the record itself start out as the sentinel. Under
// AddressSanitizer the slack is poisoned as well, so that a write into it is
// reported where it happens rather than found afterwards.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "records.h"
#include "test_grid.h"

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

inline constexpr std::size_t kMinSlackBytes = 512;

struct TGuardedGrid {
    unsigned char* Mapping = nullptr;  // front guard page, data pages, rear guard page
    std::size_t MappingBytes = 0;
    unsigned char* Slack = nullptr;  // first byte after the front guard page
    std::size_t SlackBytes = 0;      // bytes from Slack to the record
    TPointGrid* Grid = nullptr;
    std::size_t Rows = 0;  // rows allocated after the head
};

// A record of `rows` rows whose host fields say rowCount x colCount; every
// other byte holds the sentinel. Aborts when the mapping cannot be made.
inline TGuardedGrid MakeGuardedGrid(std::size_t rows, int32_t rowCount, int32_t colCount) {
#if defined(_WIN32)
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const std::size_t page = system.dwPageSize;
#else
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
#endif
    const std::size_t recordBytes = GridRecordBytes(rows);
    const std::size_t dataBytes = (recordBytes + kMinSlackBytes + page - 1) / page * page;
    TGuardedGrid g;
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
    std::memset(g.Slack, kSentinel, dataBytes);
    g.Grid->RowCount = rowCount;
    g.Grid->ColCount = colCount;
#if defined(BOXES_HAVE_ASAN)
    ASAN_POISON_MEMORY_REGION(g.Slack, g.SlackBytes);
#endif
    return g;
}

inline void FreeGuardedGrid(TGuardedGrid& g) {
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

// The two records, of the same rows, hold the same bytes.
inline bool SameBytes(const TGuardedGrid& a, const TGuardedGrid& b) {
    return a.Rows == b.Rows && std::memcmp(a.Grid, b.Grid, GridRecordBytes(a.Rows)) == 0;
}

// True when the slack before the record still holds the sentinel everywhere.
inline bool SlackUntouched(const TGuardedGrid& g) {
#if defined(BOXES_HAVE_ASAN)
    ASAN_UNPOISON_MEMORY_REGION(g.Slack, g.SlackBytes);
#endif
    bool clean = true;
    for (std::size_t i = 0; i < g.SlackBytes; ++i) clean = clean && g.Slack[i] == kSentinel;
#if defined(BOXES_HAVE_ASAN)
    ASAN_POISON_MEMORY_REGION(g.Slack, g.SlackBytes);
#endif
    return clean;
}

// The record offset of the first byte that a run of rows x cols may not write
// and that no longer holds the sentinel, or kNoStrayByte. (A write before the
// record is SlackUntouched's to find, one past it faults.)
inline int64_t FirstStrayByte(const TGuardedGrid& g, int32_t rows, int32_t cols) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(g.Grid);
    const std::size_t total = GridRecordBytes(g.Rows);
    for (std::size_t i = 0; i < total; ++i) {
        if (bytes[i] == kSentinel || RunMayWrite(i, rows, cols)) continue;
        return static_cast<int64_t>(i);
    }
    return kNoStrayByte;
}
