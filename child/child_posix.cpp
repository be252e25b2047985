// The module's process on Linux: a fork in a session of its own, sandboxed
// before the module is loaded, under a gridhost that is a child subreaper.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#include "child.h"
#include "children.h"
#include "files.h"
#include "interrupt.h"
#include "plugin_api.h"
#include "sandbox.h"
#include "text.h"
#include "utf.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The channel's descriptor in the child: fixed, so that the handlers need
// no variable to find it.
constexpr int kChannelFd = 3;

void Send(const unsigned char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t wrote = ::write(kChannelFd, bytes, size);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return;
        bytes += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
}

void Tell(TChannelMessage type, const void* payload, std::size_t size) {
    static unsigned char buffer[kMessageHead + kMaxPayload];
    Send(buffer, EncodeMessage(type, payload, size, buffer));
}

// The child's own stack for its fault handler, so that a stack overflow is
// told of too.
alignas(16) unsigned char gAltStack[65536];

// Set when an allocation through new failed: the abort that follows came
// of the memory limit.
volatile sig_atomic_t gAllocationFailed = 0;
void OnAllocationFailed() {
    gAllocationFailed = 1;
    // new throws now, as it would have without a handler.
    std::set_new_handler(nullptr);
}

void OnChildFault(int signal, siginfo_t* info, void*) {
    unsigned char payload[14] = {kFaultSignal};
    if (gAllocationFailed != 0) payload[0] = kFaultOutOfMemory;
    // A process at the end of its address space cannot map even a little
    // more: the fault, or the abort of a failed allocation, came of its
    // memory limit.
    void* probe = ::mmap(nullptr, 16u << 20, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (probe == MAP_FAILED && errno == ENOMEM) {
        payload[0] = kFaultOutOfMemory;
    } else if (probe != MAP_FAILED) {
        ::munmap(probe, 16u << 20);
    }
    // An abort has no address; only the fault's own signal does.
    const bool addressKnown = info->si_code > 0 && signal != SIGABRT;
    const auto address = addressKnown ? reinterpret_cast<uint64_t>(info->si_addr) : 0;
    for (int i = 0; i < 4; ++i) payload[1 + i] = static_cast<unsigned char>(static_cast<uint32_t>(signal) >> (8 * i));
    payload[5] = addressKnown ? 1 : 0;
    for (int i = 0; i < 8; ++i) payload[6 + i] = static_cast<unsigned char>(address >> (8 * i));
    unsigned char message[kMessageHead + sizeof payload];
    Send(message, EncodeMessage(kMessageFault, payload, sizeof payload, message));
    // The handler is reset as it runs: the access happens again and the
    // fault ends the process by its signal, which gridhost names.
}

// A module that calls exit ends its process with its status, its own
// handlers (registered later) run first; gridhost's, inherited with the fork
// (a sanitizer's leak check among them, which would need to trace), do not.
void ExitAsTheModuleSaid(int status, void*) {
    std::fflush(nullptr);
    _exit(status);
}

// The descriptors the module's process is given, where gridhost made them.
struct TChildFds {
    int Output = -1;
    int Channel = -1;
    int ListenerSocket = -1;  // where the filter's listener goes to gridhost
    int Status = -1;          // the first process of a PID namespace: the module's status
};

[[noreturn]] void BeTheChild(const TChildCall& call, unsigned char* base, const TChildFds& fds) {
    // Its standard output and error go to gridhost through the pipe, the
    // channel is descriptor 3, the listener's socket 4, and nothing else of
    // gridhost's is open in it.
    const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nothing >= 0) ::dup2(nothing, STDIN_FILENO);
    ::dup2(fds.Output, STDOUT_FILENO);
    ::dup2(fds.Output, STDERR_FILENO);
    if (fds.Channel != kChannelFd) {
        ::dup2(fds.Channel, kChannelFd);
    } else {
        ::fcntl(kChannelFd, F_SETFD, 0);
    }
    int lastFd = kChannelFd;
    if (fds.ListenerSocket >= 0) {
        lastFd = kListenerSocketFd;
        if (fds.ListenerSocket != kListenerSocketFd) {
            ::dup2(fds.ListenerSocket, kListenerSocketFd);
        } else {
            ::fcntl(kListenerSocketFd, F_SETFD, 0);
        }
    }
    ::syscall(SYS_close_range, static_cast<unsigned>(lastFd) + 1u, ~0u, 0u);
    stack_t stack{};
    stack.ss_sp = gAltStack;
    stack.ss_size = sizeof gAltStack;
    ::sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = OnChildFault;
    action.sa_flags = static_cast<int>(SA_SIGINFO | SA_ONSTACK | SA_RESETHAND);
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) ::sigaction(signal, &action, nullptr);

    ::on_exit(ExitAsTheModuleSaid, nullptr);
    std::set_new_handler(OnAllocationFailed);

    std::string noSandbox;
    const TRefusalWay way =
        EnterSandbox(kChannelFd, fds.ListenerSocket >= 0 ? kListenerSocketFd : -1, call.MemoryBytes, noSandbox);
    // A fork sees the shared memory where gridhost does: the base is 0, the
    // same as gridhost's.
    unsigned char hello[9 + 256] = {};
    hello[8] = way == kRefusalNone ? kSandboxNone : kSandboxOn;
    const std::size_t reason = std::min(noSandbox.size(), std::size_t{256});
    std::memcpy(hello + 9, noSandbox.data(), reason);
    Tell(kMessageHello, hello, 9 + reason);

    TPointGrid* const records[2] = {
        reinterpret_cast<TPointGrid*>(base + RunBlockStart(call.RunBytes, 0) + call.RecordOffset),
        reinterpret_cast<TPointGrid*>(base + RunBlockStart(call.RunBytes, 1) + call.RecordOffset)};
    // An exception that leaves the module ends the process here, by abort,
    // rather than unwinding into gridhost's own code of which this is a copy.
    [&]() noexcept { CallModuleHere(call.ModulePath, call.SettingsPath.c_str(), records, Tell); }();
    _exit(0);
}

// Writes `text` to the file at `path`; false when it cannot.
bool WriteSmallFile(const char* path, const char* text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const std::size_t size = std::strlen(text);
    const bool wrote = ::write(fd, text, size) == static_cast<ssize_t>(size);
    ::close(fd);
    return wrote;
}

// What every process gridhost starts for the module does first: it ends
// with gridhost, however gridhost ends; gridhost's handlers are not its.
void BeginAsGridhostsChild() {
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP) std::signal(signal, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}

// The first process of the module's namespaces. The kernel ends every
// process in the PID namespace when this one ends, and this one ends with
// gridhost. The module runs in its child, not here: the first process of a
// namespace ignores the signals it has no handler for, abort's among them.
[[noreturn]] void BeTheNamespace(const TChildCall& call, unsigned char* base, const TChildFds& fds, bool userNamespace,
                                 uid_t uid, gid_t gid) {
    if (userNamespace) {
        // The user stays who they are inside, with nothing more.
        char map[64];
        WriteSmallFile("/proc/self/setgroups", "deny");
        std::snprintf(map, sizeof map, "%u %u 1\n", static_cast<unsigned>(uid), static_cast<unsigned>(uid));
        WriteSmallFile("/proc/self/uid_map", map);
        std::snprintf(map, sizeof map, "%u %u 1\n", static_cast<unsigned>(gid), static_cast<unsigned>(gid));
        WriteSmallFile("/proc/self/gid_map", map);
    }
    // Nothing mounted here reaches gridhost's mounts.
    ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    ::setsid();
    const pid_t module = ::fork();
    if (module < 0) _exit(1);
    if (module == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::close(fds.Status);
        TChildFds own = fds;
        own.Status = -1;
        BeTheChild(call, base, own);
    }
    ::close(fds.Output);
    ::close(fds.Channel);
    if (fds.ListenerSocket >= 0) ::close(fds.ListenerSocket);
    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(-1, &status, 0);
        if (ended == module) break;
        if (ended < 0 && errno != EINTR) _exit(1);
    }
    unsigned char bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(static_cast<unsigned>(status) >> (8 * i));
    (void)!::write(fds.Status, bytes, sizeof bytes);
    _exit(0);
}

// Starts a process like fork, in new namespaces where the system allows:
// as root, or else in a user namespace of its own. Sets `made` to the
// namespaces it got, 0 with `why` set when none.
pid_t StartInNamespaces(unsigned long& made, std::string& why) {
    constexpr unsigned long kNamespaces = CLONE_NEWPID | CLONE_NEWIPC | CLONE_NEWNET | CLONE_NEWNS;
    for (const unsigned long flags : {kNamespaces, kNamespaces | CLONE_NEWUSER}) {
        const long pid = ::syscall(SYS_clone, flags | SIGCHLD, nullptr, nullptr, nullptr, nullptr);
        if (pid >= 0) {
            made = flags;
            return static_cast<pid_t>(pid);
        }
        why = ErrnoText(errno);
    }
    made = 0;
    return ::fork();
}

// Reads whatever the descriptor holds now, without waiting; false at its end.
template <typename TSink>
bool Drain(int fd, TSink&& sink) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            sink(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        return got < 0 && errno == EAGAIN;
    }
}

// The words for how the process ended, "" when it ended as it should.
std::string EndingText(const TChildReport& report, int status, bool& crashed) {
    const char* where = StageText(report.Stage);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && report.Stage == kStageDone) return "";
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        crashed = true;
        if (signal == SIGSYS) {
            return std::string("made a system call that the sandbox refuses ") + where + " (signal " +
                   std::to_string(signal) + ")";
        }
        const char* text = ::strsignal(signal);
        return (signal == SIGABRT ? "aborted " : "crashed ") + std::string(where) + ": " +
               (text != nullptr ? text : "signal") + " (signal " + std::to_string(signal) + ")";
    }
    return "ended its process " + std::string(where) + " (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
}

// The shared memory, unmapped when it goes.
struct TSharedMemory {
    unsigned char* Base = nullptr;
    std::size_t Size = 0;
    TSharedMemory() = default;
    TSharedMemory(const TSharedMemory&) = delete;
    TSharedMemory& operator=(const TSharedMemory&) = delete;
    ~TSharedMemory() {
        if (Base != nullptr) ::munmap(Base, Size);
    }
};

struct TPipe {
    int Fd[2] = {-1, -1};
    TPipe() = default;
    TPipe(const TPipe&) = delete;
    TPipe& operator=(const TPipe&) = delete;
    ~TPipe() {
        for (const int fd : Fd) {
            if (fd >= 0) ::close(fd);
        }
    }
    void CloseWriteEnd() {
        ::close(Fd[1]);
        Fd[1] = -1;
    }
};

}  // namespace

bool CallInChild(const TChildCall& call, void (*fill)(unsigned char* block, int run, const TChildCall& call),
                 TChildResult& result, std::string& problem) {
    const std::string cannotRun = "could not be run in a process of its own: ";
    // Every process the module starts stays this process's to end, whatever
    // becomes of its parent.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    TSharedMemory memory;
    memory.Size = SharedBytes(call.RunBytes);
    void* base = ::mmap(nullptr, memory.Size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) {
        problem = "cannot be run: no memory to share with its process (" + ErrnoText(errno) + ")";
        return false;
    }
    memory.Base = static_cast<unsigned char*>(base);
    for (int i = 0; i < 2; ++i) fill(memory.Base + RunBlockStart(call.RunBytes, i), i, call);
    for (int i = 0; i <= 2; ++i) {
        ::mprotect(memory.Base + RunBlockStart(call.RunBytes, i) - kNoAccessBytes, kNoAccessBytes, PROT_NONE);
    }
    TPipe output;
    TPipe channel;
    TPipe statusPipe;
    int listenerSockets[2] = {-1, -1};
    if (::pipe2(output.Fd, O_CLOEXEC) != 0 || ::pipe2(channel.Fd, O_CLOEXEC) != 0 ||
        ::pipe2(statusPipe.Fd, O_CLOEXEC) != 0 ||
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, listenerSockets) != 0) {
        problem = cannotRun + ErrnoText(errno);
        return false;
    }
    TPipe listenerSocket;
    listenerSocket.Fd[0] = listenerSockets[0];
    listenerSocket.Fd[1] = listenerSockets[1];
    // The children this process had before: not the module's, left alone.
    pid_t before[64];
    const std::size_t kept = std::min(ReadChildren(before, std::size(before)), std::size(before));
    // The child leaves by _exit: what this process has buffered is printed
    // once, by this process.
    std::fflush(nullptr);
    const pid_t self = ::getpid();
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    unsigned long namespaces = 0;
    const pid_t pid = StartInNamespaces(namespaces, result.Layers.NoNamespaces);
    if (pid < 0) {
        problem = cannotRun + ErrnoText(errno);
        return false;
    }
    if (pid == 0) {
        BeginAsGridhostsChild();
        const TChildFds fds{output.Fd[1], channel.Fd[1], listenerSocket.Fd[1], statusPipe.Fd[1]};
        if (namespaces != 0) BeTheNamespace(call, memory.Base, fds, (namespaces & CLONE_NEWUSER) != 0, uid, gid);
        // If gridhost has already gone, at once.
        if (::getppid() != self) _exit(1);
        // A session of its own: its own process group, and no terminal the
        // module could type into.
        ::setsid();
        BeTheChild(call, memory.Base, {output.Fd[1], channel.Fd[1], listenerSocket.Fd[1], -1});
    }
    TChildLayers& layers = result.Layers;
    layers.PidNamespace = (namespaces & CLONE_NEWPID) != 0;
    layers.IpcNamespace = (namespaces & CLONE_NEWIPC) != 0;
    layers.NetNamespace = (namespaces & CLONE_NEWNET) != 0;
    layers.MountNamespace = (namespaces & CLONE_NEWNS) != 0;
    layers.UserNamespace = (namespaces & CLONE_NEWUSER) != 0;
    layers.Landlock = LandlockOffered();
    NoteChildGroup(pid);
    output.CloseWriteEnd();
    channel.CloseWriteEnd();
    statusPipe.CloseWriteEnd();
    listenerSocket.CloseWriteEnd();
    // The filter's listener comes before any of the module's code runs; a
    // process that cannot send it closes its socket instead.
    const int listener = ReceiveListener(listenerSocket.Fd[0], static_cast<int>(std::min(call.TimeoutSeconds, 60.0) * 1000));
    layers.Notified = listener >= 0;
    ::fcntl(output.Fd[0], F_SETFL, O_NONBLOCK);
    ::fcntl(channel.Fd[0], F_SETFL, O_NONBLOCK);
    ::fcntl(statusPipe.Fd[0], F_SETFL, O_NONBLOCK);
    // A descriptor that becomes readable when the child ends, so that the
    // wait wakes at once; without one (an old kernel) it looks every 10 ms.
    const int ending = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(call.TimeoutSeconds);
    TChildReport& report = result.Report;
    const auto toOutput = [&result](const char* data, std::size_t size) { result.Output.Add(data, size); };
    const auto toReport = [&report](const char* data, std::size_t size) { ReadChannel(report, data, size); };
    bool outputOpen = true;
    bool channelOpen = true;
    bool listenerOpen = listener >= 0;
    bool stopped = false;
    int status = 0;
    for (;;) {
        const pid_t waited = ::waitpid(pid, &status, WNOHANG | WUNTRACED);
        if (waited == pid && WIFSTOPPED(status)) stopped = true;
        if (waited == pid && !WIFSTOPPED(status)) {
            result.Ended = true;
            break;
        }
        // A refusal or a broken channel ends the call at once.
        if (!result.Refusal.empty() || !report.Violation.empty() || !report.Broken.empty()) break;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd watch[4] = {{outputOpen ? output.Fd[0] : -1, POLLIN, 0},
                           {channelOpen ? channel.Fd[0] : -1, POLLIN, 0},
                           {ending, POLLIN, 0},
                           {listenerOpen ? listener : -1, POLLIN, 0}};
        const long long slice = ending >= 0 ? left.count() : std::min<long long>(left.count(), 10);
        ::poll(watch, 4, static_cast<int>(std::min<long long>(slice, 1000)));
        if (outputOpen && (watch[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            outputOpen = Drain(output.Fd[0], toOutput);
        }
        if (channelOpen && (watch[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            channelOpen = Drain(channel.Fd[0], toReport);
        }
        if (listenerOpen && (watch[3].revents & POLLIN) != 0) {
            std::string words;
            if (TakeRefusal(listener, words)) {
                result.Refusal = words.empty() ? "tried a system call the sandbox refuses" : words;
                result.RefusalStage = report.Stage;
            }
        } else if (listenerOpen && (watch[3].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            listenerOpen = false;
        }
    }
    // Everything the module started ends with it, and is reaped: the blocks
    // below are read when no process is left that could change them.
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    if (!result.Ended) {
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    EndChildren(before, kept);
    NoteChildGroup(0);
    if (ending >= 0) ::close(ending);
    if (listener >= 0) ::close(listener);
    // In a PID namespace the module's process is the first one's child,
    // which passes on how it ended.
    unsigned char moduleStatus[4];
    if (result.Ended && namespaces != 0) {
        if (::read(statusPipe.Fd[0], moduleStatus, sizeof moduleStatus) == sizeof moduleStatus) {
            status = static_cast<int>(static_cast<uint32_t>(moduleStatus[0]) | static_cast<uint32_t>(moduleStatus[1]) << 8 |
                                      static_cast<uint32_t>(moduleStatus[2]) << 16 |
                                      static_cast<uint32_t>(moduleStatus[3]) << 24);
        }
    }
    Drain(output.Fd[0], toOutput);
    Drain(channel.Fd[0], toReport);
    if (result.Ended) {
        result.Ending = EndingText(report, status, result.Crashed);
    } else if (result.Refusal.empty() && report.Violation.empty() && report.Broken.empty()) {
        result.Ending = TimeoutText(call.TimeoutSeconds, report.Stage) +
                        (stopped ? " (its process was stopped)" : "");
    }
    for (int i = 0; i < 2; ++i) {
        const unsigned char* block = memory.Base + RunBlockStart(call.RunBytes, i);
        result.Blocks[i].assign(block, block + call.RunBytes);
        result.ChildBlockStart[i] = reinterpret_cast<uint64_t>(block);
    }
    return true;
}

int RunModuleChild(const std::vector<std::string>&) { return 2; }

bool SettingsPathForModule(const std::string& path, TTempFolder& alias, std::u16string& path16, std::string& error) {
    if (path.empty()) {
        path16.clear();
        return true;
    }
    const std::string absolute = AbsolutePath(path);
    if (Utf8ToUtf16(absolute, path16)) return true;
    // A path is bytes, and one that is not UTF-8 has no UTF-16 form: the
    // module gets a link to it, whose name is plain ASCII. It reads as the
    // file it points to, missing, unreadable or not a regular file alike.
    std::error_code ec;
    if (!MakeTempFolder(alias, "gridhost-settings-", error)) return false;
    const std::filesystem::path link = alias.Path / "settings";
    std::filesystem::create_symlink(std::filesystem::path(absolute), link, ec);
    if (ec || !Utf8ToUtf16(PathToUtf8(link), path16)) {
        error = "the settings path is not UTF-8, and no link to it can be made: " +
                (ec ? ec.message() : std::string("the temporary folder's path is not UTF-8"));
        return false;
    }
    return true;
}
