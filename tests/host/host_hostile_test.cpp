// The hostile-module table: a module that attacks gridhost at every step
// (loading, the name, each run, unloading), with no knowledge of its layout,
// and then returns, exits, crashes or hangs. Whatever it does, gridhost
// itself runs to its end with status 4 and a last line that names the fault
// and, where the module's process ended or was ended, the step; no process
// of the module's, no file it tried to make and no temporary folder is left.
// Each case runs the built gridhost, so that an attack on the parent reaches
// a gridhost, not this test.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "channel.h"
#include "host_test_support.h"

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
    cases.push_back({"daemon", "run1", "daemon", "return", "tried to leave its process group (setsid) " + run1});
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
    const THostResult result = RunHost(folder, {"--timeout", kTimeout, module, folder.File("none.ini")});

    EXPECT_EQ(result.Exit, 4) << result.Err;
    const std::vector<std::string> lines = SplitLines(result.Err);
    ASSERT_FALSE(lines.empty());
    const std::string& last = lines.back();
    EXPECT_EQ(last.rfind("gridhost: module " + module + " ", 0), 0u) << result.Err;
    EXPECT_NE(last.find(c.Message), std::string::npos) << "expected \"" << c.Message << "\" in: " << result.Err;
    EXPECT_EQ(result.Err.find("no sandbox"), std::string::npos) << result.Err;
    // No process of the module's is left, nor anything it made.
    const std::string mark = " printed: pid ";
    for (const std::string& line : lines) {
        const std::size_t at = line.find(mark);
        if (at == std::string::npos) continue;
        const long pid = std::atol(line.c_str() + at + mark.size());
        EXPECT_TRUE(Ended(pid)) << pid;
    }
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
            const std::size_t at = line.find(mark);
            if (at == std::string::npos) continue;
            ++pids;
            if (!Ended(std::atol(line.c_str() + at + mark.size()))) _exit(102);
        }
        _exit(daemon.Exit == 0 && pids == 2 ? 0 : 103);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "100: no filter could be made; 101: the run or its words differ; "
                                         "102: the daemon outlived the call; 103: the daemon's run failed";
}

INSTANTIATE_TEST_SUITE_P(Table, HostileModule, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<THostileModuleCase>& param) { return param.param.Name; });

}  // namespace
