// gridhost on the test modules and on the project's module: its exit status,
// messages and files checked.
//
// In this process, through its run function (RunInProcess): every test of
// what gridhost does, that is its options, summaries and output files, the
// checks that catch a module breaking the record, and its error paths, which
// are a message and an exit code the run function returns. Loading the test
// modules here is safe: every write of the fake module's modes lands inside
// the record or, a byte before its start or past its end, in the guard bytes
// gridhost allocates around it, so none can corrupt or end this process (a
// mode that could would need a program run); gridhost keeps no state from one
// run to the next and unloads every module it loaded.
//
// As a program of its own (RunHost), only where the process is what is
// tested, in the HostProgram tests at the end:
//   - the command line reaching main: on Windows the arguments come from the
//     UTF-16 command line, so that characters outside the ANSI code page
//     arrive whole;
//   - the exit status of the real process, for each kind of failure;
//   - the real program on one example, giving what the run function gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#endif

#include "boxes_version.h"
#include "exit_status.h"
#include "host_test_support.h"
#include "options.h"
#include "output_table.h"
#include "settings.h"

namespace {

// The summary line that starts with `label`, or "" when there is none.
std::string SummaryLine(const std::string& out, const std::string& label) {
    for (const std::string& line : SplitLines(out)) {
        if (line.rfind(label, 0) == 0) return line;
    }
    return "";
}

// Lines of an OBJ file that are not comments.
std::vector<std::string> ObjBody(const std::string& text) {
    std::vector<std::string> body;
    for (const std::string& line : SplitLines(text)) {
        if (line.empty() || line[0] != '#') body.push_back(line);
    }
    return body;
}

// --- The test module's known grid, worked out by hand ---------------------
//
//   row 0: (-0, 0, 0) (1, 0, 0) (1, 0, 0) (2, 0, 0)
//   row 1: ( 0, 1, 0) (1, 1, 0) (1, 1, 0) (2, 1, 0.5)
//   row 2: ( 0, 1, 0) (1, 1, 0) (1, 2, 0) (2, 2, 0.1)
//
// Vertex r * 4 + c + 1 is point (r, c). Of the six quads, three have area:
// (0, 0) a unit square, (0, 2) and (1, 2) bent ones. (0, 1) collapses onto
// the segment x = 1 between y = 0 and y = 1; (1, 0) has its two rows equal;
// (1, 1) has three corners at (1, 1, 0) and the fourth at (1, 2, 0).
const std::vector<std::string> kKnownVertices = {
    "v -0 0 0", "v 1 0 0", "v 1 0 0", "v 2 0 0",   "v 0 1 0",  "v 1 1 0",
    "v 1 1 0",  "v 2 1 0.5", "v 0 1 0", "v 1 1 0", "v 1 2 0", "v 2 2 0.1",
};

std::vector<std::string> WithFaces(std::vector<std::string> lines, const std::vector<std::string>& faces) {
    lines.insert(lines.end(), faces.begin(), faces.end());
    return lines;
}

TEST(HostKnownGrid, ObjHoldsEveryPointAndTheQuadsWithArea) {
    TTestFolder folder;
    const THostResult result =
        RunInProcess({"--obj", folder.File("known.obj"), FAKE_MODULE_PATH, folder.File("none.ini")});
    ASSERT_EQ(result.Exit, 0) << result.Err;
    EXPECT_EQ(ObjBody(folder.Read("known.obj")),
              WithFaces(kKnownVertices, {"f 1 2 6 5", "f 3 4 8 7", "f 7 8 12 11"}));
}

TEST(HostKnownGrid, KeepZeroAreaWritesEveryQuad) {
    TTestFolder folder;
    const THostResult result =
        RunInProcess({"--keep-zero-area", "--obj", folder.File("all.obj"), FAKE_MODULE_PATH, folder.File("none.ini")});
    ASSERT_EQ(result.Exit, 0) << result.Err;
    EXPECT_EQ(ObjBody(folder.Read("all.obj")),
              WithFaces(kKnownVertices,
                        {"f 1 2 6 5", "f 2 3 7 6", "f 3 4 8 7", "f 5 6 10 9", "f 6 7 11 10", "f 7 8 12 11"}));
}

TEST(HostKnownGrid, SummaryNamesTheModuleGridFacesAndBounds) {
    TTestFolder folder;
    const THostResult result = RunInProcess({FAKE_MODULE_PATH, folder.File("none.ini")});
    ASSERT_EQ(result.Exit, 0) << result.Err;
    // The settings file that is not there is named on standard error too.
    EXPECT_EQ(SplitLines(result.Err), std::vector<std::string>{"gridhost: settings file " + folder.File("none.ini") +
                                                               " is not read (not found): the module runs on its "
                                                               "defaults"});
    // The display string arrives as UTF-16 and is printed as UTF-8: u-umlaut,
    // then U+1F4E6 from a surrogate pair.
    EXPECT_EQ(SummaryLine(result.Out, "name"), "name      Fake \xC3\xBC\xF0\x9F\x93\xA6,1");
    EXPECT_EQ(SummaryLine(result.Out, "Kind"), "Kind      2");
    EXPECT_EQ(SummaryLine(result.Out, "grid"), "grid      3 rows x 4 columns, 12 points");
    EXPECT_EQ(SummaryLine(result.Out, "faces"), "faces     3 with area, of 6 quads");
    // (-0, 0, 0) is the origin too: eleven points are not.
    EXPECT_EQ(SummaryLine(result.Out, "bounds"),
              "bounds    x 0 .. 2   y 0 .. 2   z 0 .. 0.5   (11 points not at the origin)");
    EXPECT_LE(SplitLines(result.Out).size(), 24u) << "the summary fits one screen";
}

// --- Whose explanation: the loaded module against gridhost's own rules -----
//
// The test module writes its known grid whatever the settings say, which
// gridhost's own copy of the rules never gives: the summary names the first
// difference, the explanation says it is gridhost's, the JSON says both, and
// --strict fails on it.

struct TRulesCase {
    const char* Name;
    std::vector<std::string> Options;
    const char* Settings;  // the settings file's text, or null for no file
    const char* First;     // the first difference as the words give it
    const char* Part;      // and as the JSON names it
};

void PrintTo(const TRulesCase& c, std::ostream* os) { *os << c.Name; }

const TRulesCase kRulesCases[] = {
    // No file: the rules give the default Size 1, 9 x 129.
    {"GridSizeDiffers", {}, nullptr, "RowCount: the module wrote 3, gridhost's rules give 9", "rows"},
    // Size 7 keeps the host's 3 x 4, which no shape fills: every point is
    // the origin, +0, and the module's first is -0.
    {"PointDiffers", {"--rows", "3", "--cols", "4"}, "[Setup]\nSize=7\n",
     "row 0, column 0, x: the module wrote -0, gridhost's rules give 0", "point"},
};

class HostRules : public testing::TestWithParam<TRulesCase> {};

TEST_P(HostRules, ADifferentModuleIsToldInEveryForm) {
    const TRulesCase& c = GetParam();
    TTestFolder folder;
    const std::string settings = c.Settings != nullptr ? folder.Write("s.ini", c.Settings) : folder.File("none.ini");
    const auto run = [&](std::vector<std::string> options) {
        options.insert(options.end(), c.Options.begin(), c.Options.end());
        options.insert(options.end(), {FAKE_MODULE_PATH, settings});
        return RunInProcess(options);
    };
    const std::string first = std::string("first at ") + c.First;

    const THostResult text = run({"--explain"});
    ASSERT_EQ(text.Exit, 0) << text.Err;
    EXPECT_EQ(SummaryLine(text.Out, "rules"), "rules     the loaded module's grid differs from gridhost " BOXES_VERSION
                                              "'s own copy of the rules, " + first);
    EXPECT_NE(text.Out.find("\nexplanation (gridhost " BOXES_VERSION
                            "'s copy of the rules, not the loaded module's: see \"rules\" above)\n"),
              std::string::npos)
        << text.Out;

    const THostResult json = run({"--json"});
    ASSERT_EQ(json.Exit, 0) << json.Err;
    const nlohmann::ordered_json doc = nlohmann::ordered_json::parse(json.Out);
    EXPECT_EQ(doc["rules"]["explanation_by"], "gridhost " BOXES_VERSION);
    EXPECT_EQ(doc["rules"]["matches_module"], false);
    EXPECT_EQ(doc["rules"]["first_difference"]["part"], c.Part);
    EXPECT_EQ(doc["rules"]["first_difference"]["text"], c.First);

    const THostResult strict = run({"--strict"});
    EXPECT_EQ(strict.Exit, 6) << strict.Err;
    EXPECT_NE(strict.Err.find(first), std::string::npos) << strict.Err;
}

INSTANTIATE_TEST_SUITE_P(Table, HostRules, testing::ValuesIn(kRulesCases),
                         [](const testing::TestParamInfo<TRulesCase>& p) { return std::string(p.param.Name); });

// The project's module follows gridhost's rules: no "rules" line, and the
// explanation says it matches.
TEST(HostRulesOnBoxes, TheModuleMatchesAndTheExplanationSaysSo) {
    const THostResult result =
        RunInProcess({"--explain", BOXES_MODULE_PATH, std::string(EXAMPLES_DIR) + "/all-kinds-smooth.ini"});
    ASSERT_EQ(result.Exit, 0) << result.Err;
    EXPECT_EQ(SummaryLine(result.Out, "rules"), "");
    EXPECT_NE(result.Out.find("\nexplanation (gridhost " BOXES_VERSION
                              "'s copy of the rules, which matches the loaded module)\n"),
              std::string::npos)
        << result.Out;
}

TEST(HostKnownGrid, PointsTableReadsBackBitForBit) {
    TTestFolder folder;
    const THostResult result =
        RunInProcess({"--points", folder.File("points.txt"), FAKE_MODULE_PATH, folder.File("none.ini")});
    ASSERT_EQ(result.Exit, 0) << result.Err;
    const std::vector<std::string> lines = SplitLines(folder.Read("points.txt"));
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[0], "# row column x y z");
    EXPECT_EQ(lines[1], "0 0 -0 0 0");
    EXPECT_EQ(lines[8], "1 3 2 1 0.5");
    EXPECT_EQ(lines[12], "2 3 2 2 0.1");
    // The last z, parsed back, is the very double 0.1 the module wrote.
    const double z = std::strtod(lines[12].substr(lines[12].rfind(' ') + 1).c_str(), nullptr);
    const double written = 0.1;
    EXPECT_EQ(std::memcmp(&z, &written, sizeof z), 0);
}

// The summary says how the module finds the settings file, whatever it is.
struct TSettingsStatusCase {
    const char* Name;
    // Makes the settings file the case needs in `folder` and returns its
    // path, or "" where the case cannot be made (root reads any file).
    std::string (*Path)(const TTestFolder& folder);
    const char* Status;  // as the summary names it
};

void PrintTo(const TSettingsStatusCase& c, std::ostream* os) { *os << c.Name; }

const TSettingsStatusCase kSettingsStatusCases[] = {
    {"Read", [](const TTestFolder& f) { return f.Write("present.ini", "[Setup]\nLevel=1\n"); }, "read"},
    {"NotFound", [](const TTestFolder& f) { return f.File("no-such.ini"); }, "not found"},
    {"AFolder", [](const TTestFolder& f) { return PathToUtf8(f.Folder.Path); }, "not a regular file"},
#if !defined(_WIN32)
    // The real module opens a FIFO without blocking.
    {"AFifo",
     [](const TTestFolder& f) {
         const std::string fifo = f.File("fifo.ini");
         EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
         return fifo;
     },
     "not a regular file"},
    {"PathTooLong", [](const TTestFolder&) { return "/" + std::string(5000, 'p'); }, "path too long"},
    // Root runs it without its reach past permissions (see the test).
    {"NotReadable",
     [](const TTestFolder& f) -> std::string {
         const std::string locked = f.Write("locked.ini", "known\n");
         EXPECT_EQ(::chmod(locked.c_str(), 0), 0);
         return locked;
     },
     "not readable"},
    // Opens as a regular file, and fails on its first read.
    {"FailsToRead", [](const TTestFolder&) -> std::string { return "/proc/self/mem"; }, "not readable"},
#endif
};

class HostSettingsStatus : public testing::TestWithParam<TSettingsStatusCase> {};

// The settings file is passed on whatever its state, and the summary names
// its status; one that is not read is named on standard error as well.
TEST_P(HostSettingsStatus, IsNamedInTheSummaryAndOnStandardError) {
    const TSettingsStatusCase& c = GetParam();
    TTestFolder folder;
    const std::string path = c.Path(folder);
    ASSERT_FALSE(path.empty());
#if defined(_WIN32)
    const THostResult result = RunInProcess({BOXES_MODULE_PATH, path});
#else
    const THostResult result = RunInProcessWithinPermissions({BOXES_MODULE_PATH, path});
#endif
    EXPECT_EQ(result.Exit, 0) << result.Err;
    const bool read = std::string(c.Status) == "read";
    EXPECT_EQ(SummaryLine(result.Out, "settings"),
              "settings  " + path + " (" + c.Status + (read ? ")" : ": the module runs on its defaults)"));
    if (read) {
        EXPECT_EQ(result.Err, "");
    } else if (std::string(c.Status) == "not readable") {
        // With the system's reason.
        const std::vector<std::string> lines = SplitLines(result.Err);
        ASSERT_EQ(lines.size(), 1u) << result.Err;
        EXPECT_EQ(lines[0].rfind("gridhost: settings file " + path + " is not readable (", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find("): the module runs on its defaults"), std::string::npos) << lines[0];
    } else {
        EXPECT_EQ(SplitLines(result.Err), std::vector<std::string>{"gridhost: settings file " + path + " is not read (" +
                                                                   c.Status + "): the module runs on its defaults"});
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HostSettingsStatus, testing::ValuesIn(kSettingsStatusCases),
                         [](const testing::TestParamInfo<TSettingsStatusCase>& p) { return std::string(p.param.Name); });

// --- The host's grid sizes --------------------------------------------------

struct THostSizeCase {
    const char* Rows;
    const char* Cols;
    const char* Grid;       // the summary's grid line
    const char* Allocated;  // part of its host grid line
};

void PrintTo(const THostSizeCase& c, std::ostream* os) { *os << c.Rows << " x " << c.Cols; }

class HostSizes : public testing::TestWithParam<THostSizeCase> {};

// The test module keeps the size the host set and writes all of it; the host
// allocates at least 9 rows, and more when asked for more.
TEST_P(HostSizes, RecordFollowsRowsAndCols) {
    const THostSizeCase& c = GetParam();
    TTestFolder folder;
    const std::string settings = folder.Write("host-size.ini", "host-size\n");
    const THostResult result = RunInProcess({"--rows", c.Rows, "--cols", c.Cols, FAKE_MODULE_PATH, settings});
    ASSERT_EQ(result.Exit, 0) << result.Err;
    EXPECT_EQ(SummaryLine(result.Out, "grid"), c.Grid);
    EXPECT_NE(SummaryLine(result.Out, "host grid").find(c.Allocated), std::string::npos) << result.Out;
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, HostSizes,
    testing::Values(THostSizeCase{"2", "3", "grid      2 rows x 3 columns, 6 points", "9 rows allocated"},
                    THostSizeCase{"0", "0", "grid      0 rows x 0 columns, 0 points", "9 rows allocated"},
                    THostSizeCase{"1", "1", "grid      1 row x 1 column, 1 point", "9 rows allocated"},
                    THostSizeCase{"9", "257", "grid      9 rows x 257 columns, 2313 points", "9 rows allocated"},
                    THostSizeCase{"12", "257", "grid      12 rows x 257 columns, 3084 points", "12 rows allocated"}),
    [](const testing::TestParamInfo<THostSizeCase>& param) {
        return std::string(param.param.Rows) + "x" + param.param.Cols;
    });

// --- Modules that break the record ------------------------------------------

struct TBrokenCase {
    const char* Mode;  // the first line of the test module's settings file
    std::vector<std::string> Options;
    const char* Message;  // part of the one line the host prints
};

void PrintTo(const TBrokenCase& c, std::ostream* os) {
    *os << c.Mode;
    for (const std::string& option : c.Options) *os << ' ' << option;
}

// A test name from the mode and the options: letters and digits only.
std::string BrokenCaseName(const testing::TestParamInfo<TBrokenCase>& param) {
    std::string name = param.param.Mode;
    for (const std::string& option : param.param.Options) {
        name += '_';
        name.append(option, option.find_first_not_of('-'));
    }
    for (char& ch : name) {
        if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9'))) ch = '_';
    }
    return name;
}

class HostCatchesBrokenModule : public testing::TestWithParam<TBrokenCase> {};

TEST_P(HostCatchesBrokenModule, WithOneLineAndExitStatus4) {
    const TBrokenCase& c = GetParam();
    TTestFolder folder;
    const std::string settings = folder.Write("broken.ini", std::string(c.Mode) + "\n");
    std::vector<std::string> args = c.Options;
    args.insert(args.end(), {FAKE_MODULE_PATH, settings});
    const THostResult result = RunInProcess(args);
    ExpectOneLineError(result, 4, c.Message);
    EXPECT_NE(result.Err.find("broke the host's record"), std::string::npos) << result.Err;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, HostCatchesBrokenModule,
    testing::Values(
        TBrokenCase{"reserved-head-1", {}, "it wrote byte 1 of the head"},
        TBrokenCase{"reserved-head-431", {}, "it wrote byte 431 of the head"},
        // Equal to the first run's fill byte: the second run sees it.
        TBrokenCase{"reserved-head-a5", {}, "it wrote byte 2 of the head"},
        TBrokenCase{"beyond-cols", {}, "it wrote point (0, 4), outside the 3 x 4 grid it declared"},
        TBrokenCase{"beyond-rows", {}, "it wrote point (3, 0), outside the 3 x 4 grid it declared"},
        TBrokenCase{"last-slot", {"--rows", "3"}, "it wrote point (8, 256), outside the 3 x 4 grid"},
        TBrokenCase{"past-end", {}, "it wrote past the end of the record (9 rows allocated), at byte 0 after its end"},
        TBrokenCase{"past-end", {"--rows", "11"}, "past the end of the record (11 rows allocated)"},
        TBrokenCase{"before-start", {}, "it wrote before the start of the record, as far as byte -1"},
        // Beyond the guard bytes: the side and the distance still named.
        TBrokenCase{"far-past-end", {}, "it wrote past the end of the record (9 rows allocated), at byte 8300 after its end"},
        TBrokenCase{"very-far-past-end", {}, "it reached past the end of the record (9 rows allocated), at byte 300000 after its end"},
        TBrokenCase{"far-before-start", {}, "it reached before the start of the record, at byte -9000"},
        TBrokenCase{"kind-7", {}, "it set Kind to 7, where the host expects 2"},
        TBrokenCase{"rows-beyond", {}, "it declared 10 rows, but the record holds 9"},
        TBrokenCase{"rows-beyond", {"--rows", "12"}, "it declared 13 rows, but the record holds 12"},
        TBrokenCase{"cols-beyond", {}, "it declared 258 columns, but a row holds 257"},
        TBrokenCase{"negative-rows", {}, "it declared a grid of -1 x 4: a negative count"},
        TBrokenCase{"unwritten", {}, "it left point (2, 3) of its 3 x 4 grid unwritten"},
        TBrokenCase{"reads-host", {}, "gave different values at point (1, 1): the result depends on bytes it must not read"},
        TBrokenCase{"nan", {}, "it wrote point (1, 2) with y = nan: every coordinate must be finite"},
        TBrokenCase{"inf", {}, "it wrote point (2, 0) with z = -inf: every coordinate must be finite"}),
    BrokenCaseName);

// --- Bad input: one line, non-zero exit ---------------------------------------

struct TUnusableModuleCase {
    const char* Name;
    std::string (*Module)(const TTestFolder& folder);
    const char* Message;
};

void PrintTo(const TUnusableModuleCase& c, std::ostream* os) { *os << c.Name; }

const TUnusableModuleCase kUnusableModuleCases[] = {
    {"Missing", [](const TTestFolder& f) { return f.File("missing-module.so"); }, "not found"},
    {"NotAModule", [](const TTestFolder& f) { return f.Write("junk.module", "this is text, not a module\n"); },
     "cannot be loaded"},
    {"AFolder", [](const TTestFolder& f) { return PathToUtf8(f.Folder.Path); }, "is a folder"},
    {"NoExports", [](const TTestFolder&) { return std::string(FAKE_NO_EXPORTS_PATH); },
     "does not export PluginNameQX7 nor PluginExecQX7"},
    {"NameOnly", [](const TTestFolder&) { return std::string(FAKE_NAME_ONLY_PATH); }, "does not export PluginExecQX7"},
};

class HostUnusableModule : public testing::TestWithParam<TUnusableModuleCase> {};

TEST_P(HostUnusableModule, GivesExit3AndOneLine) {
    const TUnusableModuleCase& c = GetParam();
    TTestFolder folder;
    const THostResult result = RunInProcess({c.Module(folder), folder.File("none.ini")});
    ExpectOneLineError(result, 3, c.Message);
    // A system message has its inserts filled or left out (Windows words a
    // file that is not a module "Bad EXE format for %1").
    EXPECT_EQ(result.Err.find("%1"), std::string::npos) << result.Err;
}

INSTANTIATE_TEST_SUITE_P(Table, HostUnusableModule, testing::ValuesIn(kUnusableModuleCases),
                         [](const testing::TestParamInfo<TUnusableModuleCase>& p) { return std::string(p.param.Name); });

struct TUnwritableCase {
    const char* Name;
    const char* Option;
    std::string (*Path)(const TTestFolder& folder);
};

void PrintTo(const TUnwritableCase& c, std::ostream* os) { *os << c.Name; }

const TUnwritableCase kUnwritableCases[] = {
    {"ObjInAMissingFolder", "--obj", [](const TTestFolder& f) { return f.File("no-such-folder/out.txt"); }},
    {"ObjOnAFolder", "--obj", [](const TTestFolder& f) { return PathToUtf8(f.Folder.Path); }},
    {"PointsInAMissingFolder", "--points", [](const TTestFolder& f) { return f.File("no-such-folder/out.txt"); }},
    {"PointsOnAFolder", "--points", [](const TTestFolder& f) { return PathToUtf8(f.Folder.Path); }},
};

class HostUnwritableOutput : public testing::TestWithParam<TUnwritableCase> {};

TEST_P(HostUnwritableOutput, GivesExit5NamingIt) {
    const TUnwritableCase& c = GetParam();
    TTestFolder folder;
    const std::string path = c.Path(folder);
    ExpectOneLineError(RunInProcess({c.Option, path, FAKE_MODULE_PATH, folder.File("none.ini")}), 5,
                       "cannot write " + path);
}

INSTANTIATE_TEST_SUITE_P(Table, HostUnwritableOutput, testing::ValuesIn(kUnwritableCases),
                         [](const testing::TestParamInfo<TUnwritableCase>& p) { return std::string(p.param.Name); });

TEST(HostErrors, PictureWithoutGnuplot) {
    TTestFolder folder;
    const std::string missing = folder.File("no-gnuplot-here");
    ExpectOneLineError(RunInProcess({"--gnuplot", missing, "--png", folder.File("p.png"), FAKE_MODULE_PATH,
                                     folder.File("none.ini")}),
                       5, "cannot run " + missing);
    EXPECT_FALSE(std::filesystem::exists(folder.Folder.Path / "p.png"));
    // The advice suits the platform.
    const THostResult result = RunInProcess({"--gnuplot", missing, "--png", folder.File("p.png"), FAKE_MODULE_PATH,
                                             folder.File("none.ini")});
#if defined(_WIN32)
    EXPECT_EQ(result.Err.find("Debian"), std::string::npos) << result.Err;
    EXPECT_NE(result.Err.find("gnuplot for Windows"), std::string::npos) << result.Err;
#else
    EXPECT_NE(result.Err.find("Debian's gnuplot-nox"), std::string::npos) << result.Err;
#endif
}

struct TNonsenseRunCase {
    const char* Name;
    std::vector<std::string> Args;  // "M" stands for the test module, "S" for a settings path
};

void PrintTo(const TNonsenseRunCase& c, std::ostream* os) { *os << c.Name; }

const TNonsenseRunCase kNonsenseRunCases[] = {
    {"RowsNotANumber", {"--rows", "abc", "M", "S"}},
    {"ColsBeyondARow", {"--cols", "258", "M", "S"}},
    {"UnknownOption", {"--frobnicate", "M", "S"}},
    {"StyleUnknown", {"--style", "flat", "--png", "p.png", "M", "S"}},
    {"StyleWithoutPng", {"--style", "mesh", "M", "S"}},
    {"NoSettings", {"M"}},
    {"OptionAfterModule", {"M", "S", "--obj", "x.obj"}},
    {"ThirdPath", {"M", "S", "extra"}},
    {"Nothing", {}},
};

class HostNonsense : public testing::TestWithParam<TNonsenseRunCase> {};

// The run function refuses a command line it cannot take with exit 2 and one
// line, before the module is loaded.
TEST_P(HostNonsense, GivesExit2AndOneLine) {
    TTestFolder folder;
    std::vector<std::string> args;
    for (const std::string& a : GetParam().Args) {
        args.push_back(a == "M" ? std::string(FAKE_MODULE_PATH) : a == "S" ? folder.File("none.ini") : a);
    }
    ExpectOneLineError(RunInProcess(args), 2, "");
}

INSTANTIATE_TEST_SUITE_P(Table, HostNonsense, testing::ValuesIn(kNonsenseRunCases),
                         [](const testing::TestParamInfo<TNonsenseRunCase>& p) { return std::string(p.param.Name); });

// The help says where options go and what each picture style draws, and
// both are so: an option after MODULE is refused, and a mesh is one colour.
TEST(HostErrors, HelpSaysWhereOptionsGo) {
    const THostResult help = RunInProcess({"--help"});
    EXPECT_NE(help.Out.find("\nother options (every option, an output too, goes before MODULE and SETTINGS):\n"),
              std::string::npos)
        << help.Out;
    EXPECT_NE(help.Out.find("or a hidden-line mesh in one colour"), std::string::npos) << help.Out;
    TTestFolder folder;
    for (const std::vector<std::string>& late :
         {std::vector<std::string>{FAKE_MODULE_PATH, "--explain", folder.File("none.ini")},
          std::vector<std::string>{FAKE_MODULE_PATH, folder.File("none.ini"), "--strict"},
          std::vector<std::string>{FAKE_MODULE_PATH, folder.File("none.ini"), "--obj", folder.File("x.obj")}}) {
        ExpectOneLineError(RunInProcess(late), 2, "");
    }
}

// --- Every word checked: a write that fails gives exit 5 and the reason -----

struct TStreamCase {
    const char* Name;
    std::vector<std::string> Args;  // MODULE and SETTINGS are added where "M" and "S" stand
    const char* Message;            // what the one line on standard error starts with
};

void PrintTo(const TStreamCase& c, std::ostream* os) { *os << c.Name; }

const TStreamCase kStreamCases[] = {
    {"Help", {"--help"}, "gridhost: cannot write the help: "},
    {"Version", {"--version"}, "gridhost: cannot write the version: "},
    {"Summary", {"M", "S"}, "gridhost: cannot write the summary: "},
    {"Explanation", {"--explain", "M", "S"}, "gridhost: cannot write the summary: "},
    {"ObjOnStandardOutput", {"--obj", "-", "M", "S"}, "gridhost: cannot write (standard output): "},
    {"JsonOnStandardOutput", {"--json", "M", "S"}, "gridhost: cannot write (standard output): "},
};

class HostStreams : public testing::TestWithParam<TStreamCase> {
protected:
    // Runs gridhost with standard output on `outPath`, opened with `mode`.
    THostResult RunWithOutput(const std::string& outPath, const char* mode) {
        const TStreamCase& c = GetParam();
        std::vector<std::string> args;
        for (const std::string& a : c.Args) {
            args.push_back(a == "M" ? BOXES_MODULE_PATH : a == "S" ? std::string(EXAMPLES_DIR) + "/nine-rows-tiles.ini" : a);
        }
        std::FILE* out = std::fopen(outPath.c_str(), mode);
        EXPECT_NE(out, nullptr) << outPath;
        return RunInProcessTo(args, out, Folder);
    }

    void ExpectFailedWrite(const THostResult& result, const std::string& reason) {
        const TStreamCase& c = GetParam();
        EXPECT_EQ(result.Exit, 5) << result.Err;
        // The last line says why; the summary may stand before it, on
        // standard error when an output takes standard output.
        const std::vector<std::string> lines = SplitLines(result.Err);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) { return line.rfind("gridhost: ", 0) == 0; }),
                  1)
            << result.Err;
        EXPECT_EQ(lines.back().rfind(c.Message, 0), 0u) << lines.back();
        if (!reason.empty()) {
            EXPECT_EQ(lines.back(), c.Message + reason);
        }
    }

    TTestFolder Folder;
};

// A stream that refuses every write, as a pipe whose reader is gone or a
// handle without write access does: the C runtime's own failure, on Linux
// and on Windows.
TEST_P(HostStreams, AStreamThatRefusesWritesGivesExit5) {
    const std::string path = Folder.Write("read-only", "");
#if defined(_WIN32)
    const std::string reason;  // the runtime's words for it are its own
#else
    const std::string reason = std::strerror(EBADF);
#endif
    ExpectFailedWrite(RunWithOutput(path, "rb"), reason);
}

#if !defined(_WIN32)
// A full device: the failure shows only when the buffer is written out.
TEST_P(HostStreams, AFullDeviceGivesExit5AndTheSystemsReason) {
    ExpectFailedWrite(RunWithOutput("/dev/full", "w"), std::strerror(ENOSPC));
}
#endif

INSTANTIATE_TEST_SUITE_P(Table, HostStreams, testing::ValuesIn(kStreamCases),
                         [](const testing::TestParamInfo<TStreamCase>& p) { return std::string(p.param.Name); });

// --- The user's files -----------------------------------------------------------

// The names of the files in the folder, sorted: what a run left behind.
std::vector<std::string> FolderFiles(const TTestFolder& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Folder.Path)) {
        names.push_back(PathToUtf8(entry.path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// An output replaces the file at its path whole, and nothing else is left
// beside it.
TEST(HostSafeWrites, ReplaceTheOldFileWholeAndLeaveNothingElse) {
    TTestFolder folder;
    folder.Write("out.obj", "an older OBJ\n");
    folder.Write("out.txt", "older points\n");
    const THostResult result = RunInProcess(
        {"--obj", folder.File("out.obj"), "--points", folder.File("out.txt"), FAKE_MODULE_PATH, folder.File("none.ini")});
    ASSERT_EQ(result.Exit, 0) << result.Err;
    EXPECT_EQ(ObjBody(folder.Read("out.obj")), WithFaces(kKnownVertices, {"f 1 2 6 5", "f 3 4 8 7", "f 7 8 12 11"}));
    EXPECT_EQ(SplitLines(folder.Read("out.txt")).size(), 13u);
    EXPECT_EQ(FolderFiles(folder), (std::vector<std::string>{"out.obj", "out.txt"}));
}

// A write that fails keeps the old file as it was, leaves no new file beside
// it, and says why in the system's words.
TEST(HostSafeWrites, AFailedWriteKeepsTheOldFile) {
    TTestFolder folder;
    const std::string old = "the user's good OBJ\n";
    const std::string target = folder.Write("prev.obj", old);
    const std::vector<std::string> args = {"--keep-zero-area", "--obj", target, BOXES_MODULE_PATH,
                                           std::string(EXAMPLES_DIR) + "/all-kinds-smooth.ini"};
#if defined(_WIN32)
    // The file held open without sharing its deletion: Windows refuses to
    // replace it.
    HANDLE held = CreateFileW(PathFromUtf8(target).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const THostResult result = RunInProcess(args);
    CloseHandle(held);
    ExpectOneLineError(result, 5, "cannot write " + target + ": ");
    EXPECT_EQ(result.Err.find('%'), std::string::npos) << result.Err;
#else
    // A file size limit of 8 KB, far less than the OBJ: the write fails with
    // EFBIG rather than ending the process, as gridhost's main arranges.
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit small = {8192, limit.rlim_max};
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const THostResult result = RunInProcess(args);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, oldHandler);
    ExpectOneLineError(result, 5, "cannot write " + target + ": File too large");
#endif
    EXPECT_EQ(folder.Read("prev.obj"), old);
    EXPECT_EQ(FolderFiles(folder), std::vector<std::string>{"prev.obj"});
}

#if !defined(_WIN32)
// A device is written as it is, never replaced: a full disk gives its reason.
TEST(HostSafeWrites, AFullDeviceGivesTheSystemsReason) {
    const THostResult result =
        RunInProcess({"--obj", "/dev/full", BOXES_MODULE_PATH, std::string(EXAMPLES_DIR) + "/all-kinds-smooth.ini"});
    ExpectOneLineError(result, 5, "cannot write /dev/full: No space left on device");
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full", ec));
}
#endif

// An output that names an input or another output is refused before the
// module runs, naming both; the inputs stay as they were.
struct TClash {
    std::vector<std::string> Options;  // empty: the case cannot be made here
    std::string Message;
};

// The folder of a case: the settings file my.ini, and the paths the case
// names, made there.
struct TClashCase {
    const char* Name;
    TClash (*Make)(const TTestFolder& folder, const std::string& settings);
};

void PrintTo(const TClashCase& c, std::ostream* os) { *os << c.Name; }

std::string ModuleAgain() {
    const std::filesystem::path module = PathFromUtf8(FAKE_MODULE_PATH);
    return PathToUtf8(module.parent_path() / "." / module.filename());
}

const TClashCase kClashCases[] = {
    {"PointsOnTheSettings",
     [](const TTestFolder&, const std::string& settings) {
         return TClash{{"--points", settings}, "--points " + settings + " is the settings file " + settings};
     }},
    {"JsonOnTheSettings",
     [](const TTestFolder&, const std::string& settings) {
         return TClash{{"--json=" + settings}, "--json " + settings + " is the settings file"};
     }},
    {"ObjOnTheModule",
     [](const TTestFolder&, const std::string&) {
         return TClash{{"--obj", FAKE_MODULE_PATH}, std::string("--obj ") + FAKE_MODULE_PATH + " is the module " + FAKE_MODULE_PATH};
     }},
    {"PngOnTheModuleByAnotherPath",
     [](const TTestFolder&, const std::string&) { return TClash{{"--png", ModuleAgain()}, "--png " + ModuleAgain() + " is the module"}; }},
    {"TwoOutputsOnOneFile",
     [](const TTestFolder& f, const std::string&) {
         const std::string same = f.File("same.out");
         return TClash{{"--obj", same, "--points", same}, "--obj " + same + " and --points " + same + " name the same file"};
     }},
    // Neither exists: the same absolute path.
    {"TwoOutputsOnOnePathNotThereYet",
     [](const TTestFolder& f, const std::string&) {
         return TClash{{"--obj", f.File("no-such-folder/../same.out"), "--png", f.File("same.out")}, "name the same file"};
     }},
    {"TwoOutputsOnStandardOutput",
     [](const TTestFolder&, const std::string&) {
         return TClash{{"--obj", "-", "--points", "-"}, "--obj - and --points - name the same standard output"};
     }},
    {"PointsAndJsonOnStandardOutput",
     [](const TTestFolder&, const std::string&) {
         return TClash{{"--points", "-", "--json"}, "--points - and --json - name the same standard output"};
     }},
    {"ObjOnAHardLinkToTheSettings",
     [](const TTestFolder& f, const std::string& settings) {
         const std::string link = f.File("hard-link.ini");
         std::error_code ec;
         std::filesystem::create_hard_link(PathFromUtf8(settings), PathFromUtf8(link), ec);
         return ec ? TClash{} : TClash{{"--obj", link}, "--obj " + link + " is the settings file"};
     }},
};

class HostClash : public testing::TestWithParam<TClashCase> {};

// An output that names an input or another output is refused before the
// module runs, naming both; the inputs stay as they were.
TEST_P(HostClash, IsRefusedBeforeTheModuleRuns) {
    TTestFolder folder;
    const std::string settingsText = "[Setup]\nBoxes0Count=1\n";
    const std::string settings = folder.Write("my.ini", settingsText);
    const TClash clash = GetParam().Make(folder, settings);
    if (clash.Options.empty()) GTEST_SKIP() << "this case cannot be made here";
    std::vector<std::string> args = clash.Options;
    args.insert(args.end(), {FAKE_MODULE_PATH, settings});
    ExpectOneLineError(RunInProcess(args), 2, clash.Message);
    EXPECT_EQ(folder.Read("my.ini"), settingsText);
    EXPECT_FALSE(std::filesystem::exists(folder.Folder.Path / "same.out"));
}

INSTANTIATE_TEST_SUITE_P(Table, HostClash, testing::ValuesIn(kClashCases),
                         [](const testing::TestParamInfo<TClashCase>& p) { return std::string(p.param.Name); });

// "-" is standard output for the OBJ, the points and the JSON; the text
// summary then goes to standard error.
TEST(HostOutputs, DashIsStandardOutput) {
    TTestFolder folder;
    const std::string none = folder.File("none.ini");
    ASSERT_EQ(RunInProcess({"--obj", folder.File("known.obj"), "--points", folder.File("known.txt"), FAKE_MODULE_PATH,
                            none})
                  .Exit,
              0);
    const THostResult obj = RunInProcess({"--obj", "-", FAKE_MODULE_PATH, none});
    ASSERT_EQ(obj.Exit, 0) << obj.Err;
    EXPECT_EQ(obj.Out, folder.Read("known.obj"));
    EXPECT_EQ(SummaryLine(obj.Err, "faces"), "faces     3 with area, of 6 quads") << obj.Err;
    EXPECT_EQ(SummaryLine(obj.Err, "obj"), "obj       (standard output): 12 vertices, 3 faces") << obj.Err;

    const THostResult points = RunInProcess({"--points", "-", FAKE_MODULE_PATH, none});
    ASSERT_EQ(points.Exit, 0) << points.Err;
    EXPECT_EQ(points.Out, folder.Read("known.txt"));

    const THostResult json = RunInProcess({"--json=-", FAKE_MODULE_PATH, none});
    ASSERT_EQ(json.Exit, 0) << json.Err;
    EXPECT_EQ(nlohmann::json::parse(json.Out)["grid"]["points"], 12);
    EXPECT_FALSE(std::filesystem::exists("-")) << "no file named -";
}

// The JSON document's outputs give the counts the text shows; --json=FILE
// writes it to a file.
TEST(HostOutputs, JsonOutputsGiveTheCountsTheTextShows) {
    TTestFolder folder;
    const std::string none = folder.File("none.ini");
    const std::vector<std::string> outputs = {"--obj", folder.File("a.obj"), "--points", folder.File("a.txt")};
    std::vector<std::string> args = outputs;
    args.insert(args.end(), {FAKE_MODULE_PATH, none});
    const THostResult text = RunInProcess(args);
    ASSERT_EQ(text.Exit, 0) << text.Err;
    EXPECT_EQ(SummaryLine(text.Out, "obj"), "obj       " + folder.File("a.obj") + ": 12 vertices, 3 faces");
    EXPECT_EQ(SummaryLine(text.Out, "points"), "points    " + folder.File("a.txt") + ": 12 points");

    args.insert(args.begin(), "--json=" + folder.File("a.json"));
    const THostResult json = RunInProcess(args);
    ASSERT_EQ(json.Exit, 0) << json.Err;
    EXPECT_EQ(json.Out, "");
    const nlohmann::json doc = nlohmann::json::parse(folder.Read("a.json"));
    EXPECT_EQ(doc["outputs"]["obj"]["path"], folder.File("a.obj"));
    EXPECT_EQ(doc["outputs"]["obj"]["vertices"], 12);
    EXPECT_EQ(doc["outputs"]["obj"]["faces"], 3);
    EXPECT_EQ(doc["outputs"]["points"]["points"], 12);
    EXPECT_EQ(doc["outputs"]["points"]["standard_output"], false);
}

// --gltf writes a binary glTF 2.0 file of its declared length: a JSON chunk
// whose mesh holds two triangles, three corners each, for every face the
// summary counts, and a binary chunk that holds every buffer it describes.
TEST(HostOutputs, GltfHoldsTwoTrianglesForEachFace) {
    TTestFolder folder;
    const THostResult result = RunInProcess({"--gltf", folder.File("a.glb"), "--json", FAKE_MODULE_PATH, folder.File("none.ini")});
    ASSERT_EQ(result.Exit, 0) << result.Err;
    const nlohmann::json doc = nlohmann::json::parse(result.Out);
    const std::string glb = folder.Read("a.glb");
    const auto word = [&](std::size_t at) {
        uint32_t v = 0;
        if (at + 4 <= glb.size()) std::memcpy(&v, glb.data() + at, 4);
        return v;
    };
    ASSERT_GE(glb.size(), 20u);
    EXPECT_EQ(glb.substr(0, 4), "glTF");
    EXPECT_EQ(word(4), 2u);
    EXPECT_EQ(word(8), glb.size());
    const uint32_t jsonBytes = word(12);
    EXPECT_EQ(glb.substr(16, 4), "JSON");
    ASSERT_LE(20u + jsonBytes + 8, glb.size());
    const nlohmann::json gltf = nlohmann::json::parse(glb.substr(20, jsonBytes));
    const std::size_t binAt = 20 + jsonBytes;
    EXPECT_EQ(glb.substr(binAt + 4, 4), std::string("BIN\0", 4));
    EXPECT_EQ(binAt + 8 + word(binAt), glb.size());
    const nlohmann::json& position =
        gltf["accessors"][gltf["meshes"][0]["primitives"][0]["attributes"]["POSITION"].get<std::size_t>()];
    EXPECT_EQ(position["count"], 3 * doc["outputs"]["gltf"]["triangles"].get<int>());
    EXPECT_EQ(doc["outputs"]["gltf"]["triangles"], 2 * 3) << "the fake module's surface has 3 faces with area";
    for (const nlohmann::json& view : gltf["bufferViews"]) {
        EXPECT_LE(view.value("byteOffset", 0) + view["byteLength"].get<int>(), static_cast<int>(word(binAt)));
    }
}

// --schema prints the code's tables as one JSON document and nothing else:
// every settings key, output and option, each exit status.
TEST(HostSchema, IsEveryTableAsOneDocument) {
    const THostResult result = RunInProcess({"--schema"});
    ASSERT_EQ(result.Exit, 0) << result.Err;
    EXPECT_EQ(result.Err, "");
    const nlohmann::json schema = nlohmann::json::parse(result.Out);
    EXPECT_EQ(schema["settings"].size(), kSettingsKeyCount);
    EXPECT_EQ(schema["outputs"].size(), OutputTable().size());
    EXPECT_EQ(schema["options"].size(), OptionTable().size());
    EXPECT_EQ(schema["exit_statuses"].size(), ExitTable().size());
}

// --- Telling the user, and --strict -------------------------------------------

struct TStrictCase {
    const char* Name;
    const char* Settings;  // null: no settings file at all
    const char* Finding;   // part of --strict's line; null when there is none
};

void PrintTo(const TStrictCase& c, std::ostream* os) { *os << c.Name; }

class HostStrict : public testing::TestWithParam<TStrictCase> {};

// Without --strict every case runs to the end; with it, each finding fails
// the run with exit status 6 and one line.
TEST_P(HostStrict, FailsOnWhatTheUserShouldHear) {
    const TStrictCase& c = GetParam();
    TTestFolder folder;
    const std::string settings = c.Settings != nullptr ? folder.Write("s.ini", c.Settings) : folder.File("s.ini");
    const THostResult relaxed = RunInProcess({BOXES_MODULE_PATH, settings});
    EXPECT_EQ(relaxed.Exit, 0) << relaxed.Err;
    const THostResult strict = RunInProcess({"--strict", BOXES_MODULE_PATH, settings});
    if (c.Finding == nullptr) {
        EXPECT_EQ(strict.Exit, 0) << strict.Err;
        EXPECT_EQ(strict.Err, "");
    } else {
        ExpectOneLineError(strict, 6, "gridhost: --strict: ");
        EXPECT_NE(strict.Err.find(c.Finding), std::string::npos) << strict.Err;
        // And where to hear more.
        EXPECT_NE(strict.Err.find(" (gridhost --explain says why)\n"), std::string::npos) << strict.Err;
    }
    // The summary is there either way.
    EXPECT_EQ(SplitLines(strict.Out), SplitLines(relaxed.Out));
}

INSTANTIATE_TEST_SUITE_P(
    Findings, HostStrict,
    testing::Values(
        TStrictCase{"clean", "[Setup]\nBoxes0Count=1\nLevel=0\nSize=0\n", nullptr},
        TStrictCase{"keys_missing", "[Setup]\nBoxes0Count=1\n", nullptr},
        TStrictCase{"not_found", nullptr, "is not read (not found)"},
        TStrictCase{"warning", "[Setup]\nBoxes0Count=1\nBoxes0Count=1\n", "1 warning: line 3 repeated-key (gridhost --explain"},
        TStrictCase{"negative_level", "[Setup]\nBoxes0Count=1\nLevel=-2\n", "1 warning: line 3 negative-level (Level)"},
        TStrictCase{"two_warnings", "[Setup]\nBoxe0Count=1\nBoxes0Count=1\nLevel=3 ; three\n",
                    "2 warnings: line 2 misspelt-key, line 4 trailing-text (Level); Level on line 4 takes its default"},
        TStrictCase{"not_an_integer", "[Setup]\nBoxes0Count=1\nLevel=abc\n", "Level on line 3 takes its default (not an integer)"},
        TStrictCase{"not_placed", "[Setup]\nBoxes0Count=500\nSize=0\nLevel=0\n", "490 shapes asked for and not placed"}),
    [](const testing::TestParamInfo<TStrictCase>& param) { return std::string(param.param.Name); });

// --- Modules that crash ------------------------------------------------------------

struct TCrashCase {
    const char* Name;
    const char* Mode;     // the test module's settings file
    const char* NameEnv;  // what its display-string entry point does, or ""
    const char* Message;  // after "module MODULE "
};

const TCrashCase kCrashCases[] = {
    {"crash in the run", "crash", "", "crashed in PluginExecQX7 on its first run"},
    {"abort in the run", "abort", "", "aborted in PluginExecQX7 on its first run"},
    {"crash in the name", "known", "crash", "crashed in PluginNameQX7"},
    {"abort in the name", "known", "abort", "aborted in PluginNameQX7"},
};

// A module that crashes or aborts in either entry point gets one line naming
// it and the entry point, and exit status 4, not a signal's status. The
// program is what is tested here: on Windows such a module ends the process.
TEST(HostCrashingModule, IsToldOfWithExitStatus4) {
    TTestFolder folder;
    for (const TCrashCase& c : kCrashCases) {
        SCOPED_TRACE(c.Name);
        const std::string settings = folder.Write("crash.ini", std::string(c.Mode) + "\n");
        const TScopedEnv env("GRIDHOST_FAKE_NAME", c.NameEnv);
        const std::string message = std::string("module ") + FAKE_MODULE_PATH + " " + c.Message;
        ExpectOneLineError(RunHost(folder, {FAKE_MODULE_PATH, settings}), 4, message);
#if !defined(_WIN32)
        // On Linux the module runs in a child process, and the run function
        // in this process says the same.
        ExpectOneLineError(RunInProcess({FAKE_MODULE_PATH, settings}), 4, message);
#endif
    }
}

// --- Versions ---------------------------------------------------------------

TEST(HostVersion, VersionIsTheProjects) {
    TTestFolder folder;
    const THostResult result = RunInProcess({"--version"});
    EXPECT_EQ(result.Exit, 0) << result.Err;
    EXPECT_EQ(SplitLines(result.Out), std::vector<std::string>{"gridhost " BOXES_VERSION});
    EXPECT_EQ(result.Err, "");
}

// The summary shows the file version of a module that carries a version
// resource, which only the Windows build of the project's module does; a
// module without one gets no version line at all.
TEST(HostVersion, SummaryShowsTheModulesFileVersion) {
    TTestFolder folder;
    const THostResult boxes = RunInProcess({BOXES_MODULE_PATH, folder.File("none.ini")});
    ASSERT_EQ(boxes.Exit, 0) << boxes.Err;
#if defined(_WIN32)
    EXPECT_EQ(SummaryLine(boxes.Out, "version"), "version   " BOXES_FILE_VERSION);
#else
    EXPECT_EQ(SummaryLine(boxes.Out, "version"), "") << boxes.Out;
#endif

    const THostResult fake = RunInProcess({FAKE_MODULE_PATH, folder.File("none.ini")});
    ASSERT_EQ(fake.Exit, 0) << fake.Err;
    EXPECT_EQ(SummaryLine(fake.Out, "version"), "") << fake.Out;
}

// --- The project's module ---------------------------------------------------

// The examples' names, from the folder, as the cases' names.
std::vector<std::string> ExampleNames() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(EXAMPLES_DIR)) {
        if (entry.path().extension() == ".ini") names.push_back(PathToUtf8(entry.path().stem()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

class HostOnExample : public testing::TestWithParam<std::string> {};

// Every example passes the checks, shows something, and gives the grid
// gridhost's own copy of the rules gives.
TEST_P(HostOnExample, PassesTheChecks) {
    TTestFolder folder;
    const std::string settings = std::string(EXAMPLES_DIR) + "/" + GetParam() + ".ini";
    const THostResult result = RunInProcess({"--obj", folder.File("example.obj"), BOXES_MODULE_PATH, settings});
    ASSERT_EQ(result.Exit, 0) << result.Err;
    EXPECT_EQ(SummaryLine(result.Out, "Kind"), "Kind      2");
    EXPECT_NE(SummaryLine(result.Out, "settings").find(" (read)"), std::string::npos);
    EXPECT_EQ(SummaryLine(result.Out, "faces").find("faces     0 "), std::string::npos) << result.Out;
    EXPECT_NE(SummaryLine(result.Out, "bounds").find(" x "), std::string::npos) << result.Out;
    EXPECT_EQ(SummaryLine(result.Out, "rules"), "") << result.Out;
}

INSTANTIATE_TEST_SUITE_P(Examples, HostOnExample, testing::ValuesIn(ExampleNames()),
                         [](const testing::TestParamInfo<std::string>& p) {
                             std::string name = p.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(HostOnBoxes, OneClosedBoxWorkedByHand) {
    // Size 0 gives 5 x 257; at level 0 each of the six faces takes four
    // columns (256 down to 233) and has area only between its middle two, over
    // the four row gaps: 24 faces. The 24 columns of 5 rows, 120 points, span
    // the block from (-0.9375, -0.9375, -0.9375) to (-0.6875, -0.6875, -0.4375).
    TTestFolder folder;
    const std::string settings = folder.Write("box.ini", "[Setup]\nBoxes0Count=1\nLevel=0\nSize=0\n");
    const THostResult result = RunInProcess({BOXES_MODULE_PATH, settings});
    ASSERT_EQ(result.Exit, 0) << result.Err;
    EXPECT_EQ(SummaryLine(result.Out, "grid"), "grid      5 rows x 257 columns, 1285 points");
    EXPECT_EQ(SummaryLine(result.Out, "faces"), "faces     24 with area, of 1024 quads");
    EXPECT_EQ(SummaryLine(result.Out, "bounds"),
              "bounds    x -0.9375 .. -0.6875   y -0.9375 .. -0.6875   z -0.9375 .. -0.4375   (120 points not at "
              "the origin)");
}

TEST(HostOnBoxes, DefaultsWithoutSettingsFile) {
    TTestFolder folder;
    const THostResult result = RunInProcess({BOXES_MODULE_PATH, folder.File("none.ini")});
    ASSERT_EQ(result.Exit, 0) << result.Err;
    EXPECT_EQ(SummaryLine(result.Out, "name"), "name      Boxes,4");
    EXPECT_EQ(SummaryLine(result.Out, "grid"), "grid      9 rows x 129 columns, 1161 points");
    EXPECT_EQ(SummaryLine(result.Out, "faces"), "faces     0 with area, of 1024 quads");
    EXPECT_EQ(SummaryLine(result.Out, "bounds"), "bounds    none: every point is the origin");
}

// A size selector other than 0 or 1 leaves the host's grid size in place; the
// module must then keep inside whatever record the host hands it.
struct TChosenSizeCase {
    const char* Name;
    const char* Rows;
    const char* Cols;
};

void PrintTo(const TChosenSizeCase& c, std::ostream* os) { *os << c.Name; }

const TChosenSizeCase kChosenSizeCases[] = {
    {"Rows5Cols65", "5", "65"}, {"Rows9Cols257", "9", "257"}, {"Rows12Cols129", "12", "129"},
    {"Rows3Cols33", "3", "33"}, {"Rows2Cols257", "2", "257"}, {"Rows1Cols257", "1", "257"},
    {"Rows0Cols0", "0", "0"},   {"Rows9Cols0", "9", "0"},
};

class HostChosenSize : public testing::TestWithParam<TChosenSizeCase> {};

// A size selector other than 0 or 1 leaves the host's grid size in place; the
// module must then keep inside whatever record the host hands it.
TEST_P(HostChosenSize, KeepsTheRecordIntact) {
    const TChosenSizeCase& c = GetParam();
    TTestFolder folder;
    const std::string settings =
        folder.Write("host.ini", "[Setup]\nSize=7\nBoxes0Count=2\nBoxes1Count=1\nBoxes3Count=4\nLevel=1\n");
    const THostResult result = RunInProcess({"--rows", c.Rows, "--cols", c.Cols, BOXES_MODULE_PATH, settings});
    EXPECT_EQ(result.Exit, 0) << result.Err;
    const std::string rows = std::string(c.Rows) + (std::string(c.Rows) == "1" ? " row" : " rows");
    EXPECT_EQ(SummaryLine(result.Out, "grid").rfind("grid      " + rows + " x " + c.Cols + " columns", 0), 0u)
        << result.Out;
}

INSTANTIATE_TEST_SUITE_P(Table, HostChosenSize, testing::ValuesIn(kChosenSizeCases),
                         [](const testing::TestParamInfo<TChosenSizeCase>& p) { return std::string(p.param.Name); });

// --- The program itself ---------------------------------------------------------
//
// These start the built program: what they test is the process around the run
// function.

// The arguments reach the run function whole, characters that no ANSI code
// page holds included: on Windows main takes them from the UTF-16 command
// line. Both the settings file the module reads and the OBJ file written
// carry such a name.
TEST(HostProgram, ArgumentsOutsideAsciiArriveWhole) {
    TTestFolder folder;
    // u-umlaut, sharp s, a capital omega and U+1F4E6, which is two UTF-16 units.
    const std::string name = "Gr\xC3\xBC\xC3\x9F \xCE\xA9 \xF0\x9F\x93\xA6";
    const std::string settings = folder.Write(name + ".ini", "[Setup]\nBoxes0Count=1\nLevel=0\nSize=0\n");
    const std::string obj = folder.File(name + ".obj");
    const THostResult result = RunHost(folder, {"--obj", obj, BOXES_MODULE_PATH, settings});
    ASSERT_EQ(result.Exit, 0) << result.Err;
    EXPECT_EQ(SummaryLine(result.Out, "settings"), "settings  " + settings + " (read)");
    // The module found the file too: one closed box, not its defaults.
    EXPECT_EQ(SummaryLine(result.Out, "faces"), "faces     24 with area, of 1024 quads") << result.Out;
    EXPECT_EQ(SummaryLine(result.Out, "obj").rfind("obj       " + obj + ": ", 0), 0u) << result.Out;
    EXPECT_TRUE(std::filesystem::is_regular_file(PathFromUtf8(obj)));
}

// The process ends with the status the run function returned, one line on
// standard error the same as the run function's, for every kind of outcome.
struct TExitCase {
    const char* Name;
    std::vector<std::string> (*Args)(const TTestFolder& folder);
    int Exit;
    const char* Message;  // part of the one line on standard error, or null for none
};

void PrintTo(const TExitCase& c, std::ostream* os) { *os << c.Name; }

const TExitCase kExitCases[] = {
    {"Done", [](const TTestFolder&) { return std::vector<std::string>{"--version"}; }, 0, nullptr},
    {"Usage",
     [](const TTestFolder& f) { return std::vector<std::string>{"--frobnicate", FAKE_MODULE_PATH, f.File("none.ini")}; },
     2, "unknown option --frobnicate"},
    {"Module", [](const TTestFolder& f) { return std::vector<std::string>{f.File("missing-module.so"), f.File("none.ini")}; },
     3, "not found"},
    {"BrokenRecord",
     [](const TTestFolder& f) { return std::vector<std::string>{FAKE_MODULE_PATH, f.Write("broken.ini", "past-end\n")}; },
     4, "broke the host's record"},
    {"Output",
     [](const TTestFolder& f) {
         return std::vector<std::string>{"--obj", f.File("no-such-folder/out.obj"), FAKE_MODULE_PATH, f.File("none.ini")};
     },
     5, "cannot write"},
};

class HostProgramExit : public testing::TestWithParam<TExitCase> {};

// The process ends with the status the run function returned, one line on
// standard error the same as the run function's, for every kind of outcome.
TEST_P(HostProgramExit, IsTheRunFunctions) {
    const TExitCase& c = GetParam();
    TTestFolder folder;
    const std::vector<std::string> args = c.Args(folder);
    const THostResult program = RunHost(folder, args);
    if (c.Message == nullptr) {
        EXPECT_EQ(program.Exit, c.Exit) << program.Err;
        EXPECT_EQ(program.Err, "");
    } else {
        ExpectOneLineError(program, c.Exit, c.Message);
    }
    const THostResult run = RunInProcess(args);
    EXPECT_EQ(program.Exit, run.Exit);
    EXPECT_EQ(SplitLines(program.Out), SplitLines(run.Out));
    EXPECT_EQ(SplitLines(program.Err), SplitLines(run.Err));
}

INSTANTIATE_TEST_SUITE_P(Table, HostProgramExit, testing::ValuesIn(kExitCases),
                         [](const testing::TestParamInfo<TExitCase>& p) { return std::string(p.param.Name); });

// The real program on one example: the same summary and the same OBJ file as
// the run function gives for the same arguments.
TEST(HostProgram, OnAnExampleGivesWhatTheRunFunctionGives) {
    TTestFolder folder;
    const std::vector<std::string> args = {"--obj", folder.File("example.obj"), BOXES_MODULE_PATH,
                                           std::string(EXAMPLES_DIR) + "/all-kinds-smooth.ini"};
    const THostResult program = RunHost(folder, args);
    ASSERT_EQ(program.Exit, 0) << program.Err;
    EXPECT_EQ(program.Err, "");
    const std::string programObj = folder.Read("example.obj");
    const THostResult run = RunInProcess(args);
    ASSERT_EQ(run.Exit, 0) << run.Err;
    EXPECT_EQ(SplitLines(program.Out), SplitLines(run.Out));
    EXPECT_EQ(programObj, folder.Read("example.obj"));
    EXPECT_EQ(SummaryLine(program.Out, "faces").find("faces     0 "), std::string::npos) << program.Out;
}

}  // namespace
