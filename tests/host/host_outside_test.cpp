// Outside words and outside ends: every path, option, module name and line
// the module prints reaches a terminal escaped; a closed output, a name of
// standard output, a deleted descriptor and a long path each do what a user
// expects; a signal leaves no helper and no folder behind, and a folder a
// crashed gridhost left is removed by the next.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "channel.h"
#include "host_test_support.h"
#include "text.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace {

// --- The one escaping function --------------------------------------------

struct TEscapeCase {
    const char* Name;
    std::string Text;
    std::string Shown;
};

void PrintTo(const TEscapeCase& c, std::ostream* os) { *os << c.Name; }

class Escaping : public testing::TestWithParam<TEscapeCase> {};

// Each escape is its own: escaping what was shown changes nothing, so a
// message can be escaped whole where it is printed.
TEST_P(Escaping, ShowsEveryControlAsAnEscape) {
    const TEscapeCase& c = GetParam();
    EXPECT_EQ(EscapedText(c.Text), c.Shown);
    EXPECT_EQ(EscapedText(c.Shown), c.Shown);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Escaping,
    testing::Values(TEscapeCase{"plain", "C:\\boxes\\a b.ini", "C:\\boxes\\a b.ini"},
                    TEscapeCase{"escape", "\x1b[2J", "\\e[2J"},
                    TEscapeCase{"newline_and_del", "a\nb\x7f", "a\\nb\\x7F"},
                    TEscapeCase{"c1", "\xc2\x9b" "31m", "\\u009B31m"},
                    TEscapeCase{"override", "evil\xe2\x80\xae" "fdp.exe", "evil\\u202Efdp.exe"},
                    TEscapeCase{"embedding", "\xe2\x80\xaa" "x", "\\u202Ax"},
                    TEscapeCase{"isolates", "\xe2\x81\xa6" "x\xe2\x81\xa9", "\\u2066x\\u2069"},
                    // U+2065 and U+202F are ordinary characters.
                    TEscapeCase{"neighbours", "\xe2\x81\xa5\xe2\x80\xaf", "\xe2\x81\xa5\xe2\x80\xaf"},
                    TEscapeCase{"not_utf8", "\xff\xc3", "\\xFF\\xC3"},
                    TEscapeCase{"accents", "d\xc3\xa9j\xc3\xa0", "d\xc3\xa9j\xc3\xa0"}),
    [](const testing::TestParamInfo<TEscapeCase>& param) { return std::string(param.param.Name); });

// Nothing raw that drives a terminal or reorders a line.
void ExpectNothingRaw(const std::string& text) {
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    EXPECT_EQ(text.find("\xe2\x80\xae"), std::string::npos) << text;
}

// A display string with a right-to-left override is shown with it escaped.
TEST(OutsideWordsName, ABidiOverrideInTheNameIsEscaped) {
    TTestFolder folder;
    const TScopedEnv name("GRIDHOST_FAKE_NAME", "bidi");
    const THostResult result = RunInProcess({FAKE_MODULE_PATH, folder.File("none.ini")});
    ASSERT_EQ(result.Exit, 0) << result.Err;
    ExpectNothingRaw(result.Out);
    EXPECT_NE(result.Out.find("name      Fake\\u202Eevil"), std::string::npos) << result.Out;
}

#if !defined(_WIN32)

// Paths with controls in them, which only Linux's file names may hold.
const std::string kHostile = "x\x1b[31m\xe2\x80\xae";

struct TMessageCase {
    const char* Name;
    std::vector<std::string> (*Args)(const TTestFolder& folder);
    int Exit;
};

void PrintTo(const TMessageCase& c, std::ostream* os) { *os << c.Name; }

class OutsideWords : public testing::TestWithParam<TMessageCase> {};

TEST_P(OutsideWords, AreEscapedInEveryMessage) {
    const TMessageCase& c = GetParam();
    TTestFolder folder;
    const THostResult result = RunInProcess(c.Args(folder));
    EXPECT_EQ(result.Exit, c.Exit) << result.Err;
    ExpectNothingRaw(result.Out);
    ExpectNothingRaw(result.Err);
    EXPECT_NE((result.Out + result.Err).find("\\e[31m\\u202E"), std::string::npos) << result.Out << result.Err;
}

INSTANTIATE_TEST_SUITE_P(
    Table, OutsideWords,
    testing::Values(
        TMessageCase{"unknown_option", [](const TTestFolder&) { return std::vector<std::string>{"--" + kHostile, "m", "s"}; },
                     2},
        TMessageCase{"missing_module",
                     [](const TTestFolder& f) {
                         return std::vector<std::string>{f.File(kHostile + ".so"), f.File("s.ini")};
                     },
                     3},
        TMessageCase{"clash",
                     [](const TTestFolder& f) {
                         const std::string settings = f.Write(kHostile + ".ini", "known\n");
                         return std::vector<std::string>{"--obj", settings, FAKE_MODULE_PATH, settings};
                     },
                     2},
        TMessageCase{"settings_not_read",
                     [](const TTestFolder& f) {
                         return std::vector<std::string>{BOXES_MODULE_PATH, f.File(kHostile + ".ini")};
                     },
                     0},
        TMessageCase{"bad_value",
                     [](const TTestFolder&) {
                         return std::vector<std::string>{"--rows", kHostile, "m", "s"};
                     },
                     2}),
    [](const testing::TestParamInfo<TMessageCase>& param) { return std::string(param.param.Name); });

// --- Outputs ----------------------------------------------------------------

// gridhost started with its standard output on `out` (a descriptor of this
// process), standard error caught in a file; returns its wait status.
int RunHostTo(const std::vector<std::string>& args, int out, const std::string& errFile) {
    std::vector<std::string> all = {GRIDHOST_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// A standard output nobody reads any more is a write that fails: status 5
// and the system's reason, not a silent death by SIGPIPE.
TEST(HostClosedOutput, IsExitFiveWithTheReason) {
    TTestFolder folder;
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    ::close(pipe[0]);
    const std::string err = folder.File("err");
    const int status = RunHostTo({"--obj", "-", BOXES_MODULE_PATH, EXAMPLES_DIR "/all-kinds-smooth.ini"}, pipe[1], err);
    ::close(pipe[1]);
    std::string text;
    ReadWholeFile(err, text);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 5) << text;
    EXPECT_NE(text.find("Broken pipe"), std::string::npos) << text;
}

// Standard output's own names are standard output: the OBJ goes there whole
// and the summary moves to standard error, as with "-".
TEST(HostStandardOutputNames, ActAsTheDash) {
    for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        TTestFolder folder;
        const std::string out = folder.File("out");
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const int status = RunHostTo({"--obj", name, FAKE_MODULE_PATH, folder.File("none.ini")}, fd, folder.File("err"));
        ::close(fd);
        std::string obj;
        std::string err;
        ReadWholeFile(out, obj);
        ReadWholeFile(folder.File("err"), err);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << ": " << err;
        EXPECT_EQ(obj.rfind("#", 0), 0u) << name << ": " << obj;
        EXPECT_EQ(obj.find("module    "), std::string::npos) << name;
        EXPECT_NE(err.find("obj       (standard output)"), std::string::npos) << name << ": " << err;
    }
}

// A descriptor whose file was deleted is refused, and no file named after
// its link ("... (deleted)") is made.
TEST(HostDeletedDescriptor, IsRefused) {
    TTestFolder folder;
    const std::string gone = folder.File("gone.obj");
    const int fd = ::open(gone.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::unlink(gone.c_str()), 0);
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const THostResult result = RunInProcess({"--obj", path, FAKE_MODULE_PATH, folder.File("none.ini")});
    ::close(fd);
    EXPECT_EQ(result.Exit, 5) << result.Err;
    EXPECT_NE(result.Err.find("it names a deleted file"), std::string::npos) << result.Err;
    EXPECT_FALSE(std::filesystem::exists(gone + " (deleted)"));
}

// A path as long as the system takes (4,095 bytes) is written, though its
// temporary file's name would push it past that.
TEST(HostLongPath, IsWritten) {
    TTestFolder folder;
    std::filesystem::path deep = folder.Folder.Path;
    const std::string segment(200, 'd');
    while (4095 - deep.native().size() > 256 + 201) deep /= segment;
    // One shorter folder, so that the file's name is 200 bytes.
    if (4094 - deep.native().size() > 255) deep /= std::string(4094 - deep.native().size() - 201, 'e');
    std::filesystem::create_directories(deep);
    const std::size_t room = 4095 - deep.native().size() - 1;
    ASSERT_LE(room, 255u);
    const std::filesystem::path out = deep / std::string(room, 'o');
    ASSERT_EQ(out.native().size(), 4095u);
    const THostResult result = RunInProcess({"--obj", out.native(), FAKE_MODULE_PATH, folder.File("none.ini")});
    EXPECT_EQ(result.Exit, 0) << result.Err;
    EXPECT_TRUE(std::filesystem::is_regular_file(out));
}

// --- Modules for another machine ---------------------------------------------

// A module built for another machine says so, in words, rather than in the
// loader's ("No such file or directory").
TEST(HostForeignModule, NamesItsMachine) {
    TTestFolder folder;
    std::string elf(64, '\0');
    elf.replace(0, 4, "\x7f" "ELF");
    elf[4] = 2;    // 64-bit
    elf[5] = 1;    // little-endian
    elf[16] = 3;   // a shared object
    elf[18] = static_cast<char>(183);  // aarch64
    std::string pe(128, '\0');
    pe.replace(0, 2, "MZ");
    pe[60] = 64;
    pe.replace(64, 4, std::string("PE\0\0", 4));
    pe[68] = 0x4C;
    pe[69] = 0x01;  // x86
    for (const auto& [name, bytes, words] :
         {std::tuple<const char*, std::string, const char*>{"arm.so", elf, "it is an ELF module for aarch64"},
          {"x86.dll", pe, "it is a PE module for x86"}}) {
        const THostResult result = RunInProcess({folder.Write(name, bytes), folder.File("none.ini")});
        EXPECT_EQ(result.Exit, 3) << result.Err;
        EXPECT_NE(result.Err.find(words), std::string::npos) << result.Err;
    }
}

// --- What a signal or a crash leaves ------------------------------------------

// SIGTERM while gnuplot draws ends gnuplot too, and leaves no temporary
// folder. A stand-in gnuplot that only waits shows it.
TEST(HostSignalledWhileDrawing, LeavesNoHelperAndNoFolder) {
    TTestFolder folder;
    TTestFolder temp;
    const std::string pidFile = folder.File("gnuplot.pid");
    const std::string gnuplot =
        folder.Write("gnuplot", "#!/bin/sh\necho $$ > '" + pidFile + "'\nexec sleep 60\n");
    ASSERT_EQ(::chmod(gnuplot.c_str(), 0755), 0);
    const TScopedEnv tmpdir("TMPDIR", temp.Folder.Path.c_str());
    std::vector<std::string> args = {GRIDHOST_PATH, "--gnuplot", gnuplot, "--png", folder.File("out.png"),
                                     BOXES_MODULE_PATH, EXAMPLES_DIR "/all-kinds-smooth.ini"};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t host = 0;
    ASSERT_EQ(posix_spawn(&host, argv[0], &actions, &attributes, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    long drawing = 0;
    for (int attempt = 0; attempt < 500 && drawing == 0; ++attempt) {
        std::ifstream in(pidFile);
        if (!(in >> drawing)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(drawing, 0);
    ::kill(host, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(host, &status, 0), host);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_TRUE(Ended(drawing)) << drawing;
    EXPECT_TRUE(std::filesystem::is_empty(temp.Folder.Path));
}

// A folder that a gridhost now gone left (it crashed) is removed by the next
// gridhost; one whose maker still runs, or that is no gridhost's, stays.
TEST(HostLeftFolders, OfAGoneProcessAreRemoved) {
    TTestFolder temp;
    const pid_t child = ::fork();
    if (child == 0) _exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const auto made = [&temp](const std::string& name) {
        std::filesystem::create_directories(temp.Folder.Path / name / "inner");
        return temp.Folder.Path / name;
    };
    const auto gone = made("gridhost-png-" + std::to_string(child) + "-0123456789abcdef");
    const auto goneSettings = made("gridhost-settings-" + std::to_string(child) + "-0123456789abcdef");
    const auto living = made("gridhost-png-" + std::to_string(::getpid()) + "-0123456789abcdef");
    const auto other = made("gridhost-png-notes");
    const TScopedEnv tmpdir("TMPDIR", temp.Folder.Path.c_str());
    const THostResult result = RunHost(temp, {"--version"});
    EXPECT_EQ(result.Exit, 0) << result.Err;
    EXPECT_FALSE(std::filesystem::exists(gone));
    EXPECT_FALSE(std::filesystem::exists(goneSettings));
    EXPECT_TRUE(std::filesystem::exists(living));
    EXPECT_TRUE(std::filesystem::exists(other));
}

#endif

}  // namespace

namespace {

// --- Words that must not mislead ---------------------------------------------

struct TWordsCase {
    const char* Name;
    std::vector<std::string> Args;  // before the settings file
    const char* Settings;           // its text
    const char* Says;
    const char* Never;
};

void PrintTo(const TWordsCase& c, std::ostream* os) { *os << c.Name; }

class HostWords : public testing::TestWithParam<TWordsCase> {};

TEST_P(HostWords, SayWhatIsWrong) {
    const TWordsCase& c = GetParam();
    TTestFolder folder;
    std::vector<std::string> args = c.Args;
    args.push_back(BOXES_MODULE_PATH);
    args.push_back(folder.Write("s.ini", c.Settings));
    const THostResult result = RunInProcess(args);
    const std::string all = result.Out + result.Err;
    EXPECT_NE(all.find(c.Says), std::string::npos) << all;
    EXPECT_EQ(all.find(c.Never), std::string::npos) << all;
}

const TWordsCase kWordsCases[] = {
    // The grid, not the Level, is too narrow.
    {"no_columns", {"--rows", "0", "--cols", "0", "--explain"}, "[Setup]\nSize=2\n",
     "the grid's 0 columns hold no face at any Level", "Level 2 makes one face"},
    // One face, not every shape.
    {"level_too_high", {"--explain"}, "[Setup]\nLevel=7\n", "(Level 5 or lower fits one face)", "or lower fits one)"},
#if !defined(_WIN32)
    {"output_in_proc", {"--obj", "/proc/version"}, "[Setup]\n", "cannot write /proc/version: ",
     "No such file or directory"},
#endif
};

INSTANTIATE_TEST_SUITE_P(Table, HostWords, testing::ValuesIn(kWordsCases),
                         [](const testing::TestParamInfo<TWordsCase>& param) { return std::string(param.param.Name); });

// A call that ends before its process said a word did not start; it did not
// "return before being loaded".
TEST(HostWordsTimeout, BeforeTheStartSaysSo) {
    EXPECT_EQ(TimeoutText(0.001, kStageStart),
              "did not start within 0.001 s: its process was ended before it loaded the module");
    EXPECT_EQ(TimeoutText(2, kStageName), "did not return within 2 s in PluginNameQX7");
}

// --help gives every option's range and every exit status's causes.
TEST(HostHelp, GivesRangesAndCauses) {
    const THostResult result = RunInProcess({"--help"});
    ASSERT_EQ(result.Exit, 0);
    for (const char* words : {"0..4096", "0..257", "each 64 to 8000", "at most 86400", "0 to 360", "did not return within --timeout",
                              "the sandbox refuses", "a closed standard output or FIFO", "built for\n     another machine"}) {
        EXPECT_NE(result.Out.find(words), std::string::npos) << words;
    }
}

}  // namespace
