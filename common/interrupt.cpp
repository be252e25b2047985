#include "interrupt.h"

#include <atomic>
#include <csignal>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// The handler may run between any two instructions of the code that notes,
// so it reads only what a lock-free atomic says is whole: the path is written
// first and published by the flag afterwards.
std::atomic<long> gGroup{0};
std::atomic<bool> gHasFile{false};
std::filesystem::path::value_type gFile[4097];

void Tidy() {
    if (gHasFile.load()) {
#if defined(_WIN32)
        DeleteFileW(gFile);
#else
        ::unlink(gFile);
#endif
    }
#if !defined(_WIN32)
    const long group = gGroup.load();
    if (group > 0) ::kill(static_cast<pid_t>(-group), SIGKILL);
#endif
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

void NoteTemporaryFile(const std::filesystem::path& path) {
    gHasFile.store(false);
    const auto& native = path.native();
    if (native.empty() || native.size() >= std::size(gFile)) return;
    std::memcpy(gFile, native.c_str(), (native.size() + 1) * sizeof(gFile[0]));
    gHasFile.store(true);
}
