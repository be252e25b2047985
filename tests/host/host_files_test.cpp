// gridhost's outputs handle the user's files as carefully as cp and the
// editors do: links written through, read-only files kept, the old file's
// owner, group and mode carried over, temporary names that fit, the folder
// named when it is the folder that refuses, nothing left behind after a
// signal, and no wait on a FIFO. Paths that are not UTF-8 are taken as the
// bytes they are, and every name in the summary is escaped.
//
// The cases that need files of another owner run only as root: they make a
// nobody-owned file, or run gridhost as nobody in a forked process.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "host_test_support.h"
#include "interrupt.h"

namespace {

// The names in the folder, sorted: what a run left behind.
std::vector<std::string> NamesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(PathToUtf8(entry.path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

#if !defined(_WIN32)
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// gridhost's run function in a forked process of nobody's, as root: its exit
// status and standard error (its standard output goes nowhere). Exit 99 when
// the process could not become nobody's.
THostResult RunAsNobody(std::vector<std::string> args) {
    THostResult result;
    TTestFolder modules;
    for (std::string& arg : args) {
        if (arg == FAKE_MODULE_PATH) arg = ModuleAnyoneCanLoad(modules, arg);
    }
    std::FILE* err = std::tmpfile();
    std::FILE* out = std::fopen("/dev/null", "w");
    if (err == nullptr || out == nullptr) {
        ADD_FAILURE() << "no file for the output";
        return result;
    }
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const bool dropped = ::setgroups(0, nullptr) == 0 && ::setresgid(kNogroup, kNogroup, kNogroup) == 0 &&
                             ::setresuid(kNobody, kNobody, kNobody) == 0;
        const int exit = dropped ? RunGridHost(args, out, err) : 99;
        std::fflush(nullptr);
        _exit(exit);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        ADD_FAILURE() << "gridhost's process as nobody failed: " << status;
    } else {
        result.Exit = WEXITSTATUS(status);
    }
    std::rewind(err);
    ReadToEnd(err, result.Err);
    std::fclose(err);
    std::fclose(out);
    return result;
}
#endif

std::vector<std::string> ObjArgs(const std::string& obj, const TTestFolder& folder) {
    return {"--obj", obj, FAKE_MODULE_PATH, folder.File("none.ini")};
}

// A name of 250 characters, which the file system takes: the temporary name
// beside it must fit the same limit.
TEST(HostFiles, ALongValidNameIsWritten) {
    TTestFolder folder;
    const std::string name = std::string(246, 'n') + ".obj";
    const THostResult result = RunInProcess(ObjArgs(folder.File(name), folder));
    ASSERT_EQ(result.Exit, 0) << result.Err;
    EXPECT_EQ(NamesIn(folder.Folder.Path), std::vector<std::string>{name});
}

// A read-only file is not replaced, though its folder would let it be.
TEST(HostFiles, AReadOnlyFileIsNotReplaced) {
    TTestFolder folder;
    const std::string old = "the user's read-only OBJ\n";
    const std::string target = folder.Write("ro.obj", old);
#if defined(_WIN32)
    ASSERT_TRUE(SetFileAttributesW(PathFromUtf8(target).c_str(), FILE_ATTRIBUTE_READONLY));
    const THostResult result = RunInProcess(ObjArgs(target, folder));
    SetFileAttributesW(PathFromUtf8(target).c_str(), FILE_ATTRIBUTE_NORMAL);
#else
    // Root, whom no permission stops, runs it without that reach.
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    const THostResult result = RunInProcessWithinPermissions(ObjArgs(target, folder));
#endif
    ExpectOneLineError(result, 5, "cannot write " + target + ": it is read-only");
    EXPECT_EQ(folder.Read("ro.obj"), old);
    EXPECT_EQ(NamesIn(folder.Folder.Path), std::vector<std::string>{"ro.obj"});
}

#if !defined(_WIN32)

// The folder is named when the folder refuses the new file. Root may write
// any folder: as root, gridhost runs as nobody.
TEST(HostFiles, AFolderThatRefusesIsNamed) {
    TTestFolder folder;
    ASSERT_EQ(::chmod(folder.Folder.Path.c_str(), 0755), 0);
    const std::string locked = folder.File("locked");
    ASSERT_EQ(::mkdir(locked.c_str(), 0555), 0);
    const std::string target = locked + "/out.obj";
    const THostResult result =
        ::geteuid() == 0 ? RunAsNobody(ObjArgs(target, folder)) : RunInProcess(ObjArgs(target, folder));
    ::chmod(locked.c_str(), 0755);
    ExpectOneLineError(result, 5,
                       "cannot write " + target + ": its folder " + locked + " cannot take a new file: Permission denied");
}

// A symbolic link is written through to its target, a dangling one
// included; the link stays a link.
TEST(HostFiles, LinksAreWrittenThrough) {
    TTestFolder folder;
    folder.Write("target.obj", "older\n");
    std::filesystem::create_symlink("target.obj", PathFromUtf8(folder.File("link.obj")));
    std::filesystem::create_symlink("made.obj", PathFromUtf8(folder.File("dangling.obj")));
    for (const char* link : {"link.obj", "dangling.obj"}) {
        SCOPED_TRACE(link);
        const THostResult result = RunInProcess(ObjArgs(folder.File(link), folder));
        ASSERT_EQ(result.Exit, 0) << result.Err;
        EXPECT_TRUE(std::filesystem::is_symlink(PathFromUtf8(folder.File(link))));
    }
    EXPECT_NE(folder.Read("target.obj").find("\nf 1 2 6 5\n"), std::string::npos);
    EXPECT_NE(folder.Read("made.obj").find("\nf 1 2 6 5\n"), std::string::npos);
    EXPECT_EQ(NamesIn(folder.Folder.Path),
              (std::vector<std::string>{"dangling.obj", "link.obj", "made.obj", "target.obj"}));
}

// Two outputs that will be one file, though neither exists yet and their
// paths differ: one goes through a link to the other's folder.
TEST(HostFiles, AFileNotYetThereIsKnownByItsFolderAndName) {
    TTestFolder folder;
    ASSERT_EQ(::mkdir(folder.File("real").c_str(), 0755), 0);
    std::filesystem::create_directory_symlink("real", PathFromUtf8(folder.File("dl")));
    const std::string obj = folder.File("dl/y.obj");
    const std::string points = folder.File("real/y.obj");
    ExpectOneLineError(RunInProcess({"--obj", obj, "--points", points, FAKE_MODULE_PATH, folder.File("none.ini")}), 2,
                       "--obj " + obj + " and --points " + points + " name the same file");
    EXPECT_FALSE(std::filesystem::exists(PathFromUtf8(points)));
}

// The replacement keeps the old file's mode.
TEST(HostFiles, TheModeIsKept) {
    TTestFolder folder;
    const std::string target = folder.Write("mode.obj", "older\n");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(RunInProcess(ObjArgs(target, folder)).Exit, 0);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

struct TOwnerCase {
    const char* Name;
    bool AsNobody;   // gridhost runs as nobody, not root
    uid_t Owner;     // the old file's
    mode_t Mode;     // the old file's
    int Exit;
    uid_t NewOwner;  // when it was replaced
    mode_t NewMode;
};

void PrintTo(const TOwnerCase& c, std::ostream* os) { *os << c.Name; }

class HostFileOwners : public testing::TestWithParam<TOwnerCase> {};

// Owners, groups and the setuid bit across a replacement, run by root or by
// nobody in a folder anyone may write, as cp and the shell treat them.
TEST_P(HostFileOwners, AreKeptWherePermitted) {
    const TOwnerCase& c = GetParam();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make files of other owners";
    TTestFolder folder;
    // Anyone may make and rename files in it (no sticky bit).
    ASSERT_EQ(::chmod(folder.Folder.Path.c_str(), 0777), 0);
    const std::string old = "the old file\n";
    const std::string target = folder.Write("owned.obj", old);
    ASSERT_EQ(::chown(target.c_str(), c.Owner, kNogroup), 0);
    ASSERT_EQ(::chmod(target.c_str(), c.Mode), 0);
    const std::vector<std::string> args = ObjArgs(target, folder);
    const THostResult result = c.AsNobody ? RunAsNobody(args) : RunInProcess(args);
    const int exit = result.Exit;
    ASSERT_EQ(exit, c.Exit) << result.Err;
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    if (c.Exit != 0) {
        EXPECT_EQ(folder.Read("owned.obj"), old);
        EXPECT_EQ(NamesIn(folder.Folder.Path), std::vector<std::string>{"owned.obj"});
        return;
    }
    EXPECT_NE(folder.Read("owned.obj"), old);
    EXPECT_EQ(st.st_uid, c.NewOwner);
    EXPECT_EQ(st.st_gid, kNogroup);
    EXPECT_EQ(st.st_mode & 07777, c.NewMode);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostFileOwners,
    testing::Values(
        // Root keeps another user's file that user's, with its mode.
        TOwnerCase{"root_keeps_nobodys_0600", false, kNobody, 0600, 0, kNobody, 0600},
        // The owner is kept, so setuid stays as it was.
        TOwnerCase{"root_keeps_nobodys_setuid_4755", false, kNobody, 04755, 0, kNobody, 04755},
        // Nobody may not write root's 0444 file, whatever the folder allows.
        TOwnerCase{"nobody_refused_roots_0444", true, 0, 0444, 5, 0, 0444},
        // Nobody may write root's 0666 file but not give it to root: it
        // becomes nobody's, and loses setuid with its owner.
        TOwnerCase{"nobody_takes_roots_setuid_4777", true, 0, 04777, 0, kNobody, 0777}),
    [](const testing::TestParamInfo<TOwnerCase>& param) { return std::string(param.param.Name); });

// An output that is a FIFO is written where it is, and one that no process
// reads is refused at once rather than waited on.
TEST(HostFiles, AFifoNobodyReadsIsRefused) {
    TTestFolder folder;
    const std::string fifo = folder.File("out.obj");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ExpectOneLineError(RunInProcess(ObjArgs(fifo, folder)), 5,
                       "cannot write " + fifo + ": it is a FIFO that no process reads");
    EXPECT_EQ(NamesIn(folder.Folder.Path), std::vector<std::string>{"out.obj"});
}

// A settings path that is not UTF-8 (Latin-1 here) names a file Linux has:
// the module reads it, and the summary shows the name escaped.
TEST(HostFiles, ASettingsPathThatIsNotUtf8IsTakenAsItsBytes) {
    TTestFolder folder;
    const std::string settings = folder.File("caf\xE9.ini");
    {
        std::FILE* file = std::fopen(settings.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("[Setup]\nBoxes0Count=1\nLevel=0\nSize=0\n", file);
        std::fclose(file);
    }
    const THostResult result = RunInProcess({BOXES_MODULE_PATH, settings});
    ASSERT_EQ(result.Exit, 0) << result.Err;
    EXPECT_NE(result.Out.find("settings  " + folder.File("caf\\xE9.ini") + " (read)\n"), std::string::npos)
        << result.Out;
    EXPECT_NE(result.Out.find("faces     24 with area"), std::string::npos) << result.Out;
}

// An output's name with a newline in it stays on its summary line.
TEST(HostFiles, NamesInTheSummaryAreEscaped) {
    TTestFolder folder;
    const std::string obj = folder.File("two\nlines.obj");
    const THostResult result = RunInProcess(ObjArgs(obj, folder));
    ASSERT_EQ(result.Exit, 0) << result.Err;
    EXPECT_NE(result.Out.find("obj       " + folder.File("two\\nlines.obj") + ": 12 vertices, 3 faces\n"),
              std::string::npos)
        << result.Out;
}

// A settings path with control characters, bytes that are not UTF-8 or a
// bidirectional override is escaped wherever the text names it: in the
// summary and in the explanation's file line, so that the name cannot break
// a line or reach the terminal as a command.
TEST(HostFiles, SettingsPathsAreEscapedInTheExplanation) {
    struct TPathCase {
        const char* Name;
        const char* Shown;
    };
    static constexpr TPathCase kCases[] = {
        {"two\nlines.ini", "two\\nlines.ini"},
        {"esc\x1B[31m.ini", "esc\\e[31m.ini"},
        {"caf\xE9.ini", "caf\\xE9.ini"},
        {"rtl\xE2\x80\xAE.ini", "rtl\\u202E.ini"},
    };
    TTestFolder folder;
    for (const TPathCase& c : kCases) {
        SCOPED_TRACE(c.Shown);
        const std::string settings = folder.Write(c.Name, "[Setup]\nBoxes0Count=1\n");
        const THostResult result = RunInProcess({"--explain", BOXES_MODULE_PATH, settings});
        ASSERT_EQ(result.Exit, 0) << result.Err;
        const std::string shown = folder.File(c.Shown);
        EXPECT_NE(result.Out.find("\nsettings  " + shown + " (read)\n"), std::string::npos) << result.Out;
        EXPECT_NE(result.Out.find("\n  file    " + shown + ": read, windows-1252, section [Setup] found\n"),
                  std::string::npos)
            << result.Out;
        EXPECT_EQ(result.Out.find_first_of("\x1B\xE9"), std::string::npos) << result.Out;
        EXPECT_EQ(result.Out.find("\xE2\x80\xAE"), std::string::npos) << result.Out;
    }
}

class HostInterrupted : public testing::TestWithParam<TSignalCase> {};

// A signal that ends gridhost while a temporary file is noted removes it,
// and the process still ends by that signal.
TEST_P(HostInterrupted, RemovesTheTemporaryFile) {
    TTestFolder folder;
    const std::string temp = folder.Write(".out.obj.12345678.tmp", "half of an OBJ");
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The signal's default first: a signal ignored from the start stays
        // ignored, and this process may have been started so.
        std::signal(GetParam().Signal, SIG_DFL);
        InstallInterruptCleanup();
        NoteTemporaryFile(PathFromUtf8(temp));
        ::raise(GetParam().Signal);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam().Signal) << status;
    EXPECT_EQ(NamesIn(folder.Folder.Path), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Signals, HostInterrupted, testing::ValuesIn(kEndingSignals), SignalCaseName);

#endif

}  // namespace
