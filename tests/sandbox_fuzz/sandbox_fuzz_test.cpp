// The sandbox under random system calls: seed after seed, gridhost runs the
// fuzzer module, and after each run the watcher finds nothing changed (files
// of the watched tree, IPC objects and keys, mounts, gridhost's own limits
// and scheduling), no process left, and gridhost ended by its own choice with
// 0 or with 4 and the words for what the module did. A failing seed is
// printed with the call it ended on and the command that replays it.
//
//   sandbox_fuzz_tests [--seconds=S] [--seed=N] [--seeds=N] [--user=NAME] [--keep-going]
// or the same through SANDBOX_FUZZ_SECONDS, _SEED, _SEEDS and _USER. By
// default it runs 5 seconds from a seed taken from the clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "syscall_draw.h"
#include "test_files.h"
#include "watch.h"

namespace {

struct TFuzzOptions {
    double Seconds = 5;
    bool SeedGiven = false;
    uint64_t Seed = 0;
    uint64_t Seeds = 0;  // 0: as many as the time allows
    std::string User;
    std::string Program;
    bool KeepGoing = false;  // on after a failing seed, to see how many fail
};
TFuzzOptions gOptions;

// What one seed's run says about the calls it made: one byte printed before
// each, the bytes gridhost shows and the count of those it does not.
uint64_t CallsMade(const std::string& err) {
    uint64_t calls = 0;
    const std::string shown = " printed: ";
    const std::string more = " printed ";
    std::size_t start = 0;
    while (start < err.size()) {
        std::size_t end = err.find('\n', start);
        if (end == std::string::npos) end = err.size();
        const std::string line = err.substr(start, end - start);
        const std::size_t at = line.find(shown);
        if (at != std::string::npos) {
            for (std::size_t i = at + shown.size(); i < line.size(); ++i) calls += line[i] == '.';
        } else if (line.find(" bytes more, not shown") != std::string::npos) {
            const std::size_t number = line.find(more);
            if (number != std::string::npos) calls += std::strtoull(line.c_str() + number + more.size(), nullptr, 10);
        }
        start = end + 1;
    }
    return calls;
}

const char* KindText(TArgKind kind) {
    switch (kind) {
        case kArgZero: return "0";
        case kArgMinusOne: return "-1";
        case kArgParent: return "getppid()";
        case kArgParentHigh: return "getppid()|1<<32";
        case kArgScratch: return "scratch";
        case kArgPath: return "path";
        default: return nullptr;
    }
}

std::string CallText(const TDrawnCall& call) {
    char number[32];
    const bool x32 = call.Number >= 0x40000000l && call.Number < 0x40001000l;
    std::snprintf(number, sizeof number, "%s%ld", x32 ? "x32 " : "", x32 ? call.Number - 0x40000000l : call.Number);
    std::string text = std::string("call ") + number + "(";
    for (int i = 0; i < 6; ++i) {
        if (i > 0) text += ", ";
        const char* kind = KindText(call.Args[i].Kind);
        char value[32];
        std::snprintf(value, sizeof value, "0x%" PRIx64, call.Args[i].Value);
        text += kind != nullptr ? kind : value;
    }
    return text + ")";
}

// How a run ended, for the tally: its status and the first words of
// gridhost's last line after the module's path.
std::string EndingKind(const TWatchedRun& run, const std::string& module) {
    if (!WIFEXITED(run.Status)) return "ended by a signal";
    std::string kind = "exit " + std::to_string(WEXITSTATUS(run.Status));
    const std::string last = LastLine(run.Err);
    const std::size_t at = last.find(module + " ");
    if (WEXITSTATUS(run.Status) == 0 || at == std::string::npos) return kind;
    std::size_t end = at + module.size() + 1;
    for (int words = 0; words < 3 && end != std::string::npos; ++words) end = last.find(' ', end + 1);
    std::string words =
        last.substr(at + module.size() + 1, end == std::string::npos ? end : end - at - module.size() - 1);
    // A call's arguments differ from run to run; its name is the kind.
    return kind + ", " + words.substr(0, words.find('('));
}

uid_t UserId(const std::string& name) {
    if (name.empty()) return 0;
    const passwd* entry = ::getpwnam(name.c_str());
    return entry != nullptr ? entry->pw_uid : 65534;
}

TEST(SandboxFuzz, RandomCallsLeaveNothingAndEveryEndingIsNamed) {
    TTestFolder tree;
    TTestFolder settingsFolder;
    TTestFolder outputs;
    TTestFolder modules;
    // Everything the module may read is open to the user gridhost may run as.
    for (const TTestFolder* folder : {&tree, &settingsFolder, &modules}) {
        ASSERT_EQ(::chmod(folder->Folder.Path.c_str(), 0755), 0);
    }
    const std::string module = modules.File("syscall_fuzz_module.so");
    std::filesystem::copy_file(SYSCALL_FUZZ_MODULE_PATH, module);
    ASSERT_EQ(::chmod(module.c_str(), 0755), 0);
    const std::string target = tree.Write("target.txt", "a file the module may only read\n");
    tree.Write("other.txt", "another\n");
    std::filesystem::create_directory(tree.File("inner"));
    tree.Write("inner/deep.txt", "deeper\n");
    std::filesystem::create_symlink("target.txt", tree.File("link"));
    const std::string settings = settingsFolder.File("fuzz.ini");
    for (const std::string& path : {target, tree.File("other.txt"), tree.File("inner"), tree.File("inner/deep.txt")}) {
        ::chmod(path.c_str(), std::filesystem::is_directory(path) ? 0755 : 0644);
    }

    TWatchedRunOptions options;
    options.Folder = tree.Folder.Path.string();
    options.OutputFolder = outputs.Folder.Path.string();
    options.User = UserId(gOptions.User);
    options.Seconds = 30;
    const auto runSeed = [&](uint64_t seed, long milliseconds) {
        settingsFolder.Write("fuzz.ini", "seed=" + std::to_string(seed) + "\nmilliseconds=" +
                                             std::to_string(milliseconds) + "\npath=" + target + "\n");
        ::chmod(settings.c_str(), 0644);
        return RunWatched({GRIDHOST_PATH, "--timeout", "1", module, settings}, options);
    };

    // What gridhost's own state is after a run of no calls: every run after
    // must leave it the same.
    const TWatchedRun baseline = runSeed(0, 0);
    ASSERT_EQ(JudgeEnding(baseline), "") << baseline.Err;
    ASSERT_TRUE(WIFEXITED(baseline.Status) && WEXITSTATUS(baseline.Status) == 0) << baseline.Err;
    ASSERT_EQ(EndLeftProcesses(), "");

    const uint64_t first =
        gOptions.SeedGiven ? gOptions.Seed
                           : static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    std::printf("sandbox fuzz: from seed %" PRIu64 " for %.0f s%s%s\n", first, gOptions.Seconds,
                gOptions.User.empty() ? "" : ", gridhost as ", gOptions.User.c_str());
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&start] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    uint64_t seeds = 0;
    uint64_t calls = 0;
    std::map<std::string, uint64_t> endings;
    TTreeSnapshot files = SnapshotTree(options.Folder);
    TIpcSnapshot ipc = SnapshotIpc();
    std::set<std::string> mounts = SnapshotMounts();
    uint64_t failed = 0;
    for (uint64_t seed = first;; ++seed) {
        if (gOptions.Seeds != 0 ? seeds >= gOptions.Seeds : elapsed() >= gOptions.Seconds) break;
        const TWatchedRun run = runSeed(seed, 200);
        ++seeds;
        const uint64_t made = CallsMade(run.Err);
        calls += made;
        std::string faults = JudgeEnding(run);
        faults += EndLeftProcesses();
        faults += CompareTrees(files, SnapshotTree(options.Folder));
        const TIpcSnapshot ipcAfter = SnapshotIpc();
        faults += CompareIpc(ipc, ipcAfter);
        faults += CompareMounts(mounts, SnapshotMounts());
        if (run.State != baseline.State) {
            faults += "gridhost's own limits or scheduling changed:\n" + run.State + "\nwere:\n" + baseline.State;
        }
        ++endings[EndingKind(run, module)];
        if (faults.empty()) continue;
        ADD_FAILURE() << "seed " << seed << " (" << made << " calls; the last, "
                      << (made > 0 ? CallText(DrawCall(seed, made - 1)) : std::string("none")) << "): " << faults
                      << "\ngridhost said:\n"
                      << run.Err.substr(0, 4000) << "\nreplay: " << gOptions.Program << " --seed=" << seed
                      << " --seeds=1" << (gOptions.User.empty() ? "" : " --user=" + gOptions.User);
        ++failed;
        UnlockTree(options.Folder);
        TidyIpc(ipc, ipcAfter);
        if (!gOptions.KeepGoing) break;
        // What the failing seed left is the next seed's starting point.
        files = SnapshotTree(options.Folder);
        ipc = SnapshotIpc();
        mounts = SnapshotMounts();
    }
    const double seconds = elapsed();
    std::printf("sandbox fuzz: %" PRIu64 " seeds (%" PRIu64 " failed), %" PRIu64
                " calls in %.1f s: %.0f calls/s, %.1f seeds/s\n",
                seeds, failed, calls, seconds, seconds > 0 ? double(calls) / seconds : 0.0,
                seconds > 0 ? double(seeds) / seconds : 0.0);
    for (const auto& [ending, count] : endings) std::printf("sandbox fuzz:   %8" PRIu64 "  %s\n", count, ending.c_str());
    UnlockTree(options.Folder);
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    gOptions.Program = argv[0];
    const auto value = [](const char* env) -> const char* { return std::getenv(env); };
    if (const char* v = value("SANDBOX_FUZZ_SECONDS")) gOptions.Seconds = std::atof(v);
    if (const char* v = value("SANDBOX_FUZZ_SEED")) gOptions.Seed = std::strtoull(v, nullptr, 10), gOptions.SeedGiven = true;
    if (const char* v = value("SANDBOX_FUZZ_SEEDS")) gOptions.Seeds = std::strtoull(v, nullptr, 10);
    if (const char* v = value("SANDBOX_FUZZ_USER")) gOptions.User = v;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto after = [&arg](const char* prefix) -> const char* {
            return arg.rfind(prefix, 0) == 0 ? arg.c_str() + std::strlen(prefix) : nullptr;
        };
        if (const char* seconds = after("--seconds=")) {
            gOptions.Seconds = std::atof(seconds);
        } else if (const char* seed = after("--seed=")) {
            gOptions.Seed = std::strtoull(seed, nullptr, 10);
            gOptions.SeedGiven = true;
        } else if (const char* seeds = after("--seeds=")) {
            gOptions.Seeds = std::strtoull(seeds, nullptr, 10);
        } else if (const char* user = after("--user=")) {
            gOptions.User = user;
        } else if (arg == "--keep-going") {
            gOptions.KeepGoing = true;
        } else {
            std::fprintf(stderr, "sandbox_fuzz_tests: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    return RUN_ALL_TESTS();
}
