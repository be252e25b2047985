// Hostile inputs, run through the exported function of the built module as a
// host would call it, each on a guarded record (see guarded_grid.h).
//
// Every case states the record the run must leave: Kind 2, the grid's size,
// the highest column of the origin filler (every column from it down to 0
// holds the origin in every row, and the column above it does not), and,
// where shapes are placed, a plain settings file whose run gives the same
// points bit for bit. A case may map its rows onto rows of a larger reference
// grid: a one- or two-row grid holds the first (and last) row of the same
// scene on five rows, since a run from p to q starts at p and ends at q
// however many steps lie between.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "built_module.h"
#include "guarded_grid.h"
#include "hostile_cases.h"
#include "test_files.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

void Put(std::FILE* f, const std::string& text) { std::fwrite(text.data(), 1, text.size(), f); }

// The files are named by bytes, not as UTF-8: some decoys' names are not.
std::string WriteText(const std::string& dir, const std::string& name, const std::string& text) {
    const std::string path = dir + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    Put(f, text);
    std::fclose(f);
    return path;
}

#if !defined(_WIN32)
std::string MakeFifo(const std::string& dir) {
    const std::string path = dir + "/settings.ini";
    if (::mkfifo(path.c_str(), 0600) != 0) std::abort();
    return path;
}
#endif

int32_t WrittenCols(int32_t colCount) { return std::clamp(colCount, 0, kGridRowSlots); }

void RunModule(const std::u16string* path, TPointGrid* grid) {
    const char16_t* text = path != nullptr ? path->c_str() : nullptr;
    BuiltModule().Exec(&text, grid);
}

class HostileInput : public testing::TestWithParam<THostileCase> {};

TEST_P(HostileInput, GivesItsRecordAndWritesNothingElse) {
    const THostileCase& c = GetParam();
    ASSERT_NE(BuiltModule().Exec, nullptr);
    TTempFolder scratch;
    MakeTestFolder(scratch);
    const std::string dir = scratch.Path.string();

    std::u16string path;
    bool nullPath = false;
    switch (c.Path) {
        case TPathKind::File:
            path = Widen(WriteText(dir, "settings.ini", c.Bytes));
            break;
        case TPathKind::KeysAfter100MB: {
            // The keys of Setup after 100 MB of other lines of the section.
            const std::string line = "Padding=" + Repeat('p', 90) + "\n";
            std::string block = "[Setup]\n";
            while (block.size() < (100u << 20)) block += line;
            path = Widen(WriteText(dir, "settings.ini",
                                   block + "Boxes0Count=1\nBoxes3Count=3\nLevel=0\nSize=0\nCrystallized=1\n"));
            break;
        }
        case TPathKind::Missing:
            path = Widen(dir + "/missing.ini");
            break;
        case TPathKind::Directory:
            path = Widen(dir);
            break;
        case TPathKind::Empty:
            break;
        case TPathKind::Null:
            nullPath = true;
            break;
        case TPathKind::Long: {
            // Folders of 250 characters each, 40,000 characters in all.
            std::string text = dir;
            while (text.size() < 40000) text += (text.size() % 251 == 0 ? '/' : 'a');
            text.resize(40000);
            path = Widen(text);
            ASSERT_EQ(path.size(), 40000u);
            break;
        }
        case TPathKind::Fifo:
        case TPathKind::Unreadable:
#if !defined(_WIN32)
            path = Widen(c.Path == TPathKind::Fifo ? MakeFifo(dir) : "/proc/self/mem");
#endif
            break;
        case TPathKind::LoneLead:
        case TPathKind::LoneTrail: {
            // Decoys with the names a lossy conversion could make of it: the
            // surrogate dropped, replaced, or encoded on its own. Finding any
            // of them would place a box.
            const std::string decoy = "[Setup]\nBoxes0Count=1\n";
            WriteText(dir, "x.ini", decoy);
#if !defined(_WIN32)
            WriteText(dir, "x?.ini", decoy);  // '?' names no file on Windows
#endif
            WriteText(dir, "x\xEF\xBF\xBD.ini", decoy);
            WriteText(dir, c.Path == TPathKind::LoneLead ? "x\xED\xA0\x80.ini" : "x\xED\xB0\x80.ini", decoy);
            path = Widen(dir + "/x") + (c.Path == TPathKind::LoneLead ? u'\xD800' : u'\xDC00') + u".ini";
            break;
        }
    }

    TGuardedGrid record = MakeGuardedGrid(RowsUsed(c.Rows), c.HostRows, c.HostCols);
    RunModule(nullPath ? nullptr : &path, record.Grid);

    const TPointGrid* grid = record.Grid;
    EXPECT_EQ(grid->Kind, 2);
    EXPECT_EQ(grid->RowCount, c.Rows);
    EXPECT_EQ(grid->ColCount, c.Cols);
    const int32_t rows = c.Rows;
    const int32_t cols = WrittenCols(c.Cols);
    EXPECT_TRUE(SlackUntouched(record)) << "a write before the record";
    EXPECT_EQ(FirstStrayByte(record, rows, cols), kNoStrayByte) << "a write outside the grid's points";

    // Every point of the grid written, and finite.
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t col = 0; col < cols; ++col) {
            const TGridPoint& p = GridPointAt(record.Grid, r, col);
            ASSERT_FALSE(Untouched(p)) << "point (" << r << ", " << col << ") not written";
            ASSERT_TRUE(PointIsFinite(p)) << "point (" << r << ", " << col << ")";
        }
    }

    // The filler, and where the shapes end.
    const TGridPoint origin{0.0, 0.0, 0.0};
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t col = 0; col <= c.OriginTop; ++col) {
            ASSERT_TRUE(SamePoint(GridPointAt(record.Grid, r, col), origin)) << "point (" << r << ", " << col << ")";
        }
    }
    if (rows > 0 && c.OriginTop + 1 < cols) {
        const TGridPoint corner{-0.9375, -0.9375, -0.9375};
        EXPECT_TRUE(SamePoint(GridPointAt(record.Grid, 0, cols - 1), corner)) << "the first shape starts at P";
        EXPECT_FALSE(SamePoint(GridPointAt(record.Grid, 0, c.OriginTop + 1), origin)) << "a shape ends above the filler";
    }

    if (c.Reference != nullptr) {
        const std::u16string refPath = Widen(WriteText(dir, "reference.ini", c.Reference));
        const int32_t refHostRows = c.RefHostRows != 0 ? c.RefHostRows : c.HostRows;
        // The reference sets its own size when its Size is 0 or 1; it needs
        // as many rows as that, or as its host says.
        const std::size_t refRows = std::max<std::size_t>({RowsUsed(refHostRows), 9});
        TGuardedGrid reference = MakeGuardedGrid(refRows, refHostRows, c.HostCols);
        RunModule(&refPath, reference.Grid);
        for (int32_t r = 0; r < rows; ++r) {
            const int32_t refRow = c.RefHostRows != 0 ? c.RefRow[r] : r;
            for (int32_t col = 0; col < cols; ++col) {
                ASSERT_TRUE(SamePoint(GridPointAt(record.Grid, r, col), GridPointAt(reference.Grid, refRow, col)))
                    << "point (" << r << ", " << col << ") differs from the reference's (" << refRow << ", " << col
                    << ")";
            }
        }
        FreeGuardedGrid(reference);
    }
    FreeGuardedGrid(record);
}

INSTANTIATE_TEST_SUITE_P(Table, HostileInput, testing::ValuesIn(kHostileCases),
                         [](const testing::TestParamInfo<THostileCase>& p) { return p.param.Name; });

}  // namespace
