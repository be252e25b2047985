#include "sandbox.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

// What a refused call tried to do, as the words gridhost shows.
enum TRefusalKind {
    kWritePath,     // a path argument names what it tried to write
    kChangeFile,    // an open file it tried to change
    kSignal,        // a process id argument
    kTrace,
    kMemory,
    kNetwork,
    kLeaveGroup,
    kTerminal,
    kSystem,
};

// The calls refused whatever their arguments, and the argument that names
// what they reach. Opening, signalling and ioctl depend on their arguments
// and have rules of their own below.
struct TRefusedCall {
    int Number;
    TRefusalKind Kind;
    int Arg;  // the path or process id argument, -1 for none
    const char* Name;
};

#define BOXES_REFUSED(name, kind, arg) {SCMP_SYS(name), kind, arg, #name}
const TRefusedCall kRefusedCalls[] = {
    BOXES_REFUSED(creat, kWritePath, 0),
    BOXES_REFUSED(rename, kWritePath, 0),
    BOXES_REFUSED(renameat, kWritePath, 1),
    BOXES_REFUSED(renameat2, kWritePath, 1),
    BOXES_REFUSED(unlink, kWritePath, 0),
    BOXES_REFUSED(unlinkat, kWritePath, 1),
    BOXES_REFUSED(rmdir, kWritePath, 0),
    BOXES_REFUSED(mkdir, kWritePath, 0),
    BOXES_REFUSED(mkdirat, kWritePath, 1),
    BOXES_REFUSED(link, kWritePath, 1),
    BOXES_REFUSED(linkat, kWritePath, 3),
    BOXES_REFUSED(symlink, kWritePath, 1),
    BOXES_REFUSED(symlinkat, kWritePath, 2),
    BOXES_REFUSED(mknod, kWritePath, 0),
    BOXES_REFUSED(mknodat, kWritePath, 1),
    BOXES_REFUSED(truncate, kWritePath, 0),
    BOXES_REFUSED(chmod, kWritePath, 0),
    BOXES_REFUSED(fchmodat, kWritePath, 1),
    BOXES_REFUSED(chown, kWritePath, 0),
    BOXES_REFUSED(lchown, kWritePath, 0),
    BOXES_REFUSED(fchownat, kWritePath, 1),
    BOXES_REFUSED(utime, kWritePath, 0),
    BOXES_REFUSED(utimes, kWritePath, 0),
    BOXES_REFUSED(futimesat, kWritePath, 1),
    BOXES_REFUSED(utimensat, kWritePath, 1),
    BOXES_REFUSED(setxattr, kWritePath, 0),
    BOXES_REFUSED(lsetxattr, kWritePath, 0),
    BOXES_REFUSED(removexattr, kWritePath, 0),
    BOXES_REFUSED(lremovexattr, kWritePath, 0),
    BOXES_REFUSED(open_by_handle_at, kChangeFile, -1),
    BOXES_REFUSED(ftruncate, kChangeFile, -1),
    BOXES_REFUSED(fallocate, kChangeFile, -1),
    BOXES_REFUSED(fchmod, kChangeFile, -1),
    BOXES_REFUSED(fchown, kChangeFile, -1),
    BOXES_REFUSED(fsetxattr, kChangeFile, -1),
    BOXES_REFUSED(fremovexattr, kChangeFile, -1),
    BOXES_REFUSED(pidfd_send_signal, kSignal, -1),
    BOXES_REFUSED(pidfd_getfd, kMemory, -1),
    BOXES_REFUSED(ptrace, kTrace, 1),
    BOXES_REFUSED(process_vm_readv, kMemory, 0),
    BOXES_REFUSED(process_vm_writev, kMemory, 0),
    BOXES_REFUSED(socket, kNetwork, -1),
    BOXES_REFUSED(setsid, kLeaveGroup, -1),
    BOXES_REFUSED(setpgid, kLeaveGroup, -1),
    BOXES_REFUSED(mount, kSystem, -1),
    BOXES_REFUSED(umount2, kSystem, -1),
    BOXES_REFUSED(pivot_root, kSystem, -1),
    BOXES_REFUSED(chroot, kSystem, -1),
    BOXES_REFUSED(swapon, kSystem, -1),
    BOXES_REFUSED(swapoff, kSystem, -1),
    BOXES_REFUSED(reboot, kSystem, -1),
    BOXES_REFUSED(kexec_load, kSystem, -1),
    BOXES_REFUSED(kexec_file_load, kSystem, -1),
    BOXES_REFUSED(init_module, kSystem, -1),
    BOXES_REFUSED(finit_module, kSystem, -1),
    BOXES_REFUSED(delete_module, kSystem, -1),
    BOXES_REFUSED(acct, kSystem, -1),
    BOXES_REFUSED(settimeofday, kSystem, -1),
    BOXES_REFUSED(clock_settime, kSystem, -1),
    BOXES_REFUSED(clock_adjtime, kSystem, -1),
    BOXES_REFUSED(adjtimex, kSystem, -1),
    BOXES_REFUSED(sethostname, kSystem, -1),
    BOXES_REFUSED(setdomainname, kSystem, -1),
    BOXES_REFUSED(iopl, kSystem, -1),
    BOXES_REFUSED(ioperm, kSystem, -1),
    BOXES_REFUSED(quotactl, kSystem, -1),
};
#undef BOXES_REFUSED

// Flags that make an open a write, or that create or truncate.
constexpr unsigned kWriteFlags[] = {O_WRONLY, O_RDWR, O_CREAT, O_TRUNC};

int gChannel = -1;

// The words, built without allocating: the handler runs in place of a system
// call, anywhere in the module's code.
struct TWords {
    char Text[kMaxPayload];
    std::size_t Size = 0;
    void Add(const char* text) {
        while (*text != '\0' && Size < sizeof Text) Text[Size++] = *text++;
    }
    void AddNumber(long long value) {
        if (value < 0) {
            Add("-");
            value = -value;
        }
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value > 0);
        while (n > 0 && Size < sizeof Text) Text[Size++] = digits[--n];
    }
    // At most 4096 bytes of the path, read as the kernel would have.
    void AddPath(const char* path) {
        if (path == nullptr) {
            Add("(no path)");
            return;
        }
        for (std::size_t i = 0; i < 4096 && path[i] != '\0' && Size < sizeof Text; ++i) Text[Size++] = path[i];
    }
};

long Argument(const ucontext_t* context, int index) {
#if defined(__x86_64__)
    static constexpr int kRegisters[] = {REG_RDI, REG_RSI, REG_RDX, REG_R10, REG_R8, REG_R9};
    return static_cast<long>(context->uc_mcontext.gregs[kRegisters[index]]);
#elif defined(__aarch64__)
    return static_cast<long>(context->uc_mcontext.regs[index]);
#else
    (void)context;
    (void)index;
    return 0;
#endif
}

void Describe(int number, const ucontext_t* context, TWords& words) {
    const auto pathArg = [context](int i) { return reinterpret_cast<const char*>(Argument(context, i)); };
    if (number == SCMP_SYS(open) || number == SCMP_SYS(openat)) {
        words.Add("tried to write ");
        words.AddPath(pathArg(number == SCMP_SYS(open) ? 0 : 1));
        return;
    }
    if (number == SCMP_SYS(kill) || number == SCMP_SYS(tkill) || number == SCMP_SYS(tgkill) ||
        number == SCMP_SYS(rt_sigqueueinfo) || number == SCMP_SYS(rt_tgsigqueueinfo)) {
        const long target = static_cast<int>(Argument(context, 0));
        if (target == -1) {
            words.Add("tried to signal every process");
        } else if (target < 0) {
            words.Add("tried to signal process group ");
            words.AddNumber(-target);
        } else {
            words.Add("tried to signal process ");
            words.AddNumber(target);
        }
        return;
    }
    if (number == SCMP_SYS(ioctl)) {
        words.Add("tried to type into a terminal");
        return;
    }
    for (const TRefusedCall& call : kRefusedCalls) {
        if (call.Number != number) continue;
        switch (call.Kind) {
            case kWritePath:
                words.Add("tried to write ");
                words.AddPath(pathArg(call.Arg));
                return;
            case kChangeFile: words.Add("tried to change an open file ("); break;
            case kSignal: words.Add("tried to signal a process ("); break;
            case kTrace:
                words.Add("tried to trace process ");
                words.AddNumber(static_cast<int>(Argument(context, call.Arg)));
                return;
            case kMemory: words.Add("tried to reach the memory of another process ("); break;
            case kNetwork: words.Add("tried to open a network connection ("); break;
            case kLeaveGroup: words.Add("tried to leave its process group ("); break;
            case kTerminal: words.Add("tried to type into a terminal ("); break;
            case kSystem: words.Add("tried to change the system ("); break;
        }
        words.Add(call.Name);
        words.Add(")");
        return;
    }
    words.Add("made a system call that the sandbox refuses (number ");
    words.AddNumber(number);
    words.Add(")");
}

void OnRefused(int, siginfo_t* info, void* context) {
    static TWords words;
    words.Size = 0;
    Describe(info->si_syscall, static_cast<const ucontext_t*>(context), words);
    static unsigned char message[kMessageHead + kMaxPayload];
    const std::size_t size = EncodeMessage(kMessageViolation, words.Text, words.Size, message);
    for (std::size_t done = 0; done < size;) {
        const ssize_t wrote = ::write(gChannel, message + done, size - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) break;
        done += static_cast<std::size_t>(wrote);
    }
    _exit(4);
}

// A comparison of one argument, as libseccomp's SCMP_A*_32 and SCMP_A*
// macros make it (those are C compound literals, which C++ lacks).
scmp_arg_cmp Compare32(unsigned arg, scmp_compare op, uint32_t a, uint32_t b = 0) {
    scmp_arg_cmp compare{};
    compare.arg = arg;
    compare.op = op;
    compare.datum_a = a;
    compare.datum_b = b;
    return compare;
}
scmp_arg_cmp Compare64(unsigned arg, scmp_compare op, uint64_t a) {
    scmp_arg_cmp compare{};
    compare.arg = arg;
    compare.op = op;
    compare.datum_a = a;
    return compare;
}

std::string SeccompError(const char* what, int code) { return std::string(what) + ": " + std::strerror(-code); }

}  // namespace

TSandboxState EnterSandbox(int channelFd, std::string& reason) {
    gChannel = channelFd;
    struct sigaction action {};
    action.sa_sigaction = OnRefused;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGSYS, &action, nullptr);

    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    if (filter == nullptr) {
        reason = "seccomp_init failed";
        return kSandboxNone;
    }
    int failed = 0;
    const auto add = [&](int rc) {
        if (rc != 0 && failed == 0) failed = rc;
    };
    const uint32_t refuse = SCMP_ACT_TRAP;
    for (const TRefusedCall& call : kRefusedCalls) {
        // A call this machine's kernel lacks cannot be made either.
        if (call.Number >= 0) add(seccomp_rule_add(filter, refuse, call.Number, 0));
    }
    for (const unsigned flag : kWriteFlags) {
        add(seccomp_rule_add(filter, refuse, SCMP_SYS(open), 1, Compare32(1, SCMP_CMP_MASKED_EQ, flag, flag)));
        add(seccomp_rule_add(filter, refuse, SCMP_SYS(openat), 1, Compare32(2, SCMP_CMP_MASKED_EQ, flag, flag)));
    }
    // Signals: to itself and its own group (0, its id, minus its id) only.
    // A filter compares each argument once per rule, so the calls allowed
    // are the more exact rules, logged rather than refused.
    const auto self = static_cast<uint32_t>(::getpid());
    for (const int call : {SCMP_SYS(kill), SCMP_SYS(rt_sigqueueinfo)}) {
        add(seccomp_rule_add(filter, refuse, call, 1, Compare32(0, SCMP_CMP_NE, 0)));
        add(seccomp_rule_add(filter, SCMP_ACT_LOG, call, 1, Compare32(0, SCMP_CMP_EQ, self)));
        add(seccomp_rule_add(filter, SCMP_ACT_LOG, call, 1, Compare32(0, SCMP_CMP_EQ, 0u - self)));
    }
    for (const int call : {SCMP_SYS(tgkill), SCMP_SYS(rt_tgsigqueueinfo), SCMP_SYS(tkill)}) {
        add(seccomp_rule_add(filter, refuse, call, 1, Compare32(0, SCMP_CMP_NE, self)));
    }
    // Keys typed into a terminal, and the console's own commands.
    add(seccomp_rule_add(filter, refuse, SCMP_SYS(ioctl), 1, Compare32(1, SCMP_CMP_EQ, TIOCSTI)));
    add(seccomp_rule_add(filter, refuse, SCMP_SYS(ioctl), 1, Compare32(1, SCMP_CMP_EQ, TIOCLINUX)));
    // The handler that names a refusal stays the process's.
    add(seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(rt_sigaction), 2, Compare32(0, SCMP_CMP_EQ, SIGSYS),
                         Compare64(1, SCMP_CMP_NE, 0)));
    for (const int call : {SCMP_SYS(io_uring_setup), SCMP_SYS(io_uring_enter), SCMP_SYS(io_uring_register),
                           SCMP_SYS(openat2)}) {
        add(seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), call, 0));
    }
    if (failed != 0) {
        reason = SeccompError("a rule cannot be made", failed);
        seccomp_release(filter);
        return kSandboxNone;
    }
    const int loaded = seccomp_load(filter);
    seccomp_release(filter);
    if (loaded != 0) {
        reason = SeccompError("the kernel refuses a filter", loaded);
        return kSandboxNone;
    }
    return kSandboxOn;
}
