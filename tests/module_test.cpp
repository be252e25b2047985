// Whole runs through the module's exported functions, loaded as a host loads
// it, on a record surrounded by guard bytes: every byte of the record is
// checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <string>

#include "built_module.h"
#include "scene.h"
#include "test_files.h"
#include "test_grid.h"

namespace {

// EXPECT_NE rather than ASSERT_NE, since gtest's ASSERT macros can only return from void
// functions; the failure is still recorded against the calling test.
const TLoadedModule& Module() {
    const TLoadedModule& module = BuiltModule();
    EXPECT_NE(module.Handle, nullptr) << "the module could not be loaded";
    EXPECT_NE(module.Exec, nullptr);
    return module;
}

TEST(PluginNameQX7, IsAConstantDisplayString) {
    const TLoadedModule& module = Module();
    ASSERT_NE(module.Name, nullptr);
    const char16_t* first = module.Name();
    EXPECT_EQ(std::u16string(first), u"Boxes,4");
    // A second call must return the very same pointer, not just equal text, so the module hands
    // out one fixed string rather than building a new one each call.
    EXPECT_EQ(module.Name(), first);
}

// One row of the table: the bytes written as the settings file, the settings the module must read
// from them, and the grid's shape.
struct RunCase {
    const char* name;
    std::optional<std::string> file;  // settings file's bytes; none: no file at that path
    TBoxSettings expected;            // what the file must read as
    // allocatedRows is how many rows the buffer really has; hostRows and hostCols are what the
    // record claims, which cases set to zero, negative or beyond a row's slots to test how far the
    // module writes.
    std::size_t allocatedRows = 9;
    int32_t hostRows = 9;
    int32_t hostCols = 129;
};

// Covers each box kind smooth and stepped, both file encodings, counts at both 32-bit limits, and
// grids with no, negative, one, two or too many rows and columns; Crystallized=7 reads as true
// like any non-zero integer.
const RunCase kRuns[] = {
    {"no settings file", std::nullopt, TBoxSettings{}},
    {"empty settings file", "", TBoxSettings{}},
    {"closed boxes, smooth, 5 x 257", "[Setup]\nBoxes0Count=3\nLevel=1\nSize=0\n",
     TBoxSettings{.Boxes0Count = 3, .Level = 1, .Size = 0}},
    {"closed boxes, stepped, 5 x 257", "[Setup]\nBoxes0Count=3\nLevel=1\nSize=0\nCrystallized=1\n",
     TBoxSettings{.Boxes0Count = 3, .Level = 1, .Crystallized = true, .Size = 0}},
    {"open boxes, smooth, 9 x 129", "[Setup]\nBoxes1Count=2\nLevel=1\n", TBoxSettings{.Boxes1Count = 2, .Level = 1}},
    {"open boxes, stepped, 9 x 129", "[Setup]\nBoxes1Count=2\nLevel=1\nCrystallized=1\n",
     TBoxSettings{.Boxes1Count = 2, .Level = 1, .Crystallized = true}},
    {"sleeves, smooth, 9 x 129", "[Setup]\nBoxes2Count=2\nLevel=0\nSize=1\n",
     TBoxSettings{.Boxes2Count = 2, .Level = 0, .Size = 1}},
    {"sleeves, stepped, 5 x 257", "[Setup]\nBoxes2Count=4\nLevel=1\nSize=0\nCrystallized=7\n",
     TBoxSettings{.Boxes2Count = 4, .Level = 1, .Crystallized = true, .Size = 0}},
    {"tiles, smooth, 9 x 129", "[Setup]\nBoxes3Count=9\nLevel=1\n", TBoxSettings{.Boxes3Count = 9, .Level = 1}},
    {"tiles, stepped, 5 x 257", "[Setup]\nBoxes3Count=9\nLevel=2\nSize=0\nCrystallized=1\n",
     TBoxSettings{.Boxes3Count = 9, .Level = 2, .Crystallized = true, .Size = 0}},
    {"every kind, level 0, 5 x 257",
     "[Setup]\nBoxes0Count=2\nBoxes1Count=2\nBoxes2Count=2\nBoxes3Count=8\nLevel=0\nSize=0\n",
     TBoxSettings{.Boxes0Count = 2, .Boxes1Count = 2, .Boxes2Count = 2, .Boxes3Count = 8, .Level = 0, .Size = 0}},
    {"every kind, stepped, UTF-16LE file",
     Utf16Le(u"[Setup]\r\nBoxes0Count=1\r\nBoxes1Count=1\r\nBoxes2Count=1\r\nBoxes3Count=3\r\nLevel=0\r\nCrystallized=1\r\n"),
     TBoxSettings{.Boxes0Count = 1, .Boxes1Count = 1, .Boxes2Count = 1, .Boxes3Count = 3, .Level = 0,
                  .Crystallized = true}},
    {"host-sized grid", "[Setup]\nBoxes0Count=1\nBoxes3Count=4\nLevel=1\nSize=5\n",
     TBoxSettings{.Boxes0Count = 1, .Boxes3Count = 4, .Level = 1, .Size = 5}, 7, 7, 200},
    {"over-full scene", "[Setup]\nBoxes0Count=100\nBoxes3Count=100\nLevel=3\nSize=0\n",
     TBoxSettings{.Boxes0Count = 100, .Boxes3Count = 100, .Level = 3, .Size = 0}},
    {"counts at the 32-bit limit",
     "[Setup]\nBoxes0Count=2147483647\nBoxes1Count=2147483647\nBoxes2Count=2147483647\nBoxes3Count=2147483647\n",
     TBoxSettings{.Boxes0Count = INT32_MAX, .Boxes1Count = INT32_MAX, .Boxes2Count = INT32_MAX,
                  .Boxes3Count = INT32_MAX}},
    {"negative counts", "[Setup]\nBoxes0Count=-2147483648\nBoxes3Count=2\n",
     TBoxSettings{.Boxes0Count = INT32_MIN, .Boxes3Count = 2}},
    {"level 31", "[Setup]\nBoxes0Count=1\nLevel=31\n", TBoxSettings{.Boxes0Count = 1, .Level = 31}},
    {"more columns than a row holds", "[Setup]\nBoxes0Count=20\nLevel=0\nSize=2\n",
     TBoxSettings{.Boxes0Count = 20, .Level = 0, .Size = 2}, 3, 3, 300},
    {"no columns", "[Setup]\nBoxes0Count=1\nSize=2\n", TBoxSettings{.Boxes0Count = 1, .Size = 2}, 3, 3, 0},
    {"no rows", "[Setup]\nBoxes0Count=1\nSize=2\nCrystallized=1\n",
     TBoxSettings{.Boxes0Count = 1, .Crystallized = true, .Size = 2}, 3, 0, 60},
    {"negative rows", "[Setup]\nBoxes3Count=1\nSize=2\nCrystallized=1\n",
     TBoxSettings{.Boxes3Count = 1, .Crystallized = true, .Size = 2}, 3, -1, 60},
    {"one row", "[Setup]\nBoxes0Count=1\nBoxes3Count=1\nLevel=1\nSize=2\n",
     TBoxSettings{.Boxes0Count = 1, .Boxes3Count = 1, .Level = 1, .Size = 2}, 3, 1, 60},
    {"two rows", "[Setup]\nBoxes0Count=1\nBoxes3Count=1\nLevel=1\nSize=2\n",
     TBoxSettings{.Boxes0Count = 1, .Boxes3Count = 1, .Level = 1, .Size = 2}, 3, 2, 60},
};

// Each test gets its own temporary folder, made before it runs, to hold its settings files.
class ModuleRun : public testing::Test {
protected:
    void SetUp() override { MakeTestFolder(folder_); }
    TTempFolder folder_;
};

// Runs the module on a case and returns the record. The expected record is
// the scene built straight from the settings the file must read as, on an
// identical sentinel-filled buffer: the two must agree byte for byte, guards
// included.
void ExpectRun(const RunCase& c, const char16_t* slot) {
    SCOPED_TRACE(c.name);
    TTestGrid got = MakeTestGrid(c.allocatedRows, c.hostRows, c.hostCols);
    // Exec takes the address of the path pointer, so a null path arrives as a pointer to a null
    // slot.
    Module().Exec(&slot, GridOf(got));

    TTestGrid want = MakeTestGrid(c.allocatedRows, c.hostRows, c.hostCols);
    BuildScene(GridOf(want), c.expected);

    const TPointGrid* grid = GridOf(got);
    EXPECT_EQ(grid->Kind, 2);
    const int32_t rows = grid->RowCount;
    // Only slots that exist are checked: a record claiming 300 columns checks kGridRowSlots of
    // them, and 0 columns checks none.
    const int32_t cols = std::clamp(grid->ColCount, 0, kGridRowSlots);
    EXPECT_EQ(FirstStrayByte(got, rows, cols), kNoStrayByte);
    // A negative row count, as in the "negative rows" case, checks no rows instead of looping.
    for (int32_t r = 0; r < std::max(rows, 0); ++r) {
        for (int32_t col = 0; col < cols; ++col) {
            const TGridPoint p = GridPointAt(GridOf(got), r, col);
            // ASSERT leaves ExpectRun at the first bad point, so an unwritten grid reports one
            // failure rather than one per point.
            ASSERT_TRUE(PointIsFinite(p)) << r << ", " << col;
            ASSERT_FALSE(Untouched(p)) << "point " << r << ", " << col << " was not written";
        }
    }
    // Any difference, in the points or in the guard bytes around them, fails the case.
    EXPECT_TRUE(SameBytes(got, want)) << "the record differs from the scene of the expected settings";
}

TEST_F(ModuleRun, TableOfScenes) {
    for (const RunCase& c : kRuns) {
        const auto file = folder_.Path / "settings.ini";
        // Removed before every case, so a case with no file does not read the one the case before
        // it wrote.
        std::filesystem::remove(file);
        if (c.file) WriteTestFile(folder_, "settings.ini", *c.file);
        // Kept in a named string so that the pointer handed to Exec stays valid for the whole run.
        const std::u16string path = file.u16string();
        ExpectRun(c, path.c_str());
    }
}

TEST_F(ModuleRun, NullPathRunsOnTheDefaults) {
    // A 1 by 1 grid keeps the run small; a null path must read as if there were no file.
    const RunCase c{"null path", std::nullopt, TBoxSettings{}, 9, 1, 1};
    ExpectRun(c, nullptr);
}

// The path reaches the file system intact, whatever characters it holds.
TEST_F(ModuleRun, PathsBeyondAscii) {
    const RunCase c{"named beyond ASCII", "[Setup]\nBoxes3Count=2\nLevel=0\n",
                    TBoxSettings{.Boxes3Count = 2, .Level = 0}};
    // One name with characters from the Basic Multilingual Plane and one with a character beyond
    // it, which UTF-16 holds as a surrogate pair.
    for (const char16_t* name : {u"r\u00E9glages \u2713.ini", u"\U0001F4E6 boxes.ini"}) {
        const std::u16string path = WriteTestFile(folder_, Utf16ToUtf8(name), *c.file).u16string();
        ExpectRun(c, path.c_str());
    }
}

// Settings never carry over from one run to the next.
TEST_F(ModuleRun, EachRunStartsFromTheDefaults) {
    // This file moves Boxes0Count, Level, Size and Crystallized away from their defaults (0, 2, 1
    // and false).
    const auto file = WriteTestFile(folder_, "a.ini", "[Setup]\nBoxes0Count=2\nLevel=0\nSize=0\nCrystallized=1\n");
    const std::u16string first = file.u16string();
    const char16_t* slot = first.c_str();
    TTestGrid scratch = MakeTestGrid(9, 9, 129);
    // The first run's record is not checked; it only gives the module settings that the next run
    // must not see.
    Module().Exec(&slot, GridOf(scratch));
    ExpectRun({"after a full run", std::nullopt, TBoxSettings{}}, nullptr);
}

}  // namespace
