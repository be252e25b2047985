// The hostile table: settings paths and files a host may hand the module, the
// host grid around each, and the record each run must leave. The hardening
// tests run it through the built module (hostile_test.cpp); boxes_hostile_cases
// writes its settings files out for other runners of the module.
#pragma once

#include <cstdint>
#include <ostream>
#include <random>
#include <string>

#include "test_files.h"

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

inline std::u16string Widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

inline std::string RandomBytes(std::size_t count) {
    std::mt19937 random(20240517u);
    std::string bytes(count, '\0');
    for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
    bytes[0] = 'R';  // not FF FE: read as ANSI text
    return bytes;
}

inline std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

inline constexpr char kNulBytes[] =
    "[Setup]\r\n"
    "Boxes0Count=1\0" "9\r\n"     // the NUL ends the value
    "Boxes1Count=\0" "3\r\n"      // an empty value: the default
    "Le\0vel=5\r\n"               // a key "Le", not Level
    "Level=0\r\n"
    "Size=0\0=7\r\n"
    "[Set\0up]\r\n"               // a section named "Set" ends Setup
    "Size=1\r\n";
inline const std::string kNulText(kNulBytes, sizeof kNulBytes - 1);

inline constexpr const char* kDefaults = nullptr;

// Host fields before a run whose Size is 0 or 1 sets them: anything.
inline constexpr int32_t kJunkRows = 3;
inline constexpr int32_t kJunkCols = 7;

inline const THostileCase kHostileCases[] = {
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

// Rows a run uses once Size has set them: the record holds exactly these.
inline std::size_t RowsUsed(int32_t rowCount) { return rowCount > 0 ? static_cast<std::size_t>(rowCount) : 0; }

// Test listings name a case rather than dump its bytes.
inline void PrintTo(const THostileCase& c, std::ostream* os) { *os << c.Name; }
