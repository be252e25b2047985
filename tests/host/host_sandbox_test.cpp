// The sandbox of the module's process on Linux refuses by default: a table of
// calls no run needs, each ended with exit 4 and named by gridhost itself,
// calls a run needs that pass, calls a filter cannot see that fail as if the
// kernel lacked them, a memory limit that is named, and a seeded generator of
// random calls after which gridhost still ends by its own choice. The exports
// gridhost reads from a module file are tested on real modules and on
// damaged copies of one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <sys/syscall.h>

#include "exports.h"
#include "files.h"
#include "host_test_support.h"

namespace {

struct TCallCase {
    const char* Name;
    std::string Call;     // "number a0 a1 ...", as the probe module reads it
    int Exit;
    std::string Message;  // part of the last line
};

void PrintTo(const TCallCase& c, std::ostream* os) { *os << c.Name; }

THostResult RunProbe(const TTestFolder& folder, const std::string& call, const std::vector<std::string>& options = {}) {
    const TScopedEnv probe("PROBE_CALL", call.c_str());
    std::vector<std::string> args = options;
    if (std::find(args.begin(), args.end(), "--timeout") == args.end()) args.insert(args.begin(), {"--timeout", "5"});
    args.push_back(PROBE_MODULE_PATH);
    args.push_back(folder.File("none.ini"));
    return RunHost(folder, args);
}

std::string LastLine(const std::string& text) {
    const std::vector<std::string> lines = SplitLines(text);
    return lines.empty() ? "" : lines.back();
}

std::string Call(long number, std::initializer_list<uint64_t> args) {
    std::string text = std::to_string(number);
    for (const uint64_t arg : args) text += " " + std::to_string(arg);
    return text;
}

constexpr uint64_t kHigh = uint64_t{1} << 32;
const std::string kRun1 = " in PluginExecQX7 on its first run";

class SandboxRefuses : public testing::TestWithParam<TCallCase> {};

TEST_P(SandboxRefuses, NamesTheCallOrLetsItPass) {
    const TCallCase& c = GetParam();
    TTestFolder folder;
    const THostResult result = RunProbe(folder, c.Call);
    EXPECT_EQ(result.Exit, c.Exit) << result.Err;
    const std::string last = c.Exit == 0 ? result.Err : LastLine(result.Err);
    EXPECT_NE(last.find(c.Message), std::string::npos) << "expected \"" << c.Message << "\" in: " << result.Err;
    if (c.Exit == 4) {
        EXPECT_EQ(last.rfind("gridhost: module ", 0), 0u) << last;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, SandboxRefuses,
    testing::Values(
        // What a run needs passes.
        TCallCase{"own_pid", Call(SYS_getpid, {}), 0, "returned "},
        TCallCase{"own_limits_read", Call(SYS_prlimit64, {0, 7, 0, 0}), 0, "returned 0"},
        // What a filter cannot see fails as if the kernel lacked it.
        TCallCase{"clone3_lacked", Call(SYS_clone3, {0, 0}), 0, "returned -1"},
        TCallCase{"openat2_lacked", Call(SYS_openat2, {kHigh - 100, 0, 0, 0}), 0, "returned -1"},
        TCallCase{"io_uring_lacked", Call(SYS_io_uring_setup, {1, 0}), 0, "returned -1"},
        // A signal to its parent's process group, an owner for a pipe.
        TCallCase{"fcntl_setown", Call(SYS_fcntl, {1, 8, 1}), 4, "tried to fcntl(1, 8, 1)" + kRun1},
        TCallCase{"fcntl_setsig", Call(SYS_fcntl, {1, 10, 9}), 4, "tried to fcntl(1, 10, 9)"},
        TCallCase{"fcntl_setfl_async", Call(SYS_fcntl, {1, 4, 020000}), 4, "tried to fcntl(1, 4, 8192)"},
        // High bits the kernel does not read neither pass nor dodge a rule.
        TCallCase{"tiocsti_high_bits", Call(SYS_ioctl, {0, kHigh | 0x5412, 0x1000}), 4,
                  "tried to type into a terminal (ioctl)"},
        TCallCase{"fcntl_getfd_high_bits", Call(SYS_fcntl, {kHigh | 1, kHigh | 1}), 0, "returned 0"},
        TCallCase{"sigsys_handler_high_bits", Call(SYS_rt_sigaction, {kHigh | 31, 0x1000, 0, 8}), 4,
                  "tried to rt_sigaction("},
        TCallCase{"write_to_other_fd_high_bits", Call(SYS_write, {kHigh | 0, 0x1000, 1}), 4, "tried to write("},
        TCallCase{"parents_limits", Call(SYS_prlimit64, {1, 7, 0x1000, 0}), 4, "tried to prlimit64(1, 7, 4096)"},
        TCallCase{"other_process_limits_read", Call(SYS_prlimit64, {1, 7, 0, 0x1000}), 4, "tried to prlimit64("},
        TCallCase{"signal_process_1", Call(SYS_kill, {1, 19}), 4, "tried to signal process 1 (kill)"},
        TCallCase{"signal_every_process", Call(SYS_kill, {kHigh - 1, 9}), 4, "tried to signal every process (kill)"},
        TCallCase{"fork", Call(SYS_clone, {17, 0}), 4, "tried to start a process (clone)"},
        TCallCase{"thread_flags_and_a_namespace", Call(SYS_clone, {0x10900 | 0x20000000, 0}), 4,
                  "tried to start a process (clone)"},
        TCallCase{"run_a_program", Call(SYS_execve, {0, 0, 0}), 4, "tried to run a program (execve)"},
        TCallCase{"open_for_writing", Call(SYS_openat, {kHigh - 100, 0, 0101, 0600}), 4, "tried to write "},
        TCallCase{"socketpair", Call(SYS_socketpair, {1, 1, 0, 0x1000}), 4,
                  "tried to open a network connection (socketpair)"},
        TCallCase{"fsopen", Call(430, {0x1000, 0}), 4, "tried to fsopen("},
        TCallCase{"fchmodat2", Call(452, {kHigh - 100, 0x1000, 0777, 0}), 4, "tried to "},
        TCallCase{"setxattrat", Call(463, {kHigh - 100, 0x1000, 0, 0x1000, 0x1000, 32}), 4, "tried to "},
        TCallCase{"setpriority", Call(SYS_setpriority, {0, 1, 19}), 4, "tried to setpriority(0, 1, 19)"},
        TCallCase{"sched_setaffinity", Call(SYS_sched_setaffinity, {1, 8, 0x1000}), 4, "tried to sched_setaffinity("},
        TCallCase{"sched_setscheduler", Call(SYS_sched_setscheduler, {0, 1, 0x1000}), 4,
                  "tried to sched_setscheduler("},
        TCallCase{"syslog", Call(SYS_syslog, {3, 0x1000, 100}), 4, "tried to syslog(3, 4096, 100)"},
        TCallCase{"shmget", Call(SYS_shmget, {0, 1u << 30, 01000}), 4, "tried to shmget("},
        TCallCase{"mq_open", Call(SYS_mq_open, {0x1000, 0100, 0600, 0}), 4, "tried to mq_open("},
        TCallCase{"add_key", Call(SYS_add_key, {0x1000, 0x1000, 0, 0, kHigh - 4}), 4, "tried to add_key("},
        TCallCase{"perf_event_open", Call(SYS_perf_event_open, {0x1000, 0, kHigh - 1, kHigh - 1, 0}), 4,
                  "tried to perf_event_open("},
        TCallCase{"bpf", Call(SYS_bpf, {0, 0x1000, 72}), 4, "tried to bpf("},
        TCallCase{"userfaultfd", Call(SYS_userfaultfd, {0}), 4, "tried to userfaultfd"},
        TCallCase{"unshare", Call(SYS_unshare, {0x20000}), 4, "tried to unshare("},
        TCallCase{"personality", Call(SYS_personality, {0x0040000}), 4, "tried to personality("},
        TCallCase{"pdeathsig", Call(SYS_prctl, {1, 0}), 4, "tried to prctl(1)"},
        TCallCase{"dumpable", Call(SYS_prctl, {4, 1}), 4, "tried to prctl(4, 1)"},
        TCallCase{"x32_call", Call(0x40000000 | SYS_getpid, {}), 4, "tried an x32 system call (number 0x40000027)"},
        TCallCase{"unknown_number", Call(999, {}), 4, "tried to make system call 999"}),
    [](const testing::TestParamInfo<TCallCase>& param) { return std::string(param.param.Name); });

// Random calls, numbers and arguments alike: whatever the module's process
// does, gridhost ends by its own choice, with 0 or 4, and a refusal it names
// is its last line. A failing seed is printed, so that it replays.
TEST(SandboxGenerator, RandomCallsLeaveGridhostInCharge) {
    const uint64_t seed = std::random_device{}();
    std::mt19937_64 random(seed);
    // Calls that only wait or end well, which the generator need not try.
    const std::vector<long> quiet = {SYS_exit, SYS_exit_group, SYS_pause, SYS_rt_sigsuspend, SYS_rt_sigreturn};
    const uint64_t values[] = {0, 1, 2, 3, ~uint64_t{0}, kHigh, kHigh | 1, 0x1000, 0xffffffff, 17};
    TTestFolder folder;
    for (int i = 0; i < 24; ++i) {
        long number = static_cast<long>(random() % 470);
        if (random() % 8 == 0) number |= 0x40000000;
        bool skip = false;
        for (const long q : quiet) skip = skip || q == number;
        if (skip) continue;
        std::string call = std::to_string(number);
        for (int a = 0; a < 6; ++a) {
            const uint64_t v = random() % 3 == 0 ? random() : values[random() % std::size(values)];
            call += " " + std::to_string(v);
        }
        const THostResult result = RunProbe(folder, call, {"--timeout", "2"});
        EXPECT_TRUE(result.Exit == 0 || result.Exit == 4) << "seed " << seed << ", call " << call << ": " << result.Err;
        const std::string last = LastLine(result.Err);
        if (result.Exit == 4) {
            EXPECT_EQ(last.rfind("gridhost: module ", 0), 0u) << "seed " << seed << ": " << last;
        }
        if (result.Err.find(" tried ") != std::string::npos) {
            EXPECT_NE(last.find(" tried "), std::string::npos) << "seed " << seed << ": " << result.Err;
        }
    }
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BOXES_TEST_SANITIZED 1
#endif
#endif
#if !defined(__SANITIZE_ADDRESS__) && !defined(BOXES_TEST_SANITIZED)
// A module that uses more than its address space is ended and named (a
// sanitizer's build goes without the bound).
TEST(SandboxMemory, RunningOutIsNamed) {
    TTestFolder folder;
    const TScopedEnv memory("PROBE_MEMORY", "160");
    const THostResult bounded = RunProbe(folder, "39", {"--memory", "128"});
    EXPECT_EQ(bounded.Exit, 4) << bounded.Err;
    EXPECT_NE(LastLine(bounded.Err).find("ran out of its 128 MiB of memory in PluginExecQX7 on its first run"),
              std::string::npos)
        << bounded.Err;
    const THostResult roomy = RunProbe(folder, "39", {"--timeout", "60"});
    EXPECT_EQ(roomy.Exit, 0) << roomy.Err;
}
#endif

// The exports come from the file: real modules, and copies damaged at random
// places, which must be read, refused as broken or left to the loader, and
// never read outside their bytes.
TEST(ModuleExports, AreReadFromTheFile) {
    struct TExportCase {
        const char* Path;
        bool Name;
        bool Exec;
    };
    for (const TExportCase& c : {TExportCase{BOXES_MODULE_PATH, true, true}, TExportCase{FAKE_MODULE_PATH, true, true},
                                 TExportCase{FAKE_NAME_ONLY_PATH, true, false},
                                 TExportCase{FAKE_NO_EXPORTS_PATH, false, false}}) {
        TModuleExports exports;
        std::string error;
        ASSERT_EQ(ReadExportsOfFile(c.Path, exports, error), TExportsRead::Read) << c.Path << ": " << error;
        EXPECT_EQ(exports.Name, c.Name) << c.Path;
        EXPECT_EQ(exports.Exec, c.Exec) << c.Path;
    }
    TModuleExports exports;
    std::string error;
    EXPECT_EQ(ReadExports(nullptr, 0, exports, error), TExportsRead::Foreign);
    const unsigned char head[] = {0x7f, 'E', 'L', 'F', 2, 1, 1};
    EXPECT_EQ(ReadExports(head, sizeof head, exports, error), TExportsRead::Foreign);
}

TEST(ModuleExports, DamagedCopiesAreNeverReadOutsideTheirBytes) {
    std::string text;
    ASSERT_TRUE(ReadWholeFile(FAKE_MODULE_PATH, text));
    const std::vector<unsigned char> original(text.begin(), text.end());
    const uint64_t seed = std::random_device{}();
    std::mt19937_64 random(seed);
    for (int i = 0; i < 300; ++i) {
        std::vector<unsigned char> copy = original;
        const int changes = 1 + static_cast<int>(random() % 16);
        for (int k = 0; k < changes; ++k) {
            // Mostly the headers and tables, where offsets and counts lie.
            const std::size_t at = random() % 2 == 0 ? random() % 128 : random() % copy.size();
            copy[at] = static_cast<unsigned char>(random());
        }
        if (random() % 4 == 0) copy.resize(random() % copy.size());
        TModuleExports exports;
        std::string error;
        const TExportsRead read = ReadExports(copy.data(), copy.size(), exports, error);
        if (read == TExportsRead::Broken) {
            EXPECT_FALSE(error.empty()) << "seed " << seed;
        }
    }
}

}  // namespace
