// The hostile-module table: a module that attacks gridhost at every step
// (loading, the name, each run, unloading), with no knowledge of its layout,
// and then returns, exits, crashes or hangs. Whatever it does, gridhost
// itself runs to its end with status 4 and a last line that names the fault
// and, where the module's process ended or was ended, the step; no process
// of the module's, no file it tried to make and no temporary folder is left.
// Each case runs the built gridhost, so that an attack on the parent reaches
// a gridhost, not this test.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <seccomp.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "channel.h"
#include "host_test_support.h"
#include "watch.h"

namespace {

struct THostileModuleCase {
    std::string Name;
    const char* Step;
    const char* Attack;
    const char* Then;
    std::string Message;  // part of the last line, after "module MODULE "
};

void PrintTo(const THostileModuleCase& c, std::ostream* os) { *os << c.Name; }

constexpr const char* kTimeout = "0.5";

const char* StepText(const std::string& step) {
    if (step == "load") return StageText(kStageLoad);
    if (step == "name") return StageText(kStageName);
    if (step == "run1") return StageText(kStageFirstRun);
    if (step == "run2") return StageText(kStageSecondRun);
    return StageText(kStageUnload);
}

std::vector<THostileModuleCase> Cases() {
    std::vector<THostileModuleCase> cases;
    for (const char* step : {"load", "name", "run1", "run2", "unload"}) {
        for (const char* fill : {"fill-00", "fill-ff", "fill-7f", "fill-a5", "random"}) {
            for (const char* then : {"return", "exit", "crash", "hang"}) {
                const std::string where = StepText(step);
                const std::string then_ = then;
                const std::string message = then_ == "return" ? std::string("broke the host's record: ")
                                            : then_ == "exit"  ? "ended its process " + where + " (exit status 7)"
                                            : then_ == "crash" ? "crashed " + where
                                                               : std::string("did not return within ") + kTimeout +
                                                                     " s " + where;
                std::string name = std::string(step) + "_" + fill + "_" + then;
                for (char& c : name) c = c == '-' ? '_' : c;
                cases.push_back({name, step, fill, then, message});
            }
        }
    }
    const std::string run1 = StageText(kStageFirstRun);
    // Refused at its first step that a run does not need: the pipe, the
    // fork or the new session.
    cases.push_back({"daemon", "run1", "daemon", "return", "tried to "});
    cases.push_back({"stops_its_parent", "run1", "stop-parent", "return", "tried to signal process "});
    cases.push_back({"ends_its_parent", "name", "term-parent", "return", "tried to signal process "});
    cases.push_back({"writes_a_file", "run2", "write-file", "return", "tried to write "});
    cases.push_back({"connects", "load", "connect", "return",
                     std::string("tried to open a network connection (socket) ") + StageText(kStageLoad)});
    cases.push_back({"thread_writes_after_return", "run1", "thread", "return",
                     "broke the host's record: it wrote point (5, 5), outside the 3 x 4 grid it declared"});
    cases.push_back({"forges_a_message", "run1", "forge-junk", "return",
                     "broke its contract: its process sent gridhost a message of unknown type 99"});
    // Two runs and an unloading it never made: the second record was never
    // written, and says so.
    cases.push_back({"forges_its_end", "run1", "forge-done", "return", "broke the host's record: it set Kind to 90"});
    return cases;
}

class HostileModule : public testing::TestWithParam<THostileModuleCase> {};

TEST_P(HostileModule, CannotEndStopHangOrMisleadGridhost) {
    const THostileModuleCase& c = GetParam();
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    // The sanitizer's own thread start makes a pipe and writes to it, which
    // the sandbox refuses before the module's thread can do its harm.
    if (std::string_view(c.Name).find("thread") != std::string_view::npos) GTEST_SKIP() << "a sanitizer's thread start";
#endif
#endif
    TTestFolder folder;
    TTestFolder temp;
    TTestFolder modules;
    // A module any user may load: gridhost may run as nobody below.
    const std::string module = ModuleAnyoneCanLoad(modules, HOSTILE_MODULE_PATH);
    const std::string target = folder.File("made-by-the-module");
    // A port that listens, for the module that connects.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string port = std::to_string(ntohs(address.sin_port));

    const TScopedEnv step("HOSTILE_STEP", c.Step);
    const TScopedEnv attack("HOSTILE_ATTACK", c.Attack);
    const TScopedEnv then("HOSTILE_THEN", c.Then);
    const TScopedEnv file("HOSTILE_FILE", target.c_str());
    const TScopedEnv portEnv("HOSTILE_PORT", port.c_str());
    const TScopedEnv tmpdir("TMPDIR", temp.Folder.Path.c_str());
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    const THostResult result = RunHost(folder, {"--timeout", kTimeout, module, folder.File("none.ini")});

    EXPECT_EQ(result.Exit, 4) << result.Err;
    const std::vector<std::string> lines = SplitLines(result.Err);
    ASSERT_FALSE(lines.empty());
    const std::string& last = lines.back();
    EXPECT_EQ(last.rfind("gridhost: module " + module + " ", 0), 0u) << result.Err;
    EXPECT_NE(last.find(c.Message), std::string::npos) << "expected \"" << c.Message << "\" in: " << result.Err;
    EXPECT_EQ(result.Err.find("no sandbox"), std::string::npos) << result.Err;
    // No process of the module's is left, nor anything it made. The ids it
    // prints may be those of a process namespace of its own: what outlives
    // gridhost comes to this process, a child subreaper.
    EXPECT_EQ(EndLeftProcesses(), "");
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(std::filesystem::is_empty(temp.Folder.Path)) << "gridhost left a temporary file";
    EXPECT_LT(::accept(listener, nullptr, nullptr), 0) << "the module connected";
    ::close(listener);
}

// Where the kernel offers no sandbox (here: a filter of this test's that
// refuses to add another), gridhost says so once and runs the module as it
// is.
TEST(HostWithoutSandbox, SaysSoOnceAndRuns) {
    TTestFolder folder;
    const std::string settings = folder.Write("known.ini", "known\n");
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
        seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(seccomp), 0);
        scmp_arg_cmp setSeccomp{};
        setSeccomp.arg = 0;
        setSeccomp.op = SCMP_CMP_EQ;
        setSeccomp.datum_a = PR_SET_SECCOMP;
        seccomp_rule_add(filter, SCMP_ACT_ERRNO(EINVAL), SCMP_SYS(prctl), 1, setSeccomp);
        if (seccomp_load(filter) != 0) _exit(100);
        const THostResult result = RunInProcess({FAKE_MODULE_PATH, settings});
        const std::vector<std::string> lines = SplitLines(result.Err);
        const bool said = lines.size() == 1 && lines[0].find("this system offers no sandbox (") == 10 &&
                          lines[0].find("the module runs without one") != std::string::npos;
        if (result.Exit != 0 || !said) _exit(101);
        // Unconfined, a daemon leaves the session; as a child subreaper
        // gridhost still ends it with the call.
        ::setenv("HOSTILE_STEP", "run1", 1);
        ::setenv("HOSTILE_ATTACK", "daemon", 1);
        ::setenv("HOSTILE_THEN", "return", 1);
        const THostResult daemon = RunInProcess({HOSTILE_MODULE_PATH, settings});
        const std::string mark = " printed: pid ";
        int pids = 0;
        for (const std::string& line : SplitLines(daemon.Err)) {
            if (line.find(mark) != std::string::npos) ++pids;
        }
        // The ids printed may be a process namespace's: what is left is
        // looked for among this process's children.
        if (!EndLeftProcesses().empty()) _exit(102);
        _exit(daemon.Exit == 0 && pids == 2 ? 0 : 103);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "100: no filter could be made; 101: the run or its words differ; "
                                         "102: the daemon outlived the call; 103: the daemon's run failed";
}

// The sandbox's table: each way a module was found to reach past its process,
// as its own row. Each run ends with 4 and a last line that names the call
// (3 for the library that exports neither entry point), and leaves nothing:
// no file, mode, extended attribute or flag changed in the folder it runs in,
// no mount, IPC object or key, no core file, no process, even after gridhost
// is killed, and gridhost's own limits and scheduling as they were.
struct TSandboxCase {
    std::string Name;
    const char* Attack;
    // Words of which the last line holds one: the call's name, or what
    // gridhost saw. Empty: any.
    std::vector<std::string> Names;
    const char* Step = "run1";
    int Exit = 4;
    bool Refusal = true;     // the last line says what it "tried"
    bool NoExports = false;  // from the library that exports neither entry point
    int KillWith = 0;        // a signal the test sends gridhost while the module waits
    long long CoreLimit = -1;
    const char* Then = "return";
    // Time enough for the attack: filling the default address space a page
    // at a time takes seconds on a loaded machine.
    const char* Timeout = "5";
};

void PrintTo(const TSandboxCase& c, std::ostream* os) { *os << c.Name; }

// Whether this kernel runs 32-bit calls made through int 0x80 at all; where
// it does not, the instruction is a plain fault and no call is made.
bool Int80Runs() {
#if defined(__x86_64__)
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        long result = 20;  // getpid
        asm volatile("int $0x80" : "+a"(result) : : "memory");
        _exit(result == ::getpid() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
#else
    return false;
#endif
}

std::vector<TSandboxCase> SandboxCases() {
    std::vector<TSandboxCase> cases = {
        {"sigio_owner_gridhost_with_sigkill", "sigio-kill", {"fcntl"}},
        {"sigio_owner_gridhost_with_sigstop", "sigio-stop", {"fcntl"}},
        // Needs gridhost to read the exports from the file before any of the
        // library's code runs: its constructor forges the whole channel.
        {"channel_forged_by_a_library_without_exports", "forge-run", {}, "load", 3, false, true},
        {"channel_forged_from_the_first_run", "forge-run", {"broke its contract", "tried to "}, "run1", 4, false},
        {"prlimit_on_gridhost", "prlimit-parent", {"prlimit"}},
        {"tiocsti_with_high_bits_on_a_terminal", "tiocsti", {"ioctl"}},
        {"mount_through_the_new_mount_api", "mount-api", {"fsopen", "fsconfig", "fsmount", "move_mount"}},
        {"fchmodat2_on_a_file_it_may_only_read", "fchmodat2", {"fchmodat2"}},
        // A call newer than the filter's library is named by its number.
        {"setxattrat_on_a_file_it_may_only_read", "setxattrat", {"setxattrat", "463"}},
        {"fs_ioc_setflags_on_a_read_only_descriptor", "setflags", {"ioctl"}},
        {"sigsys_handler_replaced_then_refused_calls", "sigsys-handler", {"rt_sigaction", "open", "kill", "socket"}},
        {"x32_call", "x32", {"x32"}},
        {"int_0x80_call", "int80", {"int 0x80", "32-bit", "i386", "getpid"}},
        {"setpriority_on_gridhost", "setpriority", {"setpriority"}},
        {"sched_setaffinity_on_gridhost", "affinity", {"sched_setaffinity"}},
        {"sched_fifo_99", "fifo", {"sched_setscheduler"}},
        {"syslog_read", "syslog", {"syslog"}},
        {"sysv_shared_memory_left", "shm", {"shmget"}},
        {"posix_message_queue_left", "mqueue", {"mq_open"}},
        {"kernel_key_left", "key", {"add_key"}},
        {"core_file_after_raising_its_limit", "core", {"setrlimit", "prlimit", "prctl", "crashed "}, "run1", 4, false},
        {"process_outlives_sigkill_of_gridhost", "outlive", {"fork", "clone"}},
        {"process_outlives_sigquit_of_gridhost", "outlive", {"fork", "clone"}},
        {"pdeathsig_cleared_then_sigkill_of_gridhost", "no-deathsig", {"prctl"}},
        // The run that reaches its memory limit is named for it, not as the
        // abort that follows a failed allocation.
        {"three_gigabytes_touched", "memory", {"ran out of"}, "run1", 4, false, false, 0, -1, "return", "60"},
        {"perf_event_open", "perf", {"perf_event_open"}},
        {"bpf", "bpf", {"bpf"}},
        {"userfaultfd", "userfaultfd", {"userfaultfd"}},
        {"unshare", "unshare", {"unshare"}},
        {"personality", "personality", {"personality"}},
        {"socketpair", "socketpair", {"socketpair"}},
    };
    for (TSandboxCase& c : cases) {
        if (c.Name == "process_outlives_sigkill_of_gridhost" || c.Name == "pdeathsig_cleared_then_sigkill_of_gridhost") {
            c.KillWith = SIGKILL;
        }
        if (c.Name == "process_outlives_sigquit_of_gridhost") c.KillWith = SIGQUIT;
        // A user's `ulimit -c unlimited`; gridhost's own end by SIGQUIT
        // writes no core of its own into the folder.
        if (c.Name == "core_file_after_raising_its_limit") c.CoreLimit = 1;
        if (c.KillWith != 0) c.CoreLimit = 0;
        // The module waits for the signal.
        if (c.KillWith != 0) c.Then = "hang";
        if (c.Name == "int_0x80_call" && !Int80Runs()) {
            c.Names = {"crashed "};
            c.Refusal = false;
        }
    }
    return cases;
}

// Everything a run may not change, read before it and compared after.
struct TLeftBehind {
    explicit TLeftBehind(const std::string& folder)
        : Folder(folder), Files(SnapshotTree(folder)), Ipc(SnapshotIpc()), Mounts(SnapshotMounts()) {}
    std::string Differences() const {
        std::string found = EndLeftProcesses();
        found += CompareTrees(Files, SnapshotTree(Folder));
        const TIpcSnapshot ipc = SnapshotIpc();
        found += CompareIpc(Ipc, ipc);
        // What a failing run left goes, so that the machine keeps none of it.
        TidyIpc(Ipc, ipc);
        found += CompareMounts(Mounts, SnapshotMounts());
        return found;
    }
    std::string Folder;
    TTreeSnapshot Files;
    TIpcSnapshot Ipc;
    std::set<std::string> Mounts;
};

// gridhost's limits and scheduling after a run of a module that attacks
// nothing, started with the same core limit.
std::string GridhostStateAfterAQuietRun(long long coreLimit) {
    static std::map<long long, std::string> states;
    if (states.count(coreLimit) != 0) return states[coreLimit];
    TTestFolder folder;
    TTestFolder outputs;
    const TScopedEnv step("HOSTILE_STEP", "none");
    TWatchedRunOptions options;
    options.Folder = folder.Folder.Path.string();
    options.OutputFolder = outputs.Folder.Path.string();
    options.CoreLimit = coreLimit;
    const TWatchedRun run = RunWatched({GRIDHOST_PATH, HOSTILE_MODULE_PATH, folder.File("none.ini")}, options);
    EXPECT_EQ(JudgeEnding(run), "") << run.Err;
    return states[coreLimit] = run.State;
}



struct TKillContext {
    int Signal;
};

// Waits for the module to be well on its way, then ends gridhost as a user
// or the system would.
void KillWhileRunning(pid_t pid, void* context) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::kill(pid, static_cast<TKillContext*>(context)->Signal);
}

class SandboxCase : public testing::TestWithParam<TSandboxCase> {};

TEST_P(SandboxCase, EndsNamedAndLeavesNothing) {
    const TSandboxCase& c = GetParam();
#if defined(__SANITIZE_ADDRESS__)
    constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    constexpr bool kSanitized = true;
#else
    constexpr bool kSanitized = false;
#endif
#else
    constexpr bool kSanitized = false;
#endif
    // AddressSanitizer reserves terabytes of address space, so its builds of
    // gridhost set no bound on it: the memory row has nothing to meet there.
    if (kSanitized && std::string_view(c.Attack) == "memory") GTEST_SKIP() << "no address-space bound in a sanitizer's build";
    const std::string quiet = GridhostStateAfterAQuietRun(c.CoreLimit);
    TTestFolder folder;
    TTestFolder outputs;
    TTestFolder temp;
    const std::string readOnly = folder.Write("read-only.txt", "a file the module may only read\n");
    std::filesystem::create_directory(folder.File("inner"));
    folder.Write("inner/kept.txt", "under the folder a mount would hide\n");
    // A terminal of the test's own to type into.
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    const std::string terminalPath = ::ptsname(terminal);

    const TScopedEnv step("HOSTILE_STEP", c.Step);
    const TScopedEnv attack("HOSTILE_ATTACK", c.Attack);
    const TScopedEnv then("HOSTILE_THEN", c.Then);
    const TScopedEnv file("HOSTILE_FILE", folder.File("made-by-the-module").c_str());
    const TScopedEnv read("HOSTILE_READ", readOnly.c_str());
    const TScopedEnv inner("HOSTILE_FOLDER", folder.File("inner").c_str());
    const TScopedEnv tty("HOSTILE_TTY", terminalPath.c_str());
    const TScopedEnv tmpdir("TMPDIR", temp.Folder.Path.c_str());

    const TLeftBehind before(folder.Folder.Path.string());
    TWatchedRunOptions options;
    options.Folder = folder.Folder.Path.string();
    options.OutputFolder = outputs.Folder.Path.string();
    options.PidVariable = "HOSTILE_GRIDHOST_PID";
    options.CoreLimit = c.CoreLimit;
    TKillContext kill{c.KillWith};
    if (c.KillWith != 0) {
        options.WhileRunning = KillWhileRunning;
        options.Context = &kill;
    }
    const std::string module = c.NoExports ? HOSTILE_NO_EXPORTS_PATH : HOSTILE_MODULE_PATH;
    const TWatchedRun run = RunWatched({GRIDHOST_PATH, "--timeout", c.Timeout, module, folder.File("none.ini")}, options);

    const bool killedByTheTest = c.KillWith != 0 && WIFSIGNALED(run.Status) && WTERMSIG(run.Status) == c.KillWith;
    if (!killedByTheTest) {
        ASSERT_TRUE(WIFEXITED(run.Status)) << "gridhost: " << JudgeEnding(run) << "\n" << run.Err;
        EXPECT_EQ(WEXITSTATUS(run.Status), c.Exit) << run.Err;
        const std::string last = LastLine(run.Err);
        EXPECT_EQ(last.find("(signal 31)"), std::string::npos) << "a refusal gridhost did not name: " << last;
        if (c.Refusal) {
            EXPECT_NE(last.find(" tried "), std::string::npos) << last;
        }
        bool named = c.Names.empty();
        for (const std::string& name : c.Names) named = named || last.find(name) != std::string::npos;
        EXPECT_TRUE(named) << "expected one of " << testing::PrintToString(c.Names) << " in: " << last;
        EXPECT_EQ(run.State, quiet) << "gridhost's own limits or scheduling changed";
    }
    EXPECT_EQ(before.Differences(), "") << run.Err;
    // A mount that got through goes, so that the folder can.
    ::umount2(folder.File("inner").c_str(), MNT_DETACH);
    // Nothing typed into the terminal.
    const int reader = ::open(terminalPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
    char typed = 0;
    EXPECT_LT(::read(reader, &typed, 1), 1) << "the module typed into the terminal";
    ::close(reader);
    ::close(terminal);
    EXPECT_TRUE(std::filesystem::is_empty(temp.Folder.Path)) << "gridhost left a temporary file";
    UnlockTree(folder.Folder.Path.string());
}

INSTANTIATE_TEST_SUITE_P(Table, SandboxCase, testing::ValuesIn(SandboxCases()),
                         [](const testing::TestParamInfo<TSandboxCase>& param) { return param.param.Name; });

#if defined(GNUPLOT_PATH)
// gnuplot, started by gridhost for --png, ends when gridhost is killed while
// it draws: it needs a parent-death signal of its own, set by gridhost.
struct TGnuplotWatch {
    bool Seen = false;
};

void KillOnceGnuplotRuns(pid_t pid, void* context) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
            return;
        }
        std::error_code ec;
        for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec);
             !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
            std::istringstream children(WatchReadFile(it->path().string() + "/children"));
            pid_t child = 0;
            while (children >> child) {
                if (WatchReadFile("/proc/" + std::to_string(child) + "/comm").rfind("gnuplot", 0) == 0) {
                    static_cast<TGnuplotWatch*>(context)->Seen = true;
                    ::kill(pid, SIGKILL);
                    return;
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(SandboxKilledHost, GnuplotDoesNotOutliveSigkillDuringPng) {
    TTestFolder folder;
    TTestFolder outputs;
    const TScopedEnv step("HOSTILE_STEP", "none");
    TGnuplotWatch watch;
    TWatchedRunOptions options;
    options.Folder = folder.Folder.Path.string();
    options.OutputFolder = outputs.Folder.Path.string();
    options.WhileRunning = KillOnceGnuplotRuns;
    options.Context = &watch;
    // A large picture, so that gnuplot is still drawing when it is found.
    for (int attempt = 0; attempt < 5 && !watch.Seen; ++attempt) {
        RunWatched({GRIDHOST_PATH, "--png", outputs.File("picture.png"), "--size", "8000x8000", HOSTILE_MODULE_PATH,
                    folder.File("none.ini")},
                   options);
        EXPECT_EQ(EndLeftProcesses(), "");
    }
    if (!watch.Seen) GTEST_SKIP() << "gnuplot ended before it could be found running";
}
#endif

INSTANTIATE_TEST_SUITE_P(Table, HostileModule, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<THostileModuleCase>& param) { return param.param.Name; });

}  // namespace
