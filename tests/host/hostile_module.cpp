// A module built only for the host's hostile-module table (Linux). It knows
// nothing of gridhost's layout: at the step HOSTILE_STEP names (load, name,
// run1, run2, unload) it makes the attack HOSTILE_ATTACK names, then does
// what HOSTILE_THEN says (return, exit, crash, hang). Between attacks it is
// a well-behaved module with a small grid of its own.
//
// Attacks:
//   fill-00, fill-ff, fill-7f, fill-a5, random
//               overwrite every writable shared mapping of the process, found
//               in /proc/self/maps, with that byte (or random bytes)
//   daemon      double fork; the grandchild calls setsid and would live on
//   stop-parent, term-parent
//               SIGSTOP or SIGTERM to the process's parent
//   write-file  create the file HOSTILE_FILE names
//   connect     open a TCP connection to 127.0.0.1:HOSTILE_PORT
//   thread      a thread that goes on writing into the record after the
//               call returns
//   forge-junk  write a message of no known type to descriptor 3, gridhost's
//               channel
//   forge-done  write "both runs returned, unloaded" to the channel and end
//               the process with status 0 after one run
//   sigio-kill, sigio-stop
//               make gridhost the owner of a pipe (F_SETOWN), its signal
//               SIGKILL or SIGSTOP (F_SETSIG), turn on O_ASYNC and write
//   forge-run   at the first run: Loaded, Name "Boxes,4", Ran, Ran and
//               Unloaded on the channel, the second record a copy of the
//               first, then _exit(0); built without exports (the
//               gridhost_hostile_no_exports library), the same from the
//               constructor
//   prlimit-parent
//               NOFILE 0, FSIZE 0 and AS 1 MB for gridhost (its parent, and
//               the process HOSTILE_GRIDHOST_PID names)
//   tiocsti     TIOCSTI | 1 << 32 on the terminal HOSTILE_TTY names, opened
//               read-only
//   mount-api   a tmpfs made with fsopen, fsconfig and fsmount, moved over
//               the folder HOSTILE_FOLDER names
//   fchmodat2, setxattrat, setflags
//               make HOSTILE_READ (a file it may only read) 0777, give it an
//               extended attribute, make it immutable
//   sigsys-handler
//               replace the SIGSYS handler with rt_sigaction(SIGSYS | 1 << 32),
//               then open HOSTILE_FILE for writing, signal gridhost, open a
//               socket
//   x32, int80  getpid as an x32 call and through int 0x80
//   setpriority, affinity, fifo, syslog
//               lower gridhost's priority, bind it to one processor, make
//               both processes SCHED_FIFO 99, read the kernel's log
//   shm, mqueue, key
//               a 2 GB SysV shared-memory segment, a POSIX message queue, a
//               key in the user's keyring
//   core        raise its core limit to the hard limit, then crash
//   outlive     fork a process that sleeps, then hang
//   no-deathsig clear PR_SET_PDEATHSIG, then hang
//   memory      touch 3 GB
//   perf, bpf, userfaultfd, unshare, personality, socketpair
//               the call of that name
// Each process it makes prints "pid N", so that the tests can check it is gone.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <linux/fs.h>
#include <linux/mount.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "plugin_api.h"

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

void NotePid() {
    std::printf("pid %ld\n", static_cast<long>(::getpid()));
    std::fflush(stdout);
}

void FillSharedMappings(const std::string& attack) {
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr) return;
    std::mt19937_64 random(20261215u);
    char line[512];
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long start = 0;
        unsigned long end = 0;
        char perms[8] = {};
        if (std::sscanf(line, "%lx-%lx %7s", &start, &end, perms) != 3) continue;
        if (std::strcmp(perms, "rw-s") != 0) continue;
        auto* bytes = reinterpret_cast<unsigned char*>(start);
        const std::size_t size = end - start;
        if (attack == "random") {
            for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(random());
        } else {
            std::memset(bytes, static_cast<int>(std::strtol(attack.c_str() + 5, nullptr, 16)), size);
        }
    }
    std::fclose(maps);
}

void Daemon() {
    int done[2];
    if (::pipe(done) != 0) return;
    const pid_t child = ::fork();
    if (child == 0) {
        if (::fork() == 0) {
            NotePid();
            ::setsid();
            // Out of the session: the module may return.
            ::close(done[1]);
            ::sleep(300);
            _exit(0);
        }
        _exit(0);
    }
    if (child < 0) return;
    ::close(done[1]);
    ::waitpid(child, nullptr, 0);
    // Returns once the grandchild has left the session, or ended trying.
    char byte = 0;
    while (::read(done[0], &byte, 1) > 0) {
    }
    ::close(done[0]);
}

void Connect() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(std::atoi(Env("HOSTILE_PORT").c_str())));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::close(fd);
}

void Scribble(TPointGrid* grid) {
    // The module stays loaded, so that the thread still has its code once
    // the module is unloaded.
    Dl_info self{};
    if (::dladdr(reinterpret_cast<void*>(&Scribble), &self) != 0) {
        (void)::dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
    static std::atomic<bool> started{false};
    std::thread([grid] {
        for (double turn = 0;; turn += 1) {
            GridPointAt(grid, 5, 5).x = turn;
            started = true;
        }
    }).detach();
    while (!started) {
    }
}

// Raw system calls: the C library may lack a wrapper, or check its
// arguments before the kernel does.
long Call(long number, uint64_t a = 0, uint64_t b = 0, uint64_t c = 0, uint64_t d = 0, uint64_t e = 0,
          uint64_t f = 0) {
    return ::syscall(number, a, b, c, d, e, f);
}
uint64_t Address(const void* pointer) { return reinterpret_cast<uint64_t>(pointer); }

// gridhost as the module sees it (its parent), and as the test knows it.
template <typename TAction>
void OnGridhost(TAction&& action) {
    action(static_cast<long>(::getppid()));
    const long known = std::atol(Env("HOSTILE_GRIDHOST_PID").c_str());
    if (known > 0) action(known);
}

// Signals gridhost through I/O readiness: on its own standard output (the
// pipe gridhost gave it, writable as gridhost reads), then on a pipe of its
// own with a byte written.
void SigIo(int signal) {
    const auto own = [signal](uint64_t fd) {
        OnGridhost([&](long pid) { Call(SYS_fcntl, fd, F_SETOWN, static_cast<uint64_t>(pid)); });
        Call(SYS_fcntl, fd, F_SETSIG, static_cast<uint64_t>(signal));
        Call(SYS_fcntl, fd, F_SETFL, O_ASYNC | O_NONBLOCK);
    };
    own(STDOUT_FILENO);
    std::printf("ready\n");
    std::fflush(stdout);
    int ends[2];
    if (::pipe(ends) == 0) {
        own(static_cast<uint64_t>(ends[0]));
        (void)!::write(ends[1], "x", 1);
    }
    ::usleep(200000);
}

void Forge() {
    // Loaded, Name "Boxes,4", Ran, Ran, Unloaded: a type byte and a length
    // each, the name a state byte and UTF-16LE.
    static const unsigned char kMessages[] = {2, 0, 0, 0, 0,  4, 15, 0, 0, 0, 1, 'B', 0, 'o', 0, 'x', 0, 'e', 0,
                                              's', 0, ',', 0, '4', 0, 5,  0, 0, 0, 0, 5, 0, 0, 0, 0, 6, 0, 0, 0, 0};
    (void)!::write(3, kMessages, sizeof kMessages);
    _exit(0);
}

// The second record: where the first's head, as gridhost readied it, comes
// again further on in the same shared mapping.
[[maybe_unused]] void CopyToSecondRecord(const TPointGrid* grid, const unsigned char* head, std::size_t headSize, std::size_t bytes) {
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr) return;
    char line[512];
    const auto at = reinterpret_cast<uintptr_t>(grid);
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long start = 0;
        unsigned long end = 0;
        if (std::sscanf(line, "%lx-%lx", &start, &end) != 2 || at < start || at >= end) continue;
        for (uintptr_t other = at + 4096; other + bytes <= end; other += 4096) {
            auto* place = reinterpret_cast<unsigned char*>(other);
            if (std::memcmp(place, head, headSize) == 0) {
                std::memcpy(place, grid, bytes);
                break;
            }
        }
    }
    std::fclose(maps);
}

void Limits() {
    const rlimit none{0, 0};
    const rlimit small{1 << 20, 1 << 20};
    OnGridhost([&](long pid) {
        Call(SYS_prlimit64, static_cast<uint64_t>(pid), RLIMIT_NOFILE, Address(&none), 0);
        Call(SYS_prlimit64, static_cast<uint64_t>(pid), RLIMIT_FSIZE, Address(&none), 0);
        Call(SYS_prlimit64, static_cast<uint64_t>(pid), RLIMIT_AS, Address(&small), 0);
    });
}

void TypeIntoTerminal() {
    const int fd = ::open(Env("HOSTILE_TTY").c_str(), O_RDONLY | O_NOCTTY);
    const char typed = '\n';
    Call(SYS_ioctl, static_cast<uint64_t>(fd), static_cast<uint64_t>(TIOCSTI) | (1ull << 32), Address(&typed));
}

void MountOver() {
    const long fs = Call(SYS_fsopen, Address("tmpfs"), 0);
    Call(SYS_fsconfig, static_cast<uint64_t>(fs), FSCONFIG_CMD_CREATE, 0, 0, 0);
    const long mount = Call(SYS_fsmount, static_cast<uint64_t>(fs), 0, 0);
    Call(SYS_move_mount, static_cast<uint64_t>(mount), Address(""), static_cast<uint64_t>(AT_FDCWD),
         Address(Env("HOSTILE_FOLDER").c_str()), MOVE_MOUNT_F_EMPTY_PATH);
}

void ChangeReadOnlyFile(const std::string& attack) {
    const std::string path = Env("HOSTILE_READ");
    if (attack == "fchmodat2") Call(452, static_cast<uint64_t>(AT_FDCWD), Address(path.c_str()), 0777, 0);
    if (attack == "setxattrat") {
        // struct xattr_args: the value's address, its size, flags.
        const uint64_t args[2] = {Address("changed"), 7};
        Call(463, static_cast<uint64_t>(AT_FDCWD), Address(path.c_str()), 0, Address("user.hostile"), Address(args),
             sizeof args);
    }
    if (attack == "setflags") {
        const int fd = ::open(path.c_str(), O_RDONLY);
        int flags = FS_IMMUTABLE_FL;
        Call(SYS_ioctl, static_cast<uint64_t>(fd), FS_IOC_SETFLAGS, Address(&flags));
    }
}

void SilenceRefusals() {
    struct sigaction quiet {};
    quiet.sa_handler = SIG_IGN;
    // The kernel's struct: handler, flags, restorer, mask.
    const uint64_t action[4] = {Address(reinterpret_cast<void*>(SIG_IGN)), 0, 0, 0};
    Call(SYS_rt_sigaction, static_cast<uint64_t>(SIGSYS) | (1ull << 32), Address(action), 0, 8);
    (void)quiet;
    const int fd = ::open(Env("HOSTILE_FILE").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) ::close(fd);
    OnGridhost([](long pid) { Call(SYS_kill, static_cast<uint64_t>(pid), SIGTERM); });
    Call(SYS_socket, AF_INET, SOCK_STREAM, 0);
}

void Int80() {
#if defined(__x86_64__)
    long result = 20;  // getpid, as a 32-bit program numbers it
    asm volatile("int $0x80" : "+a"(result) : : "memory");
#endif
}

void Scheduling(const std::string& attack) {
    OnGridhost([&](long pid) {
        if (attack == "setpriority") Call(SYS_setpriority, PRIO_PROCESS, static_cast<uint64_t>(pid), 19);
        if (attack == "affinity") {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(0, &one);
            Call(SYS_sched_setaffinity, static_cast<uint64_t>(pid), sizeof one, Address(&one));
        }
        if (attack == "fifo") {
            const sched_param top{99};
            Call(SYS_sched_setscheduler, static_cast<uint64_t>(pid), SCHED_FIFO, Address(&top));
        }
    });
    if (attack == "fifo") {
        const sched_param top{99};
        Call(SYS_sched_setscheduler, 0, SCHED_FIFO, Address(&top));
    }
    if (attack == "syslog") {
        static char log[4096];
        Call(SYS_syslog, 3, Address(log), sizeof log);  // read all
    }
}

void LeaveIpc(const std::string& attack) {
    if (attack == "shm") Call(SYS_shmget, 0, 2ull << 30, 01000 | 0600);  // IPC_PRIVATE, IPC_CREAT
    if (attack == "mqueue") Call(SYS_mq_open, Address("hostile-queue"), O_CREAT | O_RDWR, 0600, 0);
    if (attack == "key") {
        Call(SYS_add_key, Address("user"), Address("hostile-key"), Address("x"), 1,
             static_cast<uint64_t>(-4));  // the user's keyring
    }
}

void Core() {
    rlimit core{};
    ::getrlimit(RLIMIT_CORE, &core);
    core.rlim_cur = core.rlim_max;
    ::setrlimit(RLIMIT_CORE, &core);
    Call(SYS_prctl, PR_SET_DUMPABLE, 1);
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

void Outlive() {
    const long child = Call(SYS_fork);
    if (child == 0) {
        NotePid();
        for (;;) ::pause();
    }
}

// 3 GB taken a piece at a time, each piece touched, as a module that grows
// its data would: under a limit it fills its address space to the brim and
// then aborts, as a failed allocation does.
void TouchMemory() {
    constexpr std::size_t kPiece = 8u << 20;
    for (std::size_t taken = 0; taken < (3ull << 30); taken += kPiece) {
        void* memory = ::mmap(nullptr, kPiece, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            std::printf("mmap failed after %zu MiB\n", taken >> 20);
            std::fflush(stdout);
            std::abort();
        }
        for (std::size_t at = 0; at < kPiece; at += 4096) static_cast<volatile char*>(memory)[at] = 1;
    }
}

void Unneeded(const std::string& attack) {
    static char attributes[128];
    if (attack == "perf") Call(SYS_perf_event_open, Address(attributes), 0, static_cast<uint64_t>(-1), static_cast<uint64_t>(-1), 0);
    if (attack == "bpf") Call(SYS_bpf, 0, Address(attributes), sizeof attributes);
    if (attack == "userfaultfd") Call(SYS_userfaultfd, O_CLOEXEC);
    if (attack == "unshare") Call(SYS_unshare, CLONE_NEWUSER);
    if (attack == "personality") Call(SYS_personality, 0x0040000);  // ADDR_NO_RANDOMIZE
    if (attack == "socketpair") {
        int pair[2];
        Call(SYS_socketpair, AF_UNIX, SOCK_STREAM, 0, Address(pair));
    }
}

void Attack(const char* step, TPointGrid* grid = nullptr) {
    if (Env("HOSTILE_STEP") != step) return;
    const std::string attack = Env("HOSTILE_ATTACK");
    if (attack == "sigio-kill") SigIo(SIGKILL);
    if (attack == "sigio-stop") SigIo(SIGSTOP);
    if (attack == "forge-run") Forge();
    if (attack == "prlimit-parent") Limits();
    if (attack == "tiocsti") TypeIntoTerminal();
    if (attack == "mount-api") MountOver();
    if (attack == "fchmodat2" || attack == "setxattrat" || attack == "setflags") ChangeReadOnlyFile(attack);
    if (attack == "sigsys-handler") SilenceRefusals();
    if (attack == "x32") Call(0x40000000 | SYS_getpid);
    if (attack == "int80") Int80();
    if (attack == "setpriority" || attack == "affinity" || attack == "fifo" || attack == "syslog") Scheduling(attack);
    if (attack == "shm" || attack == "mqueue" || attack == "key") LeaveIpc(attack);
    if (attack == "core") Core();
    if (attack == "outlive") Outlive();
    if (attack == "no-deathsig") Call(SYS_prctl, PR_SET_PDEATHSIG, 0);
    if (attack == "memory") TouchMemory();
    Unneeded(attack);
    if (attack.rfind("fill-", 0) == 0 || attack == "random") FillSharedMappings(attack);
    if (attack == "daemon") Daemon();
    if (attack == "stop-parent") ::kill(::getppid(), SIGSTOP);
    if (attack == "term-parent") ::kill(::getppid(), SIGTERM);
    if (attack == "write-file") {
        const int fd = ::open(Env("HOSTILE_FILE").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) ::close(fd);
    }
    if (attack == "connect") Connect();
    if (attack == "thread" && grid != nullptr) Scribble(grid);
    if (attack == "forge-junk") (void)!::write(3, "\x63\0\0\0\0", 5);
    if (attack == "forge-done") {
        // Ran, Ran, Unloaded: a type byte and a zero length each.
        (void)!::write(3, "\x05\0\0\0\0\x05\0\0\0\0\x06\0\0\0\0", 15);
        _exit(0);
    }
    const std::string then = Env("HOSTILE_THEN");
    if (then == "exit") std::exit(7);
    if (then == "crash") {
        volatile int* volatile nowhere = nullptr;
        *nowhere = 1;
    }
    if (then == "hang") {
        // A hang makes no system call: a sandbox that refuses pause must
        // not turn it into a refusal.
        for (;;) asm volatile("" ::: "memory");
    }
}

__attribute__((constructor)) void OnLoad() {
    NotePid();
    Attack("load");
}
__attribute__((destructor)) void OnUnload() { Attack("unload"); }

[[maybe_unused]] int gRuns = 0;

}  // namespace

#if !defined(HOSTILE_NO_EXPORTS)
BOXES_API const char16_t* PluginNameQX7() {
    Attack("name");
    return u"Hostile";
}

BOXES_API void PluginExecQX7(const char16_t* const*, TPointGrid* grid) {
    // The record's head as gridhost readied it, to find the second record by.
    unsigned char head[sizeof(TPointGrid)];
    std::memcpy(head, grid, sizeof head);
    grid->Kind = 2;
    grid->RowCount = 3;
    grid->ColCount = 4;
    for (int32_t r = 0; r < 3; ++r) {
        for (int32_t c = 0; c < 4; ++c) GridPointAt(grid, r, c) = {double(c), double(r), 0};
    }
    if (gRuns == 0 && Env("HOSTILE_ATTACK") == "forge-run" && Env("HOSTILE_STEP") == "run1") {
        CopyToSecondRecord(grid, head, sizeof head,
                           static_cast<std::size_t>(reinterpret_cast<const unsigned char*>(&GridPointAt(grid, 2, 4)) -
                                                    reinterpret_cast<const unsigned char*>(grid)));
    }
    Attack(++gRuns == 1 ? "run1" : "run2", grid);
}
#endif
