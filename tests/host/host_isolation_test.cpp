// gridhost holds the module at arm's length: whatever the module does while
// it is loaded, named, run or unloaded (spin, stop, crash in a constructor or
// destructor, print, fork, break the display string's contract), gridhost
// ends it within its time, tells of it in one line with exit status 4 (3 for
// a module it cannot load), keeps the module's output out of its own, and
// leaves no process of the module's behind. On Windows the module runs in
// this test program started in gridhost's child mode (host_test_main.cpp),
// in a job object, under wine when cross-built.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
extern char** environ;
#endif

#include <nlohmann/json.hpp>

#include "host_test_support.h"

namespace {

// The time a module that never returns is given: short, since each such case
// waits it out whole; wine starts a process more slowly.
#if defined(_WIN32)
constexpr const char* kShortTimeout = "3";
#else
constexpr const char* kShortTimeout = "0.5";
#endif

struct TContractCase {
    const char* Name;
    const char* Mode;     // the first line of the test module's settings file
    const char* NameEnv;  // what its display-string entry point does, or null
    const char* LoadEnv;  // what its constructor and destructor do, or null
    int Exit;
    std::string Message;  // part of the one line, after "module MODULE "
};

void PrintTo(const TContractCase& c, std::ostream* os) { *os << c.Name; }

class HostArmsLength : public testing::TestWithParam<TContractCase> {};

TEST_P(HostArmsLength, EndsTheModuleAndSaysWhy) {
    const TContractCase& c = GetParam();
    TTestFolder folder;
    const std::string settings = folder.Write("contract.ini", std::string(c.Mode) + "\n");
    const TScopedEnv name("GRIDHOST_FAKE_NAME", c.NameEnv);
    const TScopedEnv load("GRIDHOST_FAKE_LOAD", c.LoadEnv);
    // Only a module that hangs waits out the short time; the others keep the
    // default, so that a slow machine cannot turn their fault into a hang.
    const bool hangs = c.Message.rfind("did not return", 0) == 0;
    const THostResult result =
        RunInProcess({"--timeout", hangs ? kShortTimeout : "10", FAKE_MODULE_PATH, settings});
    ExpectOneLineError(result, c.Exit, std::string("module ") + FAKE_MODULE_PATH + " " + c.Message);
}

const std::string kWithin = std::string("did not return within ") + kShortTimeout + " s ";

INSTANTIATE_TEST_SUITE_P(
    Modules, HostArmsLength,
    testing::Values(
        TContractCase{"spins_in_the_run", "spin", nullptr, nullptr, 4, kWithin + "in PluginExecQX7 on its first run"},
        // A stopped process counts as one that hangs.
        TContractCase{"stops_itself", "stop", nullptr, nullptr, 4, kWithin + "in PluginExecQX7 on its first run"},
        TContractCase{"constructor_spins", "known", nullptr, "constructor-spins", 4, kWithin + "while being loaded"},
        TContractCase{"constructor_crashes", "known", nullptr, "constructor-crashes", 4, "crashed while being loaded"},
        TContractCase{"destructor_crashes", "known", nullptr, "destructor-crashes", 4,
                      "crashed while being unloaded"},
        TContractCase{"null_name", "known", "null", nullptr, 4,
                      "broke its contract: PluginNameQX7 returned a null pointer"},
        // 9,999 units: no silent cut at the bound.
        TContractCase{"name_past_the_bound", "known", "long", nullptr, 4,
                      "broke its contract: its display string does not end within 4096 UTF-16 units"}),
    [](const testing::TestParamInfo<TContractCase>& param) { return std::string(param.param.Name); });

// A display string with control characters is shown escaped, in the summary
// and in the OBJ file's comment, and is otherwise no fault.
TEST(HostModuleName, ControlCharactersAreShownEscaped) {
    TTestFolder folder;
    const TScopedEnv name("GRIDHOST_FAKE_NAME", "control");
    const THostResult result = RunInProcess({"--obj", folder.File("n.obj"), FAKE_MODULE_PATH, folder.File("none.ini")});
    ASSERT_EQ(result.Exit, 0) << result.Err;
    EXPECT_NE(result.Out.find("name      Fake\\e[31m\\nred\n"), std::string::npos) << result.Out;
    EXPECT_EQ(result.Out.find('\x1b'), std::string::npos) << result.Out;
    const std::string obj = folder.Read("n.obj");
    EXPECT_NE(obj.find("Fake\\e[31m\\nred"), std::string::npos) << obj;
    for (const std::string& line : SplitLines(obj)) EXPECT_NE(line, "red");
}

// What the module prints goes to gridhost's standard error, each line marked
// as the module's and escaped, and never into an output on standard output.
TEST(HostModuleOutput, GoesToStandardErrorMarkedAndNeverIntoAnOutput) {
    TTestFolder folder;
    // One settings file, rewritten: the OBJ file's comment names it.
    const std::string quiet = folder.Write("s.ini", "known\n");
    const THostResult plain = RunInProcess({"--obj", "-", FAKE_MODULE_PATH, quiet});
    ASSERT_EQ(plain.Exit, 0) << plain.Err;
    const std::string loud = folder.Write("s.ini", "print\n");
    const THostResult printed = RunInProcess({"--obj", "-", FAKE_MODULE_PATH, loud});
    ASSERT_EQ(printed.Exit, 0) << printed.Err;
    EXPECT_EQ(printed.Out, plain.Out);
    const std::string mark = std::string("gridhost: module ") + FAKE_MODULE_PATH + " printed: ";
    const std::vector<std::string> lines = SplitLines(printed.Err);
    EXPECT_NE(std::find(lines.begin(), lines.end(), mark + "printed by the module"), lines.end()) << printed.Err;
    EXPECT_NE(std::find(lines.begin(), lines.end(), mark + "\\e[2Jerror text of the module"), lines.end())
        << printed.Err;

    const THostResult json = RunInProcess({"--json", FAKE_MODULE_PATH, loud});
    ASSERT_EQ(json.Exit, 0) << json.Err;
    EXPECT_TRUE(nlohmann::json::accept(json.Out)) << json.Out;
}

// The ids the test module printed ("pid N"), as gridhost showed them.
std::vector<long> PrintedPids(const std::string& err) {
    std::vector<long> pids;
    const std::string mark = " printed: pid ";
    for (const std::string& line : SplitLines(err)) {
        const std::size_t at = line.find(mark);
        if (at != std::string::npos) pids.push_back(std::atol(line.c_str() + at + mark.size()));
    }
    return pids;
}

// A process the module starts, which would outlive the call and hold its
// output open, is ended with its job object on Windows. On Linux the
// sandbox refuses the first step towards one (the pipe the module makes to
// wait for its child), and names it.
TEST(HostModuleProcesses, WhatTheModuleStartsIsEndedOrRefused) {
    TTestFolder folder;
    const THostResult result = RunInProcess({FAKE_MODULE_PATH, folder.Write("fork.ini", "fork\n")});
#if defined(_WIN32)
    ASSERT_EQ(result.Exit, 0) << result.Err;
    // One process for each of the two runs.
    const std::vector<long> started = PrintedPids(result.Err);
    ASSERT_EQ(started.size(), 2u) << result.Err;
    for (const long pid : started) EXPECT_TRUE(Ended(pid)) << pid;
#else
    ExpectOneLineError(result, 4,
                       std::string("module ") + FAKE_MODULE_PATH + " tried to pipe2(");
    EXPECT_TRUE(PrintedPids(result.Err).empty()) << result.Err;
#endif
}

#if !defined(_WIN32)

// The children of process `pid`, once it has one (the module's process).
std::vector<long> ChildrenOf(long pid) {
    std::vector<long> children;
    for (int attempt = 0; attempt < 500 && children.empty(); ++attempt) {
        std::error_code ec;
        for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
            std::ifstream in(task.path() / "children");
            long child = 0;
            while (in >> child) children.push_back(child);
        }
        if (children.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return children;
}

class HostSignalled : public testing::TestWithParam<TSignalCase> {};

// SIGTERM, SIGINT or SIGHUP to gridhost ends the module's process too, and
// gridhost ends by the signal.
TEST_P(HostSignalled, EndsTheModulesProcessWithIt) {
    TTestFolder folder;
    const std::string settings = folder.Write("spin.ini", "spin\n");
    std::vector<std::string> args = {GRIDHOST_PATH, "--timeout", "60", FAKE_MODULE_PATH, settings};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // gridhost keeps a signal ignored that it started with ignored (nohup,
    // a shell's background job): it starts with the defaults here.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t host = 0;
    ASSERT_EQ(posix_spawn(&host, argv[0], &actions, &attributes, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    const std::vector<long> module = ChildrenOf(host);
    ASSERT_EQ(module.size(), 1u);
    ::kill(host, GetParam().Signal);
    int status = 0;
    ASSERT_EQ(::waitpid(host, &status, 0), host);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam().Signal) << status;
    EXPECT_TRUE(Ended(module[0])) << module[0];
}

INSTANTIATE_TEST_SUITE_P(Signals, HostSignalled, testing::ValuesIn(kEndingSignals), SignalCaseName);

// A module path that is a FIFO is refused before anything opens it, which
// would wait for a writer.
TEST(HostModuleProcesses, AFifoIsNoModule) {
    TTestFolder folder;
    const std::string fifo = folder.File("module.so");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ExpectOneLineError(RunInProcess({fifo, folder.File("none.ini")}), 3, "module " + fifo + " is not a regular file");
}

#endif

}  // namespace
