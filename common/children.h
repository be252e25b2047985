// Every child of this process, found and ended (Linux). A program that is a
// child subreaper (prctl PR_SET_CHILD_SUBREAPER) becomes the parent of each
// orphan among its descendants, so ending its children until none is left
// ends every process it started, however far down and whatever session it
// moved to. Both functions use system calls only, allocate nothing and are
// safe in a signal handler.
#pragma once

#include <cstddef>

#if !defined(_WIN32)
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

// Calls `visit(name)` for each entry of the folder open as `fd` from where
// its listing stands ("." and ".." included), with system calls only, so
// that a signal handler may list a folder too.
template <typename TVisit>
void ListFolder(int fd, TVisit&& visit) {
    struct TEntry {
        unsigned long long Ino;
        long long Off;
        unsigned short Reclen;
        unsigned char Type;
        char Name[1];
    };
    alignas(8) char entries[4096];
    for (;;) {
        const long got = ::syscall(SYS_getdents64, fd, entries, sizeof entries);
        if (got <= 0) return;
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const TEntry*>(entries + at);
            at += entry->Reclen;
            visit(static_cast<const char*>(entry->Name));
        }
    }
}

// The ids of this process's children (of every thread), at most `capacity`
// of them; returns how many there are, which may exceed `capacity`.
std::size_t ReadChildren(pid_t* out, std::size_t capacity);

// Kills and reaps every child not among the `keepCount` ids in `keep`, then
// every child that appears as those end, until none is left.
void EndChildren(const pid_t* keep, std::size_t keepCount);
#endif
