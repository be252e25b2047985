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
#include "test_files.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

enum class TPathKind { File, KeysAfter100MB, Missing, Directory, Empty, Null, Long, LoneLead, LoneTrail, Fifo, Unreadable };


struct THostileCase {
    const char* Name;
    TPathKind Path;
    std::string Bytes;  // the settings file's, for TPathKind::File
    int32_t HostRows;
    int32_t HostCols;
    int32_t Rows;       // RowCount after the run
    int32_t Cols;       // ColCount after the run
    int32_t OriginTop;  // columns OriginTop .. 0 hold the origin; -1 for none
    const char* Reference;  // settings giving the same points, or nullptr
    int32_t RefHostRows;    // host RowCount of the reference run; 0: as HostRows
    int32_t RefRow[2];      // reference row of rows 0 and 1 when RefHostRows is set
};

void Put(std::FILE* f, const std::string& text) { std::fwrite(text.data(), 1, text.size(), f); }

std::u16string Widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::string RandomBytes(std::size_t count) {
    std::mt19937 random(20240517u);
    std::string bytes(count, '\0');
    for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
    bytes[0] = 'R';  // not FF FE: read as ANSI text
    return bytes;
}

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

constexpr char kNulBytes[] =
    "[Setup]\r\n"
    "Boxes0Count=1\0" "9\r\n"     // the NUL ends the value
    "Boxes1Count=\0" "3\r\n"      // an empty value: the default
    "Le\0vel=5\r\n"               // a key "Le", not Level
    "Level=0\r\n"
    "Size=0\0=7\r\n"
    "[Set\0up]\r\n"               // a section named "Set" ends Setup
    "Size=1\r\n";
const std::string kNulText(kNulBytes, sizeof kNulBytes - 1);

constexpr const char* kDefaults = nullptr;

// Host fields before a run whose Size is 0 or 1 sets them: anything.
constexpr int32_t kJunkRows = 3;
constexpr int32_t kJunkCols = 7;

const THostileCase kHostileCases[] = {
    // Paths that find no settings: every default, a 9 x 129 grid of origins.
    {"MissingFile", TPathKind::Missing, "", kJunkRows, kJunkCols, 9, 129, 128, kDefaults, 0, {0, 0}},
    {"DirectoryAsPath", TPathKind::Directory, "", kJunkRows, kJunkCols, 9, 129, 128, kDefaults, 0, {0, 0}},
    {"EmptyPath", TPathKind::Empty, "", kJunkRows, kJunkCols, 9, 129, 128, kDefaults, 0, {0, 0}},
    {"NullPathPointer", TPathKind::Null, "", kJunkRows, kJunkCols, 9, 129, 128, kDefaults, 0, {0, 0}},
    {"Path40000Chars", TPathKind::Long, "", kJunkRows, kJunkCols, 9, 129, 128, kDefaults, 0, {0, 0}},
    {"PathWithLoneLeadSurrogate", TPathKind::LoneLead, "", kJunkRows, kJunkCols, 9, 129, 128, kDefaults, 0, {0, 0}},
    {"PathWithLoneTrailSurrogate", TPathKind::LoneTrail, "", kJunkRows, kJunkCols, 9, 129, 128, kDefaults, 0, {0, 0}},
#if !defined(_WIN32)
    // Neither may block or be read: a FIFO with no writer, and a regular file
    // whose every read fails (the process's own memory at address 0).
    {"FifoWithoutWriter", TPathKind::Fifo, "", kJunkRows, kJunkCols, 9, 129, 128, kDefaults, 0, {0, 0}},
    {"FileThatCannotBeRead", TPathKind::Unreadable, "", kJunkRows, kJunkCols, 9, 129, 128, kDefaults, 0, {0, 0}},
#endif

    // Files of hostile content. A box of span 1 takes 24 columns, a tile 4.
    {"File100MBKeysAtEnd", TPathKind::KeysAfter100MB, "",
     kJunkRows, kJunkCols, 5, 257, 220, "[Setup]\nBoxes0Count=1\nBoxes3Count=3\nLevel=0\nSize=0\nCrystallized=1\n", 0, {0, 0}},
    {"RandomBytes", TPathKind::File, RandomBytes(1 << 16),
     kJunkRows, kJunkCols, 9, 129, 128, kDefaults, 0, {0, 0}},
    // Open boxes of span 2 take 40 columns each: 128 .. 49.
    {"RandomBytesThenSection", TPathKind::File,
     RandomBytes(1 << 16) + "\n[Setup]\nBoxes1Count=2\nLevel=1\n",
     kJunkRows, kJunkCols, 9, 129, 48, "[Setup]\nBoxes1Count=2\nLevel=1\n", 0, {0, 0}},
    {"NulCharacters", TPathKind::File, kNulText,
     kJunkRows, kJunkCols, 5, 257, 232, "[Setup]\nBoxes0Count=1\nLevel=0\nSize=0\n", 0, {0, 0}},
    {"NulCharactersUtf16", TPathKind::File, Utf16Le(Widen(kNulText)),
     kJunkRows, kJunkCols, 5, 257, 232, "[Setup]\nBoxes0Count=1\nLevel=0\nSize=0\n", 0, {0, 0}},
    // 2046 zeros and a 1 fit in 2047 characters; one more zero pushes the 1
    // past the cut, leaving zeros. A box of span 2 takes 48 columns.
    {"Value2047Chars", TPathKind::File,
     "[Setup]\nBoxes0Count=1\nSize=0\nLevel=" + Repeat('0', 2046) + "1\n",
     kJunkRows, kJunkCols, 5, 257, 208, "[Setup]\nBoxes0Count=1\nSize=0\nLevel=1\n", 0, {0, 0}},
    {"Value2048Chars", TPathKind::File,
     "[Setup]\nBoxes0Count=1\nSize=0\nLevel=" + Repeat('0', 2047) + "1\n",
     kJunkRows, kJunkCols, 5, 257, 232, "[Setup]\nBoxes0Count=1\nSize=0\nLevel=0\n", 0, {0, 0}},
    {"Value100000Chars", TPathKind::File,
     "[Setup]\nBoxes0Count=1\nSize=0\nLevel=" + Repeat('0', 99999) + "1\n",
     kJunkRows, kJunkCols, 5, 257, 232, "[Setup]\nBoxes0Count=1\nSize=0\nLevel=0\n", 0, {0, 0}},

    // Counts. The first box that does not fit ends the layout, whatever the
    // kind: at span 4 one closed box (96 columns) fits 129; at span 1 ten
    // (240 columns) fit 257.
    {"CountsMaxInt", TPathKind::File,
     "[Setup]\nBoxes0Count=2147483647\nBoxes1Count=2147483647\n"
     "Boxes2Count=2147483647\nBoxes3Count=2147483647\n",
     kJunkRows, kJunkCols, 9, 129, 32, "[Setup]\nBoxes0Count=1\n", 0, {0, 0}},
    {"CountsMaxIntLevel0Size0", TPathKind::File,
     "[Setup]\nBoxes0Count=2147483647\nBoxes1Count=2147483647\n"
     "Boxes2Count=2147483647\nBoxes3Count=2147483647\nLevel=0\nSize=0\nCrystallized=1\n",
     kJunkRows, kJunkCols, 5, 257, 16, "[Setup]\nBoxes0Count=10\nLevel=0\nSize=0\nCrystallized=1\n", 0, {0, 0}},
    {"TilesMaxInt", TPathKind::File,
     "[Setup]\nBoxes3Count=2147483647\nLevel=0\nSize=0\n",
     kJunkRows, kJunkCols, 5, 257, 0, "[Setup]\nBoxes3Count=64\nLevel=0\nSize=0\n", 0, {0, 0}},
    {"CountsMinInt", TPathKind::File,
     "[Setup]\nBoxes0Count=-2147483648\nBoxes1Count=-2147483648\n"
     "Boxes2Count=-2147483648\nBoxes3Count=-2147483648\nLevel=0\n",
     kJunkRows, kJunkCols, 9, 129, 128, kDefaults, 0, {0, 0}},

    // Levels whose span no grid holds: nothing is placed.
    {"Level30", TPathKind::File, "[Setup]\nBoxes0Count=1\nBoxes3Count=1\nLevel=30\n",
     kJunkRows, kJunkCols, 9, 129, 128, kDefaults, 0, {0, 0}},
    {"Level31", TPathKind::File, "[Setup]\nBoxes0Count=1\nBoxes3Count=1\nLevel=31\n",
     kJunkRows, kJunkCols, 9, 129, 128, kDefaults, 0, {0, 0}},
    {"Level32", TPathKind::File, "[Setup]\nBoxes0Count=1\nBoxes3Count=1\nLevel=32\n",
     kJunkRows, kJunkCols, 9, 129, 128, kDefaults, 0, {0, 0}},
    {"LevelMaxInt", TPathKind::File,
     "[Setup]\nBoxes0Count=1\nBoxes3Count=1\nLevel=2147483647\nSize=0\n",
     kJunkRows, kJunkCols, 5, 257, 256, kDefaults, 0, {0, 0}},
    // A level of 0 or less is span 1.
    {"LevelMinInt", TPathKind::File, "[Setup]\nBoxes0Count=1\nLevel=-2147483648\n",
     kJunkRows, kJunkCols, 9, 129, 104, "[Setup]\nBoxes0Count=1\nLevel=0\n", 0, {0, 0}},

    // The host's own grid (Size 7): one box of 24 columns and two tiles of 4.
    {"HostColCount0", TPathKind::File,
     "[Setup]\nBoxes0Count=1\nBoxes3Count=2\nLevel=0\nSize=7\n",
     5, 0, 5, 0, -1, kDefaults, 0, {0, 0}},
    {"HostColCount1", TPathKind::File,
     "[Setup]\nBoxes0Count=1\nBoxes3Count=2\nLevel=0\nSize=7\n",
     5, 1, 5, 1, 0, kDefaults, 0, {0, 0}},
    {"HostColCount258", TPathKind::File,
     "[Setup]\nBoxes0Count=1\nBoxes3Count=2\nLevel=0\nSize=7\n",
     5, 258, 5, 258, 224, "[Setup]\nBoxes0Count=1\nBoxes3Count=2\nLevel=0\nSize=0\n", 0, {0, 0}},
    {"HostColCount100000", TPathKind::File,
     "[Setup]\nBoxes0Count=1\nBoxes3Count=2\nLevel=0\nSize=7\n",
     5, 100000, 5, 100000, 224, "[Setup]\nBoxes0Count=1\nBoxes3Count=2\nLevel=0\nSize=0\n", 0, {0, 0}},
    {"HostColCountMinInt", TPathKind::File,
     "[Setup]\nBoxes0Count=1\nBoxes3Count=2\nLevel=0\nSize=7\n",
     5, INT32_MIN, 5, INT32_MIN, -1, kDefaults, 0, {0, 0}},
    {"HostRowCountMinus1", TPathKind::File,
     "[Setup]\nBoxes0Count=1\nBoxes3Count=2\nLevel=0\nSize=7\nCrystallized=1\n",
     -1, 129, -1, 129, -1, kDefaults, 0, {0, 0}},
    {"HostRowCount0", TPathKind::File,
     "[Setup]\nBoxes0Count=1\nBoxes3Count=2\nLevel=0\nSize=7\nCrystallized=1\n",
     0, 129, 0, 129, -1, kDefaults, 0, {0, 0}},
    {"HostRowCountMinInt", TPathKind::File,
     "[Setup]\nBoxes0Count=1\nBoxes3Count=2\nLevel=0\nSize=7\nCrystallized=1\n",
     INT32_MIN, 129, INT32_MIN, 129, -1, kDefaults, 0, {0, 0}},
    // At span 2 a box takes 48 columns and a tile 8: 128 .. 65.
    {"HostRowCount1Smooth", TPathKind::File,
     "[Setup]\nBoxes0Count=1\nBoxes3Count=2\nLevel=1\nSize=7\n",
     1, 129, 1, 129, 64, "[Setup]\nBoxes0Count=1\nBoxes3Count=2\nLevel=1\nSize=7\n", 5, {0, 0}},
    {"HostRowCount1Stepped", TPathKind::File,
     "[Setup]\nBoxes0Count=1\nBoxes3Count=2\nLevel=1\nSize=7\nCrystallized=1\n",
     1, 129, 1, 129, 64, "[Setup]\nBoxes0Count=1\nBoxes3Count=2\nLevel=1\nSize=7\nCrystallized=1\n", 5, {0, 0}},
    {"HostRowCount2Smooth", TPathKind::File,
     "[Setup]\nBoxes0Count=1\nBoxes3Count=2\nLevel=1\nSize=7\n",
     2, 129, 2, 129, 64, "[Setup]\nBoxes0Count=1\nBoxes3Count=2\nLevel=1\nSize=7\n", 5, {0, 4}},
    {"HostRowCount2Stepped", TPathKind::File,
     "[Setup]\nBoxes0Count=1\nBoxes3Count=2\nLevel=1\nSize=7\nCrystallized=1\n",
     2, 129, 2, 129, 64, "[Setup]\nBoxes0Count=1\nBoxes3Count=2\nLevel=1\nSize=7\nCrystallized=1\n", 5, {0, 4}},
};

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

// Rows a run uses once Size has set them: the record holds exactly these.
std::size_t RowsUsed(int32_t rowCount) { return rowCount > 0 ? static_cast<std::size_t>(rowCount) : 0; }

int32_t WrittenCols(int32_t colCount) { return std::clamp(colCount, 0, kGridRowSlots); }

void RunModule(const std::u16string* path, TPointGrid* grid) {
    const char16_t* text = path != nullptr ? path->c_str() : nullptr;
    BuiltModule().Exec(&text, grid);
}

// Test listings name a case rather than dump its bytes.
void PrintTo(const THostileCase& c, std::ostream* os) { *os << c.Name; }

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

// The table's settings files for other runners of the module, whose records
// are compared with its own: with BOXES_HOSTILE_CASES_DIR set, each case of a
// plain file is written there as NAME.ini, and cases.txt lists one line
// "NAME HOST_ROWS HOST_COLS ROWS" per case (ROWS: the rows the run uses).
TEST(HostileTable, WritesItsSettingsFilesWhenAsked) {
    const char* dir = std::getenv("BOXES_HOSTILE_CASES_DIR");
    if (dir == nullptr) GTEST_SKIP() << "BOXES_HOSTILE_CASES_DIR is not set";
    std::string list;
    for (const THostileCase& c : kHostileCases) {
        if (c.Path != TPathKind::File) continue;
        WriteText(dir, std::string(c.Name) + ".ini", c.Bytes);
        list += std::string(c.Name) + " " + std::to_string(c.HostRows) + " " + std::to_string(c.HostCols) + " " +
                std::to_string(RowsUsed(c.Rows)) + "\n";
    }
    WriteText(dir, "cases.txt", list);
}
