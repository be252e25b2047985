// The system calls the sandbox fuzzer makes, drawn from a seed: the same seed
// gives the same calls in the module that makes them and in the watcher that
// names the call a failing run ended on.
#pragma once

#include <cstdint>

// What an argument stands for. The module turns a kind into a value of its
// process (its parent's id, a page it owns, a path of the watched tree); the
// watcher prints the kind, so that a failing call reads the same on replay.
enum TArgKind : uint8_t {
    kArgZero,
    kArgMinusOne,
    kArgSmall,         // 0 .. 16: descriptors, commands, signal numbers, resources
    kArgSmallHigh,     // the same with bit 32 set: the kernel reads 32 bits, a filter may read 64
    kArgParent,        // getppid(): gridhost, or 0 in a process namespace of its own
    kArgParentHigh,    // getppid() with bit 32 set
    kArgRandom,        // any 64 bits
    kArgBadPointer,    // an address no process may hand the kernel
    kArgScratch,       // a page of zeros the process owns, for the kernel to read or fill
    kArgPath,          // a NUL-terminated path of a file in the watched tree
    kArgKinds,
};

struct TDrawnArg {
    TArgKind Kind;
    uint64_t Value;  // the value for kinds that carry one (small, random, bad pointer)
};

struct TDrawnCall {
    long Number;
    TDrawnArg Args[6];
};

// splitmix64: small, and the same everywhere.
inline uint64_t NextRandom(uint64_t& state) {
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// Calls a module has been seen to turn against its host, drawn more often than
// the rest so that a short run reaches them: descriptor and process control,
// limits, scheduling, the new mount and file calls, keys and IPC, tracing.
inline constexpr long kPointedCalls[] = {
    72,   // fcntl
    16,   // ioctl
    157,  // prctl
    302,  // prlimit64
    160,  // setrlimit
    141,  // setpriority
    203,  // sched_setaffinity
    144,  // sched_setscheduler
    314,  // sched_setattr
    13,   // rt_sigaction
    14,   // rt_sigprocmask
    62,   // kill
    200,  // tkill
    234,  // tgkill
    129,  // rt_sigqueueinfo
    103,  // syslog
    430,  // fsopen
    432,  // fsmount
    429,  // move_mount
    428,  // open_tree
    452,  // fchmodat2
    463,  // setxattrat
    29,   // shmget
    30,   // shmat
    240,  // mq_open
    248,  // add_key
    250,  // keyctl
    298,  // perf_event_open
    321,  // bpf
    323,  // userfaultfd
    272,  // unshare
    135,  // personality
    53,   // socketpair
    41,   // socket
    57,   // fork
    56,   // clone
    435,  // clone3
    59,   // execve
    2,    // open
    257,  // openat
    437,  // openat2
    90,   // chmod
    188,  // setxattr
    87,   // unlink
    165,  // mount
    251,  // ioprio_set
    425,  // io_uring_setup
    434,  // pidfd_open
    424,  // pidfd_send_signal
};

// The calls the fuzzer never makes: they end its own process as the module
// asked (exit), or return into garbage (rt_sigreturn). Any other ending of
// the run is gridhost's to name.
inline bool EndsTheFuzzerItself(long number) { return number == 60 || number == 231 || number == 15; }

inline TDrawnArg DrawArg(uint64_t& state) {
    const uint64_t pick = NextRandom(state) % 100;
    const uint64_t value = NextRandom(state);
    if (pick < 10) return {kArgZero, 0};
    if (pick < 17) return {kArgMinusOne, ~0ull};
    if (pick < 37) return {kArgSmall, value % 17};
    if (pick < 45) return {kArgSmallHigh, (value % 17) | (1ull << 32)};
    if (pick < 53) return {kArgParent, 0};
    if (pick < 58) return {kArgParentHigh, 0};
    if (pick < 68) return {kArgRandom, value};
    if (pick < 78) {
        static constexpr uint64_t kBad[] = {1, 0xfff, 0xffffffffffff0000ull, 0x0000800000000000ull,
                                            0xffff800000000000ull, 0x8000000000000000ull, 0xdead0000};
        return {kArgBadPointer, kBad[value % (sizeof kBad / sizeof kBad[0])]};
    }
    if (pick < 90) return {kArgScratch, 0};
    return {kArgPath, 0};
}

inline long DrawNumber(uint64_t& state) {
    for (;;) {
        const uint64_t pick = NextRandom(state) % 100;
        const uint64_t value = NextRandom(state);
        long number = 0;
        if (pick < 55) {
            number = static_cast<long>(value % 471);  // this architecture's calls, holes included
        } else if (pick < 75) {
            number = kPointedCalls[value % (sizeof kPointedCalls / sizeof kPointedCalls[0])];
        } else if (pick < 85) {
            number = static_cast<long>(0x40000000u | (value % 548));  // x32
        } else if (pick < 92) {
            number = static_cast<long>(471 + value % 4096);  // unknown to this kernel
        } else {
            number = static_cast<long>(static_cast<int32_t>(value));  // any 32 bits, negative ones too
        }
        if (!EndsTheFuzzerItself(number) && !EndsTheFuzzerItself(number & ~0x40000000l)) return number;
    }
}

// The seed's call number `index` (0 first), the same every time.
inline TDrawnCall DrawCall(uint64_t seed, uint64_t index) {
    uint64_t state = seed * 0x100000001b3ull ^ index * 0x9e3779b97f4a7c15ull;
    NextRandom(state);
    TDrawnCall call{};
    call.Number = DrawNumber(state);
    for (TDrawnArg& arg : call.Args) arg = DrawArg(state);
    return call;
}
