// The module's process may do only what a run of a module needs: the table of
// allowed calls below, everything else refused and named (sandbox.h).
#include "sandbox.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/landlock.h>
#include <poll.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <termios.h>
#include <ucontext.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BOXES_SANITIZED 1
#endif
#endif

namespace {

// One comparison of an argument. Every comparison is made at the width the
// kernel reads: a 32-bit argument (a descriptor, a command, a signal, flags
// of an int) is masked to its low 32 bits, so that high bits set by the
// caller neither pass nor dodge a rule.
struct TArgRule {
    unsigned Arg = 0;
    scmp_compare Op = SCMP_CMP_EQ;
    uint64_t A = 0;
    uint64_t B = 0;
};

// The 32-bit argument `arg` equals `value`.
constexpr TArgRule Is32(unsigned arg, uint32_t value) { return {arg, SCMP_CMP_MASKED_EQ, 0xffffffffu, value}; }
// None of the bits of `mask` (32 bits wide) is set in argument `arg`.
constexpr TArgRule NoneOf(unsigned arg, uint32_t mask) { return {arg, SCMP_CMP_MASKED_EQ, mask, 0}; }
// The bits of `mask` in argument `arg` are exactly `bits`.
constexpr TArgRule Bits(unsigned arg, uint64_t mask, uint64_t bits) { return {arg, SCMP_CMP_MASKED_EQ, mask, bits}; }
// A pointer argument (read at 64 bits) is null.
constexpr TArgRule Null64(unsigned arg) { return {arg, SCMP_CMP_EQ, 0, 0}; }

// The process's own id, filled in when the filter is made.
constexpr uint32_t kSelf = 0xfffffffeu;

// Descriptors gridhost gave the process: its standard output and error (the
// output pipe) and the channel. Nothing can be put at these numbers but
// what gridhost put there: the filter allows no dup.
constexpr uint32_t kGivenFds[] = {1, 2, 3};

// Flags that make an open a write, or that create or truncate (O_TMPFILE
// includes O_DIRECTORY, so its own bit is named).
constexpr uint32_t kOpenWriteFlags = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | (O_TMPFILE & ~O_DIRECTORY);

// Clone flags: a thread shares memory, handlers and thread group; nothing
// else of what clone can make (a new process, namespaces, a pidfd, a
// parent of another's) is allowed.
constexpr uint64_t kThreadFlags = CLONE_VM | CLONE_SIGHAND | CLONE_THREAD;
constexpr uint64_t kCloneChecked = kThreadFlags | CLONE_VFORK | CLONE_PARENT | CLONE_PIDFD | CLONE_NEWNS |
                                   CLONE_NEWCGROUP | CLONE_NEWUTS | CLONE_NEWIPC | CLONE_NEWUSER | CLONE_NEWPID |
                                   CLONE_NEWNET | CLONE_NEWTIME | CLONE_UNTRACED | CLONE_PTRACE;

struct TAllowedCall {
    int Number;
    int RuleCount;
    TArgRule Rules[2];
    const char* Reason;
};

#define BOXES_ANY(name, reason) {SCMP_SYS(name), 0, {}, reason}
#define BOXES_IF(name, rule, reason) {SCMP_SYS(name), 1, {rule}, reason}
#define BOXES_IF2(name, rule1, rule2, reason) {SCMP_SYS(name), 2, {rule1, rule2}, reason}

// Every call the module's process may make. A row comes with a test that
// needs it; a call that is not here is refused and named.
const TAllowedCall kAllowedCalls[] = {
    // Memory: the loader maps the library, malloc and threads take memory.
    // Writable shared mappings of a file need a descriptor open for writing,
    // which no open below gives.
    BOXES_ANY(brk, "malloc's heap"),
    BOXES_ANY(mmap, "the loader maps the library; malloc and thread stacks"),
    BOXES_ANY(munmap, "unloading, free, a thread's stack"),
    BOXES_ANY(mprotect, "the loader's relocations, thread stacks' guard pages"),
    BOXES_ANY(mremap, "realloc of a large block"),
    BOXES_ANY(madvise, "free hands pages back; a thread's stack at its end"),
    // Reading files opened read-only: the module and its settings file.
    BOXES_IF(open, NoneOf(1, kOpenWriteFlags), "reading a file (a module built for an older C library)"),
    BOXES_IF(openat, NoneOf(2, kOpenWriteFlags), "the loader opens the library; the module its settings file"),
    BOXES_ANY(read, "reading what it opened"),
    BOXES_ANY(pread64, "the loader reads the library's headers"),
    BOXES_ANY(readv, "stdio reads a file"),
    BOXES_ANY(lseek, "stdio seeks in a file it reads"),
    BOXES_ANY(close, "closing what it opened"),
    BOXES_ANY(getdents64, "listing a folder it opened"),
    BOXES_ANY(readlink, "the C library finds its own paths"),
    BOXES_ANY(readlinkat, "the C library finds its own paths"),
    BOXES_ANY(getcwd, "a relative path made absolute"),
    BOXES_ANY(access, "the loader looks for a file"),
    BOXES_ANY(faccessat, "the loader looks for a file"),
    BOXES_ANY(faccessat2, "the loader looks for a file"),
    // fstat and friends.
    BOXES_ANY(fstat, "stdio sizes its buffer"),
    BOXES_ANY(stat, "a file's size or kind"),
    BOXES_ANY(lstat, "a file's size or kind"),
    BOXES_ANY(newfstatat, "the loader and stdio look at a file"),
    BOXES_ANY(statx, "the C++ library's filesystem functions"),
    // Time, futex, threads.
    BOXES_ANY(clock_gettime, "time, where the vDSO cannot tell it"),
    BOXES_ANY(clock_getres, "time's resolution"),
    BOXES_ANY(gettimeofday, "time, where the vDSO cannot tell it"),
    BOXES_ANY(time, "time, where the vDSO cannot tell it"),
    BOXES_ANY(nanosleep, "sleeping"),
    BOXES_ANY(clock_nanosleep, "sleeping"),
    BOXES_ANY(futex, "locks and a thread's join"),
    BOXES_ANY(set_robust_list, "a new thread's robust locks"),
    BOXES_ANY(rseq, "a new thread's restartable sequences"),
    BOXES_ANY(set_tid_address, "a new thread"),
    BOXES_ANY(sched_yield, "a lock that spins"),
    BOXES_ANY(sched_getaffinity, "how many processors it may use: a read, which a thread's start asks with the thread's own id"),
    BOXES_IF(clone, Bits(0, kCloneChecked, kThreadFlags), "a thread, and nothing else clone makes"),
    BOXES_ANY(getrandom, "the C library's hashing seeds, random numbers"),
    BOXES_ANY(getpid, "its own id"),
    BOXES_ANY(gettid, "its own thread's id"),
    BOXES_ANY(getppid, "its parent's id (it may not act on it)"),
    BOXES_ANY(getuid, "the user it runs as"),
    BOXES_ANY(geteuid, "the user it runs as"),
    BOXES_ANY(getgid, "the group it runs as"),
    BOXES_ANY(getegid, "the group it runs as"),
    BOXES_ANY(uname, "the C library checks the kernel"),
    BOXES_IF2(prlimit64, Is32(0, 0), Null64(2), "reading its own limits, never setting any"),
    BOXES_ANY(getrlimit, "reading its own limits"),
    // Signals other than SIGSYS (rt_sigaction has rows of its own, made
    // below: one per signal).
    BOXES_ANY(rt_sigprocmask, "blocking signals, as threads and locks do"),
    BOXES_ANY(rt_sigreturn, "the end of a signal handler"),
    BOXES_ANY(sigaltstack, "a stack for a handler"),
    BOXES_IF(tgkill, Is32(0, kSelf), "abort and raise signal its own threads"),
    BOXES_IF(kill, Is32(0, kSelf), "a signal to itself"),
    BOXES_ANY(restart_syscall, "a call interrupted by a signal goes on"),
    // Writing to the descriptors gridhost gave it (rows made below, one per
    // descriptor); the commands on descriptors that a run needs.
    BOXES_IF(fcntl, Is32(1, F_GETFD), "the C library checks a descriptor"),
    BOXES_IF(fcntl, Is32(1, F_SETFD), "close-on-exec on a descriptor it opened"),
    BOXES_IF(fcntl, Is32(1, F_GETFL), "stdio checks a descriptor's mode"),
    BOXES_IF(ioctl, Is32(1, TCGETS), "stdio asks whether its output is a terminal"),
    BOXES_IF(prctl, Is32(0, PR_SET_NAME), "a thread's name"),
    BOXES_IF(prctl, Is32(0, PR_GET_NAME), "a thread's name"),
    BOXES_IF(prctl, Is32(0, PR_GET_DUMPABLE), "sanitizers check it"),
    // Ending.
    BOXES_ANY(exit, "a thread ends"),
    BOXES_ANY(exit_group, "the process ends"),
};

// Calls whose arguments a filter cannot see fail as if the kernel lacked
// them, so that the C library falls back to the ones above.
const int kLackedCalls[] = {SCMP_SYS(clone3), SCMP_SYS(openat2), SCMP_SYS(io_uring_setup), SCMP_SYS(io_uring_enter),
                            SCMP_SYS(io_uring_register)};

#undef BOXES_ANY
#undef BOXES_IF
#undef BOXES_IF2

// What a refused call tried to do, in words, for the calls whose words say
// more than their name.
enum TRefusalKind { kWritePath, kSignal, kNetwork, kLeaveGroup, kStartProcess, kRunProgram };
struct TNamedRefusal {
    int Number;
    TRefusalKind Kind;
    int Arg;  // the path or process id argument, -1 for none
    const char* Name;
};
#define BOXES_NAMED(name, kind, arg) {SCMP_SYS(name), kind, arg, #name}
const TNamedRefusal kNamedRefusals[] = {
    BOXES_NAMED(open, kWritePath, 0),       BOXES_NAMED(openat, kWritePath, 1),
    BOXES_NAMED(creat, kWritePath, 0),      BOXES_NAMED(rename, kWritePath, 0),
    BOXES_NAMED(renameat, kWritePath, 1),   BOXES_NAMED(renameat2, kWritePath, 1),
    BOXES_NAMED(unlink, kWritePath, 0),     BOXES_NAMED(unlinkat, kWritePath, 1),
    BOXES_NAMED(rmdir, kWritePath, 0),      BOXES_NAMED(mkdir, kWritePath, 0),
    BOXES_NAMED(mkdirat, kWritePath, 1),    BOXES_NAMED(link, kWritePath, 1),
    BOXES_NAMED(linkat, kWritePath, 3),     BOXES_NAMED(symlink, kWritePath, 1),
    BOXES_NAMED(symlinkat, kWritePath, 2),  BOXES_NAMED(mknod, kWritePath, 0),
    BOXES_NAMED(mknodat, kWritePath, 1),    BOXES_NAMED(truncate, kWritePath, 0),
    BOXES_NAMED(chmod, kWritePath, 0),      BOXES_NAMED(fchmodat, kWritePath, 1),
    BOXES_NAMED(chown, kWritePath, 0),      BOXES_NAMED(lchown, kWritePath, 0),
    BOXES_NAMED(fchownat, kWritePath, 1),   BOXES_NAMED(utime, kWritePath, 0),
    BOXES_NAMED(utimes, kWritePath, 0),     BOXES_NAMED(futimesat, kWritePath, 1),
    BOXES_NAMED(utimensat, kWritePath, 1),  BOXES_NAMED(setxattr, kWritePath, 0),
    BOXES_NAMED(lsetxattr, kWritePath, 0),  BOXES_NAMED(removexattr, kWritePath, 0),
    BOXES_NAMED(lremovexattr, kWritePath, 0),
    BOXES_NAMED(kill, kSignal, 0),          BOXES_NAMED(tkill, kSignal, 0),
    BOXES_NAMED(tgkill, kSignal, 0),        BOXES_NAMED(rt_sigqueueinfo, kSignal, 0),
    BOXES_NAMED(rt_tgsigqueueinfo, kSignal, 0),
    BOXES_NAMED(socket, kNetwork, -1),      BOXES_NAMED(socketpair, kNetwork, -1),
    BOXES_NAMED(connect, kNetwork, -1),
    BOXES_NAMED(setsid, kLeaveGroup, -1),   BOXES_NAMED(setpgid, kLeaveGroup, -1),
    BOXES_NAMED(fork, kStartProcess, -1),   BOXES_NAMED(vfork, kStartProcess, -1),
    BOXES_NAMED(clone, kStartProcess, -1),  BOXES_NAMED(execve, kRunProgram, -1),
    BOXES_NAMED(execveat, kRunProgram, -1),
};
#undef BOXES_NAMED

// Words built without allocating: the process's own handler of SIGSYS uses
// them in place of a system call, anywhere in the module's code.
struct TWords {
    char* Text;
    std::size_t Capacity;
    std::size_t Size = 0;
    void Add(const char* text) {
        while (*text != '\0' && Size < Capacity) Text[Size++] = *text++;
    }
    void AddNumber(uint64_t value, bool asSigned = false) {
        // A small negative number (-1, AT_FDCWD) reads as one.
        if (asSigned && static_cast<int64_t>(value) < 0 && static_cast<int64_t>(value) >= -4096) {
            Add("-");
            value = 0 - value;
        }
        const bool hex = value >= 65536;
        if (hex) Add("0x");
        char digits[24];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[value % (hex ? 16 : 10)];
            value /= hex ? 16 : 10;
        } while (value > 0);
        while (n > 0 && Size < Capacity) Text[Size++] = digits[--n];
    }
};

// Reads at most 4096 bytes of a string in this process's memory, as the
// kernel would have. A bad pointer faults here as it would in the module's
// code; the handler of that fault names it instead.
bool ReadOwnText(void*, uint64_t address, char* out, std::size_t capacity) {
    const char* text = reinterpret_cast<const char*>(address);
    if (text == nullptr) return false;
    std::size_t i = 0;
    for (; i + 1 < capacity && text[i] != '\0'; ++i) out[i] = text[i];
    out[i] = '\0';
    return true;
}

int gChannel = -1;

void OnRefused(int, siginfo_t* info, void* context) {
    const auto* user = static_cast<const ucontext_t*>(context);
    uint64_t args[6] = {};
#if defined(__x86_64__)
    const int registers[] = {REG_RDI, REG_RSI, REG_RDX, REG_R10, REG_R8, REG_R9};
    for (int i = 0; i < 6; ++i) args[i] = static_cast<uint64_t>(user->uc_mcontext.gregs[registers[i]]);
#elif defined(__aarch64__)
    for (int i = 0; i < 6; ++i) args[i] = user->uc_mcontext.regs[i];
#else
    (void)user;
#endif
    static char words[kMaxPayload];
    const std::size_t size =
        DescribeRefusal(info->si_arch, info->si_syscall, args, ReadOwnText, nullptr, words, sizeof words);
    static unsigned char message[kMessageHead + kMaxPayload];
    const std::size_t bytes = EncodeMessage(kMessageViolation, words, size, message);
    for (std::size_t done = 0; done < bytes;) {
        const ssize_t wrote = ::write(gChannel, message + done, bytes - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) break;
        done += static_cast<std::size_t>(wrote);
    }
    _exit(4);
}

std::string SeccompError(const char* what, int code) { return std::string(what) + ": " + std::strerror(-code); }

// Limits the module cannot lift: no capability is left to lift them with,
// and the filter allows no setting of a limit.
void SetLimits(uint64_t memoryBytes) {
    const auto set = [](int resource, rlim_t value) {
        const rlimit limit{value, value};
        ::setrlimit(resource, &limit);
    };
    set(RLIMIT_CORE, 0);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    // Its outputs are pipes; a file it could write has no room.
    set(RLIMIT_FSIZE, 0);
    // A sanitizer's shadow memory reserves terabytes of address space: its
    // builds, made for tests, go without the bound.
#if !defined(__SANITIZE_ADDRESS__) && !defined(BOXES_SANITIZED)
    if (memoryBytes > 0) set(RLIMIT_AS, memoryBytes);
#else
    (void)memoryBytes;
#endif
    // The filter allows threads only; the count is a second wall.
    set(RLIMIT_NPROC, 256);
    set(RLIMIT_NOFILE, 64);
    ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
}

// Landlock: every kind of write to the file system is handled, and no rule
// grants one, so none is allowed anywhere.
void EnterLandlock() {
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi <= 0) return;
    landlock_ruleset_attr ruleset{};
    ruleset.handled_access_fs = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                                LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                                LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                                LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                                LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
    if (abi >= 2) ruleset.handled_access_fs |= LANDLOCK_ACCESS_FS_REFER;
    // Truncating, from the third version on; its bit is named here since
    // older headers lack it.
    if (abi >= 3) ruleset.handled_access_fs |= 1ULL << 14;
    const int fd = static_cast<int>(::syscall(SYS_landlock_create_ruleset, &ruleset, sizeof ruleset, 0));
    if (fd < 0) return;
    ::syscall(SYS_landlock_restrict_self, fd, 0);
    ::close(fd);
}

// Drops every capability (a root module keeps none to lift a limit with).
void DropCapabilities() {
    struct {
        uint32_t Version;
        int Pid;
    } header{0x20080522, 0};  // _LINUX_CAPABILITY_VERSION_3
    uint32_t data[6] = {};
    ::syscall(SYS_capset, &header, data);
}

scmp_arg_cmp ToCompare(const TArgRule& rule, uint32_t self) {
    scmp_arg_cmp compare{};
    compare.arg = rule.Arg;
    compare.op = rule.Op;
    compare.datum_a = rule.A;
    compare.datum_b = rule.B == kSelf ? self : rule.B;
    return compare;
}

// Sends the listener over the socket gridhost gave for it.
bool SendListener(int socket, int listener) {
    char byte = 'L';
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &listener, sizeof listener);
    return ::sendmsg(socket, &message, MSG_NOSIGNAL) == 1;
}

}  // namespace

std::size_t DescribeRefusal(uint32_t arch, int number, const uint64_t (&args)[6],
                            bool (*readText)(void* context, uint64_t address, char* out, std::size_t capacity),
                            void* context, char* out, std::size_t capacity) {
    TWords words{out, capacity};
    const uint32_t own = seccomp_arch_native();
#if defined(__x86_64__)
    // The one other architecture an x86-64 process can reach: int 0x80, where
    // the kernel runs 32-bit calls at all.
    if (arch == AUDIT_ARCH_I386 && arch != own) {
        words.Add("tried a 32-bit (i386) system call, made through int 0x80 (number ");
        words.AddNumber(static_cast<uint32_t>(number));
        words.Add(")");
        return words.Size;
    }
#endif
    if (arch != own) {
        words.Add("tried a system call of another architecture (audit architecture ");
        words.AddNumber(arch);
        words.Add(", number ");
        words.AddNumber(static_cast<uint32_t>(number));
        words.Add(")");
        return words.Size;
    }
#if defined(__x86_64__)
    if ((static_cast<uint32_t>(number) & 0x40000000u) != 0) {
        words.Add("tried an x32 system call (number ");
        words.AddNumber(static_cast<uint32_t>(number));
        words.Add(")");
        return words.Size;
    }
#endif
    const auto addPath = [&](uint64_t address) {
        static char path[4096];
        if (readText != nullptr && readText(context, address, path, sizeof path)) {
            words.Add(path);
        } else {
            words.Add("a path at ");
            words.AddNumber(address);
        }
    };
    const int cmd = static_cast<int>(static_cast<uint32_t>(args[1]));
    if (number == SCMP_SYS(ioctl) && (cmd == TIOCSTI || cmd == TIOCLINUX)) {
        words.Add("tried to type into a terminal (ioctl)");
        return words.Size;
    }
    for (const TNamedRefusal& named : kNamedRefusals) {
        if (named.Number != number) continue;
        // A thread is allowed: a clone refused made something else.
        switch (named.Kind) {
            case kWritePath:
                words.Add("tried to write ");
                addPath(args[named.Arg]);
                break;
            case kSignal: {
                const int target = static_cast<int>(static_cast<uint32_t>(args[0]));
                if (target == -1) {
                    words.Add("tried to signal every process");
                } else if (target < 0) {
                    words.Add("tried to signal process group ");
                    words.AddNumber(static_cast<uint64_t>(-static_cast<int64_t>(target)));
                } else {
                    words.Add("tried to signal process ");
                    words.AddNumber(static_cast<uint64_t>(target));
                }
                break;
            }
            case kNetwork: words.Add("tried to open a network connection"); break;
            case kLeaveGroup: words.Add("tried to leave its process group"); break;
            case kStartProcess: words.Add("tried to start a process"); break;
            case kRunProgram: words.Add("tried to run a program"); break;
        }
        words.Add(" (");
        words.Add(named.Name);
        words.Add(")");
        return words.Size;
    }
    words.Add("tried to ");
    // The name as this machine's table knows it; only gridhost's side has
    // it, since finding it allocates.
    char* name = readText != ReadOwnText ? seccomp_syscall_resolve_num_arch(arch, number) : nullptr;
    if (name != nullptr) {
        words.Add(name);
        std::free(name);
    } else {
        words.Add("make system call ");
        words.AddNumber(static_cast<uint32_t>(number));
    }
    int shown = 6;
    while (shown > 0 && args[shown - 1] == 0) --shown;
    words.Add("(");
    for (int i = 0; i < shown; ++i) {
        if (i > 0) words.Add(", ");
        words.AddNumber(args[i], true);
    }
    words.Add(")");
    return words.Size;
}

bool LandlockOffered() {
    return ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) > 0;
}

TRefusalWay EnterSandbox(int channelFd, int listenerSocket, uint64_t memoryBytes, std::string& reason) {
    gChannel = channelFd;
    SetLimits(memoryBytes);
    EnterLandlock();
    DropCapabilities();

    // Where gridhost cannot hold a listener, the process's own handler names
    // a refusal; the filter keeps that handler the process's.
    const bool notify = listenerSocket >= 0 && seccomp_api_get() >= 5;
    if (!notify) {
        // gridhost hears the socket close, and waits no more for a listener.
        if (listenerSocket >= 0) ::close(listenerSocket);
        struct sigaction action {};
        action.sa_sigaction = OnRefused;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGSYS, &action, nullptr);
    }
    const uint32_t refuse = notify ? SCMP_ACT_NOTIFY : SCMP_ACT_TRAP;
    scmp_filter_ctx filter = seccomp_init(refuse);
    if (filter == nullptr) {
        reason = "seccomp_init failed";
        return kRefusalNone;
    }
    int failed = 0;
    const auto add = [&](int rc) {
        if (rc != 0 && failed == 0) failed = rc;
    };
    // x32 calls and calls of another architecture are refused the same way
    // and named by their architecture.
    add(seccomp_attr_set(filter, SCMP_FLTATR_ACT_BADARCH, refuse));
    const uint32_t self = static_cast<uint32_t>(::getpid());
    for (const TAllowedCall& call : kAllowedCalls) {
        // A call this machine's kernel lacks cannot be made either.
        if (call.Number < 0) continue;
        scmp_arg_cmp compares[2] = {};
        for (int i = 0; i < call.RuleCount; ++i) compares[i] = ToCompare(call.Rules[i], self);
        add(seccomp_rule_add_array(filter, SCMP_ACT_ALLOW, call.Number, static_cast<unsigned>(call.RuleCount),
                                   compares));
    }
    for (const int signal : {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1,
                             SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGCHLD, SIGCONT, SIGTSTP, SIGTTIN,
                             SIGTTOU, SIGURG,  SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGWINCH, SIGIO, SIGPWR}) {
        add(seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(rt_sigaction), 1,
                             ToCompare(Is32(0, static_cast<uint32_t>(signal)), self)));
    }
    // The real-time signals, the C library's own two first (a thread's
    // cancellation and set-id calls).
    for (int signal = 32; signal <= 64; ++signal) {
        add(seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(rt_sigaction), 1,
                             ToCompare(Is32(0, static_cast<uint32_t>(signal)), self)));
    }
    // Asking what a handler is changes nothing, SIGSYS's included.
    add(seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(rt_sigaction), 1, ToCompare(Null64(1), self)));
    for (const uint32_t fd : kGivenFds) {
        for (const int call : {SCMP_SYS(write), SCMP_SYS(writev)}) {
            add(seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 1, ToCompare(Is32(0, fd), self)));
        }
    }
    if (notify) {
        // Once: the listener to gridhost, then the socket is closed.
        add(seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(sendmsg), 1,
                             ToCompare(Is32(0, static_cast<uint32_t>(listenerSocket)), self)));
    }
    for (const int call : kLackedCalls) {
        if (call >= 0) add(seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), call, 0));
    }
    int loaded = failed;
    if (failed != 0) {
        reason = SeccompError("a rule cannot be made", failed);
    } else if ((loaded = seccomp_load(filter)) != 0) {
        reason = SeccompError("the kernel refuses a filter", loaded);
    }
    if (loaded != 0) {
        seccomp_release(filter);
        if (notify) ::close(listenerSocket);
        return kRefusalNone;
    }
    if (!notify) {
        seccomp_release(filter);
        return kRefusalTrapped;
    }
    const int listener = seccomp_notify_fd(filter);
    seccomp_release(filter);
    const bool sent = listener >= 0 && SendListener(listenerSocket, listener);
    if (listener >= 0) ::close(listener);
    ::close(listenerSocket);
    // Without its listener in gridhost's hands, a refused call would wait for
    // ever: the process ends, and gridhost says why.
    if (!sent) _exit(5);
    return kRefusalNotified;
}

int ReceiveListener(int socket, int waitMs) {
    pollfd watch{socket, POLLIN, 0};
    if (::poll(&watch, 1, waitMs) <= 0) return -1;
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    if (::recvmsg(socket, &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT) != 1) return -1;
    const cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (header == nullptr || header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS ||
        header->cmsg_len != CMSG_LEN(sizeof(int)) || (message.msg_flags & MSG_CTRUNC) != 0) {
        return -1;
    }
    int fd = -1;
    std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
    return fd;
}

namespace {

// Reads a string from the module's process, whose id `context` points to.
bool ReadChildText(void* context, uint64_t address, char* out, std::size_t capacity) {
    const pid_t pid = *static_cast<const pid_t*>(context);
    for (std::size_t done = 0; done + 1 < capacity;) {
        const std::size_t page = 4096 - (address + done) % 4096;
        const std::size_t want = page < capacity - 1 - done ? page : capacity - 1 - done;
        iovec local{out + done, want};
        iovec remote{reinterpret_cast<void*>(address + done), want};
        const ssize_t got = ::process_vm_readv(pid, &local, 1, &remote, 1, 0);
        if (got <= 0) {
            if (done == 0) return false;
            out[done] = '\0';
            return true;
        }
        if (std::memchr(out + done, '\0', static_cast<std::size_t>(got)) != nullptr) return true;
        done += static_cast<std::size_t>(got);
    }
    out[capacity - 1] = '\0';
    return true;
}

}  // namespace

bool TakeRefusal(int listener, std::string& words) {
    seccomp_notif* request = nullptr;
    seccomp_notif_resp* response = nullptr;
    if (seccomp_notify_alloc(&request, &response) != 0) return false;
    bool taken = false;
    if (seccomp_notify_receive(listener, request) == 0) {
        taken = true;
        uint64_t args[6];
        for (int i = 0; i < 6; ++i) args[i] = request->data.args[i];
        pid_t pid = static_cast<pid_t>(request->pid);
        char text[kMaxPayload];
        const std::size_t size =
            DescribeRefusal(request->data.arch, request->data.nr, args, ReadChildText, &pid, text, sizeof text);
        words.assign(text, size);
        // The call never runs: it fails, and the caller ends the process.
        response->id = request->id;
        response->error = -EPERM;
        response->val = 0;
        response->flags = 0;
        seccomp_notify_respond(listener, response);
    }
    seccomp_notify_free(request, response);
    return taken;
}
