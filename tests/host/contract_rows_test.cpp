// Every row of the contract's tables has its own named case, and a row
// without one fails here: the options and outputs by the command line they
// are given on, the settings keys and shape kinds by a settings file that
// names them, the exit statuses by the test that brings each about. The
// conflicts of the option table are tried pair by pair from the table itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "exit_status.h"
#include "host_grid.h"
#include "named_cases.h"
#include "options.h"
#include "output_table.h"
#include "profile_reader.h"
#include "scene.h"
#include "settings.h"
#include "utf.h"

namespace {

// --- Options and outputs: each row given on a command line ------------------

struct TLineCase {
    const char* Row;   // the option or output the case is for
    const char* Name;
    std::vector<std::string> Args;  // MODULE and SETTINGS are added after them
    const char* Error;              // part of the refusal, or null where the line is taken
    std::function<bool(const THostOptions&)> Took;  // what it set, where taken
};

void PrintTo(const TLineCase& c, std::ostream* os) { *os << c.Name; }

const TLineCase kLineCases[] = {
    {"--rows", "rows at the most", {"--rows", "4096"}, nullptr, [](const auto& o) { return o.Rows == kMaxHostRows; }},
    {"--rows", "rows past the most", {"--rows=4097"}, "a row count from 0 to 4096", nullptr},
    {"--cols", "no columns", {"--cols", "0"}, nullptr, [](const auto& o) { return o.Cols == 0; }},
    {"--cols", "columns past a row", {"--cols", "258"}, "a column count from 0 to 257", nullptr},
    {"--keep-zero-area", "zero area kept", {"--keep-zero-area"}, nullptr, [](const auto& o) { return o.KeepZeroArea; }},
    {"--keep-zero-area", "a flag takes no value", {"--keep-zero-area=1"}, "takes no value", nullptr},
    {"--style", "mesh", {"--style", "mesh", "--png", "p.png"}, nullptr,
     [](const auto& o) { return o.Style == TPlotStyle::Mesh; }},
    {"--style", "style without a picture", {"--style", "mesh"}, "changes --png's output", nullptr},
    {"--size", "size at its bounds", {"--size=64x8000", "--png", "p.png"}, nullptr,
     [](const auto& o) { return o.Width == 64 && o.Height == 8000; }},
    {"--size", "size below its bounds", {"--size=63x600", "--png", "p.png"}, "each 64 to 8000 pixels", nullptr},
    {"--view", "view at its bounds", {"--view", "360,0", "--png", "p.png"}, nullptr,
     [](const auto& o) { return o.ViewRotX == 360 && o.ViewRotZ == 0; }},
    {"--view", "view past its bounds", {"--view", "361,0", "--png", "p.png"}, "from 0 to 360", nullptr},
    {"--gnuplot", "a gnuplot of its own", {"--gnuplot", "/opt/gp", "--png", "p.png"}, nullptr,
     [](const auto& o) { return o.Gnuplot == "/opt/gp"; }},
    {"--gnuplot", "no program", {"--gnuplot=", "--png", "p.png"}, "is not a program", nullptr},
    {"--timeout", "half a second", {"--timeout", "0.5"}, nullptr, [](const auto& o) { return o.TimeoutSeconds == 0.5; }},
    {"--timeout", "no time", {"--timeout", "0"}, "above 0 and at most 86400", nullptr},
    {"--memory", "memory at its least", {"--memory", "64"}, nullptr,
     [](const auto& o) { return o.MemoryBytes == uint64_t{64} << 20; }},
    {"--memory", "memory below its least", {"--memory=63"}, "a number of MiB from 64 to 1048576", nullptr},
    {"--explain", "explained", {"--explain"}, nullptr, [](const auto& o) { return o.Explain; }},
    {"--explain", "explained in the document too", {"--explain", "--json"}, nullptr,
     [](const auto& o) { return o.Explain && OutputPath(o, "--json") == kStandardOutput; }},
    {"--strict", "strict", {"--strict"}, nullptr, [](const auto& o) { return o.Strict; }},
    {"--schema", "schema", {"--schema"}, nullptr, [](const auto& o) { return o.Schema; }},
    {"--schema", "schema and help", {"--schema", "-h"}, "--schema and --help conflict", nullptr},
    {"--version", "version", {"--version"}, nullptr, [](const auto& o) { return o.Version; }},
    {"--version", "version and help", {"--help", "--version"}, "--help and --version conflict", nullptr},
    {"--help", "help by its alias", {"-h"}, nullptr, [](const auto& o) { return o.Help; }},
    {"--obj", "obj to a file", {"--obj", "a.obj"}, nullptr, [](const auto& o) { return OutputPath(o, "--obj") == "a.obj"; }},
    {"--obj", "obj twice", {"--obj", "a.obj", "--obj", "b.obj"}, "is given twice", nullptr},
    {"--points", "points to standard output", {"--points", "-"}, nullptr,
     [](const auto& o) { return OutputPath(o, "--points") == kStandardOutput; }},
    {"--gltf", "glTF to a file", {"--gltf=a.glb"}, nullptr, [](const auto& o) { return OutputPath(o, "--gltf") == "a.glb"; }},
    {"--png", "no picture on standard output", {"--png", "-"}, "cannot go to standard output", nullptr},
    {"--png", "picture to a file", {"--png", "p.png"}, nullptr, [](const auto& o) { return OutputPath(o, "--png") == "p.png"; }},
    {"--json", "document on standard output", {"--json"}, nullptr,
     [](const auto& o) { return OutputPath(o, "--json") == kStandardOutput; }},
    {"--json", "document's file after =", {"--json=d.json"}, nullptr,
     [](const auto& o) { return OutputPath(o, "--json") == "d.json"; }},
};

class ContractLine : public testing::TestWithParam<TLineCase> {};

TEST_P(ContractLine, IsTakenOrRefusedWithItsReason) {
    const TLineCase& c = GetParam();
    std::vector<std::string> args = c.Args;
    args.insert(args.end(), {"module.so", "settings.ini"});
    THostOptions options;
    std::string error;
    const bool taken = ParseOptions(args, options, error);
    if (c.Error == nullptr) {
        ASSERT_TRUE(taken) << error;
        EXPECT_TRUE(c.Took(options));
    } else {
        ASSERT_FALSE(taken);
        EXPECT_NE(error.find(c.Error), std::string::npos) << error;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ContractLine, testing::ValuesIn(kLineCases), kByName);

// A value the row takes, for the pairs below: its default, written as the
// command line writes it.
std::vector<std::string> Given(const std::string& name) {
    for (const TOptionRow& row : OptionTable()) {
        if (name != row.Name) continue;
        if (row.Value == nullptr) return {name};
        return {name + "=" + row.Default(THostOptions{})};
    }
    const TOutputRow* output = FindOutputRow(name);
    if (output != nullptr && output->Document) return {name};
    return {name, "out.file"};
}

TEST(ContractConflicts, EveryPairTheTableNamesIsRefusedEitherWayRound) {
    int pairs = 0;
    for (const TOptionRow& row : OptionTable()) {
        for (const char* other : row.Conflicts) {
            for (const bool swapped : {false, true}) {
                std::vector<std::string> args = Given(swapped ? other : row.Name);
                for (const std::string& arg : Given(swapped ? row.Name : other)) args.push_back(arg);
                args.insert(args.end(), {"module.so", "settings.ini"});
                THostOptions options;
                std::string error;
                EXPECT_FALSE(ParseOptions(args, options, error)) << row.Name << " with " << other;
                EXPECT_NE(error.find("conflict"), std::string::npos) << error;
            }
            ++pairs;
        }
    }
    EXPECT_GT(pairs, 0) << "the option table names no conflict";
}

TEST(ContractConflicts, NameRowsThatExist) {
    for (const TOptionRow& row : OptionTable()) {
        for (const char* other : row.Conflicts) {
            const bool option = std::any_of(OptionTable().begin(), OptionTable().end(),
                                            [&](const TOptionRow& r) { return std::string(r.Name) == other; });
            EXPECT_TRUE(option || FindOutputRow(other) != nullptr) << row.Name << " conflicts with " << other;
            EXPECT_NE(std::string(row.Name), other);
        }
    }
}

// --- Settings keys and shape kinds: each row named in a settings file -------

// The settings a file of `text` gives, read as a run reads them.
TBoxSettings SettingsOf(const std::string& text) {
    TMemorySource memory{reinterpret_cast<const unsigned char*>(text.data()), text.size()};
    TProfileValue values[kSettingsKeyCount];
    ProfileLookup(MemoryByteSource(memory), kSettingsSection, kSettingsKeys, values, kSettingsKeyCount);
    return SettingsFromValues(values);
}

TSceneLayout LayoutOf(const TBoxSettings& settings) {
    const TGridSize size = SceneGridSize(settings.Size, kDefaultHostRows, kDefaultHostCols);
    TSceneLayout layout;
    LayoutScene(settings, size.RowCount, size.ColCount, &layout);
    return layout;
}

struct TFileCase {
    const char* Row;  // the key or the kind the case is for
    const char* Name;
    const char* Lines;  // of section Setup
    std::function<bool(const TBoxSettings&, const TSceneLayout&)> Holds;
};

void PrintTo(const TFileCase& c, std::ostream* os) { *os << c.Name; }

// The only shape placed is one of kind `kind`, as wide as its patches make it.
bool OneShapeOf(const TSceneLayout& layout, int32_t kind) {
    return layout.PlacementCount == 1 && layout.Placements[0].Kind == kind &&
           layout.Kinds[kind].ShapeColumns == 4 * layout.Span * kShapeKindTable[kind].PatchCount;
}

const TFileCase kKeyCases[] = {
    {"Boxes0Count", "one closed box asked for", "Boxes0Count=1", [](const auto& s, const auto&) { return s.Boxes0Count == 1; }},
    {"Boxes1Count", "one open box asked for", "Boxes1Count=1", [](const auto& s, const auto&) { return s.Boxes1Count == 1; }},
    {"Boxes2Count", "one sleeve asked for", "Boxes2Count=1", [](const auto& s, const auto&) { return s.Boxes2Count == 1; }},
    {"Boxes3Count", "a negative count places none", "Boxes3Count=-5",
     [](const auto& s, const auto& l) { return s.Boxes3Count == -5 && l.PlacementCount == 0; }},
    {"Level", "level below 0 spans one column", "Level=-3", [](const auto&, const auto& l) { return l.Span == 1; }},
    {"Crystallized", "any value but 0 is true", "Crystallized=7", [](const auto& s, const auto&) { return s.Crystallized; }},
    {"Size", "size 0 is the wide grid", "Size=0", [](const auto&, const auto& l) {
         const TGridSize wide = SceneGridSize(0, 0, 0);
         return l.RowCount == wide.RowCount && l.ColumnCount == wide.ColCount;
     }},
    {"closed box", "a closed box placed", "Boxes0Count=1", [](const auto&, const auto& l) { return OneShapeOf(l, kClosedBoxKind); }},
    {"open box", "an open box placed", "Boxes1Count=1", [](const auto&, const auto& l) { return OneShapeOf(l, kOpenBoxKind); }},
    {"sleeve", "a sleeve placed", "Boxes2Count=1", [](const auto&, const auto& l) { return OneShapeOf(l, kSleeveKind); }},
    {"tile", "a tile placed", "Boxes3Count=1\nLevel=0", [](const auto&, const auto& l) { return OneShapeOf(l, kTileKind); }},
};

class ContractFile : public testing::TestWithParam<TFileCase> {};

TEST_P(ContractFile, IsReadAndLaidOut) {
    const TBoxSettings settings = SettingsOf(std::string("[Setup]\n") + GetParam().Lines + "\n");
    EXPECT_TRUE(GetParam().Holds(settings, LayoutOf(settings)));
}

INSTANTIATE_TEST_SUITE_P(Table, ContractFile, testing::ValuesIn(kKeyCases), kByName);

// --- Exit statuses: each brought about by a test of its own -----------------

// The test, by its suite and name, that brings each status about. Status 1
// is an exception gridhost did not expect: nothing from outside can bring it
// about on purpose, so its row names no test, and says so here.
const std::map<int, std::string> kExitCases = {
    {kExitDone, "HostOnBoxes.OneClosedBoxWorkedByHand"},
    {kExitInternal, ""},
    {kExitUsage, "HostNonsense.GivesExit2AndOneLine"},
    {kExitModule, "HostUnusableModule.GivesExit3AndOneLine"},
    {kExitBrokenRecord, "HostCatchesBrokenModule.WithOneLineAndExitStatus4"},
    {kExitOutput, "HostUnwritableOutput.GivesExit5NamingIt"},
    {kExitStrict, "HostStrict.FailsOnWhatTheUserShouldHear"},
};

// The test, by its suite and name, that reads back what each output wrote:
// a row's parse case shows only that the command line takes it. The
// picture's test needs gnuplot and is built only where it is found.
const std::map<std::string, std::string> kWrittenCases = {
    {"--obj", "HostKnownGrid.ObjHoldsEveryPointAndTheQuadsWithArea"},
    {"--points", "HostKnownGrid.PointsTableReadsBackBitForBit"},
    {"--gltf", "HostOutputs.GltfHoldsTwoTrianglesForEachFace"},
#ifdef GNUPLOT_PATH
    {"--png", "HostPicture.IsAPngOfTheSizeAskedFor"},
#else
    {"--png", ""},
#endif
    {"--json", "HostOutputs.JsonOutputsGiveTheCountsTheTextShows"},
};

// The test, by its suite and name, that shows what each option does, for
// the same reason. A test built only where what it needs is found (gnuplot,
// Linux's sandbox and its memory bound, which a sanitizer's build goes
// without) is named only there.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BOXES_ROWS_SANITIZED 1
#endif
#endif
const std::map<std::string, std::string> kEffectCases = {
    {"--rows", "HostSizes.RecordFollowsRowsAndCols"},
    {"--cols", "HostSizes.RecordFollowsRowsAndCols"},
    {"--keep-zero-area", "HostKnownGrid.KeepZeroAreaWritesEveryQuad"},
#ifdef GNUPLOT_PATH
    {"--style", "HostPicture.IsAPngOfTheSizeAskedFor"},
    {"--size", "HostPicture.IsAPngOfTheSizeAskedFor"},
    {"--view", "HostPicture.IsAPngOfTheSizeAskedFor"},
    {"--gnuplot", "HostPictureEdges.GnuplotThatFails"},
#else
    {"--style", ""},
    {"--size", ""},
    {"--view", ""},
    {"--gnuplot", ""},
#endif
    {"--timeout", "HostArmsLength.EndsTheModuleAndSaysWhy"},
#if defined(_WIN32) || defined(__SANITIZE_ADDRESS__) || defined(BOXES_ROWS_SANITIZED)
    {"--memory", ""},
#else
    {"--memory", "SandboxMemory.RunningOutIsNamed"},
#endif
    {"--explain", "Explanation.GivesTheKeyFactsInTextAndJson"},
    {"--strict", "HostStrict.FailsOnWhatTheUserShouldHear"},
    {"--schema", "HostSchema.IsEveryTableAsOneDocument"},
    {"--version", "HostVersion.VersionIsTheProjects"},
    {"--help", "HostErrors.HelpSaysWhereOptionsGo"},
};

// Whether this program holds the test `name` ("Suite.Test"), parameterised
// or not.
bool HasTest(const std::string& name) {
    const testing::UnitTest& all = *testing::UnitTest::GetInstance();
    for (int i = 0; i < all.total_test_suite_count(); ++i) {
        const testing::TestSuite& suite = *all.GetTestSuite(i);
        std::string suiteName = suite.name();
        if (const std::size_t slash = suiteName.find('/'); slash != std::string::npos) suiteName.erase(0, slash + 1);
        for (int j = 0; j < suite.total_test_count(); ++j) {
            std::string test = suite.GetTestInfo(j)->name();
            if (const std::size_t slash = test.find('/'); slash != std::string::npos) test.erase(slash);
            if (suiteName + "." + test == name) return true;
        }
    }
    return false;
}

// --- Every row has its case -------------------------------------------------

template <typename Cases>
int CasesFor(const Cases& cases, const std::string& row) {
    return static_cast<int>(std::count_if(std::begin(cases), std::end(cases),
                                          [&](const auto& c) { return row == c.Row; }));
}

// The test `tests` names for `row` (`what`, in words) is one this program
// holds; "" names none, for a test not built here or a row nothing from
// outside brings about.
template <typename Key>
void ExpectNamedTest(const std::map<Key, std::string>& tests, const Key& row, const std::string& what, const char* of) {
    const auto named = tests.find(row);
    if (named == tests.end()) {
        ADD_FAILURE() << what << " has no test" << of;
        return;
    }
    if (!named->second.empty()) {
        EXPECT_TRUE(HasTest(named->second)) << what << ": no test " << named->second;
    }
}

TEST(ContractRows, EachHasANamedCase) {
    for (const TOptionRow& row : OptionTable()) {
        EXPECT_GT(CasesFor(kLineCases, row.Name), 0) << "option " << row.Name;
        ExpectNamedTest(kEffectCases, std::string(row.Name), std::string("option ") + row.Name, " of what it does");
    }
    for (const TOutputRow& row : OutputTable()) {
        EXPECT_GT(CasesFor(kLineCases, row.Option), 0) << "output " << row.Option;
        ExpectNamedTest(kWrittenCases, std::string(row.Option), std::string("output ") + row.Option, " of what it writes");
    }
    for (const TSetting& key : kSettings) {
        EXPECT_GT(CasesFor(kKeyCases, Utf16ToUtf8(key.Name)), 0) << "settings key " << Utf16ToUtf8(key.Name);
    }
    for (const TShapeKind& kind : kShapeKindTable) EXPECT_GT(CasesFor(kKeyCases, kind.Name), 0) << "shape kind " << kind.Name;
    for (const TExitRow& row : ExitTable()) {
        const int status = row.Status;
        ExpectNamedTest(kExitCases, status, "exit status " + std::to_string(status), "");
    }
}

// A case for a row that no longer exists is a case of nothing.
TEST(ContractRows, NoCaseNamesARowTheTablesLack) {
    for (const TLineCase& c : kLineCases) {
        const bool option = std::any_of(OptionTable().begin(), OptionTable().end(),
                                        [&](const TOptionRow& r) { return std::string(r.Name) == c.Row; });
        EXPECT_TRUE(option || FindOutputRow(c.Row) != nullptr) << c.Name;
    }
    for (const TFileCase& c : kKeyCases) {
        const bool key = std::any_of(std::begin(kSettings), std::end(kSettings),
                                     [&](const TSetting& s) { return Utf16ToUtf8(s.Name) == c.Row; });
        const bool kind = std::any_of(std::begin(kShapeKindTable), std::end(kShapeKindTable),
                                      [&](const TShapeKind& k) { return std::string(k.Name) == c.Row; });
        EXPECT_TRUE(key || kind) << c.Name;
    }
    for (const auto& effect : kEffectCases) {
        EXPECT_TRUE(std::any_of(OptionTable().begin(), OptionTable().end(),
                                [&](const TOptionRow& r) { return effect.first == r.Name; }))
            << effect.first;
    }
    for (const auto& written : kWrittenCases) EXPECT_NE(FindOutputRow(written.first), nullptr) << written.first;
    for (const auto& exitCase : kExitCases) {
        const auto& [status, test] = exitCase;
        const auto wanted = status;  // a lambda may not capture a structured binding in every compiler
        EXPECT_TRUE(std::any_of(ExitTable().begin(), ExitTable().end(), [&](const TExitRow& r) { return r.Status == wanted; }))
            << test;
    }
}

}  // namespace
