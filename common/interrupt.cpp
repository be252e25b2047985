#include "interrupt.h"

#include <atomic>
#include <csignal>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "children.h"
#endif

namespace {

// The handler may run between any two instructions of the code that notes,
// so it reads only what a lock-free atomic says is whole: the path is written
// first and published by the flag afterwards.
using TChar = std::filesystem::path::value_type;
std::atomic<long> gGroup{0};
std::atomic<bool> gHasFile{false};
std::atomic<int> gFileFolder{-1};
TChar gFile[4097];
// A folder is the noting process's own: a fork that inherits the note
// leaves it to that process.
struct TFolderNote {
    std::atomic<bool> Set{false};
    long Owner = 0;
    TChar Path[4097];
};
TFolderNote gFolders[4];

long CurrentProcess() {
#if defined(_WIN32)
    return static_cast<long>(GetCurrentProcessId());
#else
    return static_cast<long>(::getpid());
#endif
}

#if !defined(_WIN32)

// Removes what the folder `fd` holds, a few levels down: gridhost's folders
// hold files, and a module's settings link.
void EmptyFolder(int fd, int depth) {
    // Listed again from the top while a pass removes something: the listing
    // changes under it.
    for (bool removed = true; removed;) {
        removed = false;
        ::lseek(fd, 0, SEEK_SET);
        ListFolder(fd, [&](const char* name) {
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) return;
            if (::unlinkat(fd, name, 0) == 0) {
                removed = true;
                return;
            }
            if (errno != EISDIR || depth == 0) return;
            const int inner = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (inner >= 0) {
                EmptyFolder(inner, depth - 1);
                ::close(inner);
            }
            removed = ::unlinkat(fd, name, AT_REMOVEDIR) == 0 || removed;
        });
    }
}

#endif

void Tidy() {
#if !defined(_WIN32)
    // The module's process, then every child left (gnuplot, and whatever the
    // module started and orphaned), so that none outlives gridhost.
    const long group = gGroup.load();
    if (group > 0) ::kill(static_cast<pid_t>(-group), SIGKILL);
    EndChildren(nullptr, 0);
#endif
    if (gHasFile.load()) {
#if defined(_WIN32)
        DeleteFileW(gFile);
#else
        const int folder = gFileFolder.load();
        ::unlinkat(folder >= 0 ? folder : AT_FDCWD, gFile, 0);
#endif
    }
    for (TFolderNote& note : gFolders) {
        if (!note.Set.load() || note.Owner != CurrentProcess()) continue;
#if defined(_WIN32)
        // Windows has no call a handler may make to list a folder: its files
        // are each marked to go when closed, and the folder goes if empty.
        RemoveDirectoryW(note.Path);
#else
        const int fd = ::open(note.Path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            EmptyFolder(fd, 4);
            ::close(fd);
        }
        ::rmdir(note.Path);
#endif
    }
}

#if defined(_WIN32)

BOOL WINAPI OnConsoleEvent(DWORD) {
    Tidy();
    return FALSE;  // the default handler then ends the process
}

#else

void OnSignal(int signal) {
    Tidy();
    // The signal again, now with its default action: the process ends as the
    // sender meant, and the shell sees which signal it was.
    std::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
}

#endif

}  // namespace

void InstallInterruptCleanup() {
#if defined(_WIN32)
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
    // A closed standard output or FIFO is a write that fails, told of with
    // exit status 5, not a signal that ends gridhost without a word.
    std::signal(SIGPIPE, SIG_IGN);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        // Each handler blocks the others while it runs, so that two of them
        // never tidy at once.
        for (const int other : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, other);
        // A signal that was ignored when gridhost started (nohup) stays ignored.
        struct sigaction old {};
        if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
#endif
}

void NoteChildGroup(long group) { gGroup.store(group); }

void NoteTemporaryFile(const std::filesystem::path& path, int folder) {
    gHasFile.store(false);
    const auto& native = path.native();
    if (native.empty() || native.size() >= std::size(gFile)) return;
    std::memcpy(gFile, native.c_str(), (native.size() + 1) * sizeof(gFile[0]));
    gFileFolder.store(folder);
    gHasFile.store(true);
}

void NoteTemporaryFolder(const std::filesystem::path& path, bool exists) {
    const auto& native = path.native();
    for (TFolderNote& note : gFolders) {
        if (note.Set.load() && native == note.Path) {
            note.Set.store(false);
            if (!exists) return;
        }
    }
    if (!exists || native.empty() || native.size() >= std::size(gFolders[0].Path)) return;
    for (TFolderNote& note : gFolders) {
        if (note.Set.load()) continue;
        std::memcpy(note.Path, native.c_str(), (native.size() + 1) * sizeof(TChar));
        note.Owner = CurrentProcess();
        note.Set.store(true);
        return;
    }
}
