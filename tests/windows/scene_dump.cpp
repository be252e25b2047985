// Runs a table of scenes through the built module, as a host would, and writes
// every record it gets back to a file:
//
//   boxes_scene_dump OUTPUT [REFERENCE]
//
// With REFERENCE, the dump of another build of the module (boxes.so against
// boxes.dll), the two must be identical byte for byte; the first difference
// is reported by scene, row, column and coordinate, and the exit status is 1.
//
// Each record is allocated to exactly the rows its scene uses, without guards,
// and starts out filled with the sentinel, so that the dump also holds every
// byte the run left alone, and a sanitizer build catches a write past the
// record.
//
// The dump is a sequence of scenes, each: the name's length (4 bytes, little
// endian), the name, the record's length (8 bytes, little endian), the record.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <string>

#include "built_module.h"
#include "records.h"
#include "test_files.h"
#include "test_grid.h"
#include "safe_write.h"

namespace {

struct TScene {
    const char* Name;
    const char* Settings;  // the settings file's text; nullptr: no file at all
    int32_t HostRows;      // RowCount and ColCount as the host sets them
    int32_t HostCols;
    int32_t AllocatedRows;  // rows of 257 points the host's record holds
};

// Every kind of shape in both forms and both standard sizes, mixed scenes,
// the wraps of the placement cursor, host-sized grids (Size other than 0 and
// 1) of awkward shapes, and scenes with more shapes than the grid holds.
const TScene kScenes[] = {
    {"defaults, no file", nullptr, 0, 0, 9},
    {"empty file", "", 0, 0, 9},

    {"closed boxes smooth size 0", "[Setup]\nBoxes0Count=2\nLevel=1\nSize=0\n", 0, 0, 5},
    {"closed boxes crystallized size 0", "[Setup]\nBoxes0Count=2\nLevel=1\nCrystallized=1\nSize=0\n", 0, 0, 5},
    {"closed boxes smooth size 1", "[Setup]\nBoxes0Count=2\nLevel=1\nSize=1\n", 0, 0, 9},
    {"closed boxes crystallized size 1", "[Setup]\nBoxes0Count=2\nLevel=1\nCrystallized=1\n", 0, 0, 9},
    {"open boxes smooth size 0", "[Setup]\nBoxes1Count=2\nLevel=2\nSize=0\n", 0, 0, 5},
    {"open boxes crystallized size 0", "[Setup]\nBoxes1Count=2\nLevel=2\nCrystallized=1\nSize=0\n", 0, 0, 5},
    {"open boxes smooth size 1", "[Setup]\nBoxes1Count=1\nLevel=2\n", 0, 0, 9},
    {"open boxes crystallized size 1", "[Setup]\nBoxes1Count=1\nLevel=2\nCrystallized=7\n", 0, 0, 9},
    {"sleeves smooth size 0", "[Setup]\nBoxes2Count=3\nLevel=1\nSize=0\n", 0, 0, 5},
    {"sleeves crystallized size 0", "[Setup]\nBoxes2Count=3\nLevel=1\nCrystallized=1\nSize=0\n", 0, 0, 5},
    {"sleeves smooth size 1", "[Setup]\nBoxes2Count=3\nLevel=1\n", 0, 0, 9},
    {"sleeves crystallized size 1", "[Setup]\nBoxes2Count=3\nLevel=1\nCrystallized=1\n", 0, 0, 9},
    {"tiles smooth size 0", "[Setup]\nBoxes3Count=7\nLevel=0\nSize=0\n", 0, 0, 5},
    {"tiles crystallized size 0", "[Setup]\nBoxes3Count=7\nLevel=0\nCrystallized=1\nSize=0\n", 0, 0, 5},
    {"tiles smooth size 1", "[Setup]\nBoxes3Count=5\nLevel=2\n", 0, 0, 9},
    {"tiles crystallized size 1", "[Setup]\nBoxes3Count=5\nLevel=2\nCrystallized=1\n", 0, 0, 9},

    {"all kinds smooth size 0", "[Setup]\nBoxes0Count=1\nBoxes1Count=1\nBoxes2Count=1\nBoxes3Count=2\nLevel=1\nSize=0\n",
     0, 0, 5},
    {"all kinds crystallized size 0",
     "[Setup]\nBoxes0Count=1\nBoxes1Count=1\nBoxes2Count=1\nBoxes3Count=2\nLevel=1\nCrystallized=1\nSize=0\n", 0, 0, 5},
    {"all kinds smooth size 1", "[Setup]\nBoxes0Count=1\nBoxes1Count=1\nBoxes2Count=1\nBoxes3Count=1\nLevel=0\n", 0, 0, 9},
    {"all kinds crystallized size 1",
     "[Setup]\nBoxes0Count=1\nBoxes1Count=1\nBoxes2Count=1\nBoxes3Count=1\nLevel=0\nCrystallized=1\n", 0, 0, 9},
    {"seven boxes wrap a row", "[Setup]\nBoxes0Count=7\nLevel=0\nSize=0\n", 0, 0, 5},
    {"box then six tiles", "[Setup]\nBoxes0Count=1\nBoxes3Count=6\nLevel=0\nSize=0\n", 0, 0, 5},
    {"many tiles stacking", "[Setup]\nBoxes3Count=60\nLevel=0\nSize=0\nCrystallized=1\n", 0, 0, 5},
    {"level 3 box", "[Setup]\nBoxes0Count=1\nLevel=3\nSize=0\n", 0, 0, 5},
    {"level 4 tiles crystallized", "[Setup]\nBoxes3Count=4\nLevel=4\nSize=0\nCrystallized=1\n", 0, 0, 5},
    {"negative level", "[Setup]\nBoxes1Count=2\nLevel=-3\nSize=1\n", 0, 0, 9},
    {"settings in hex and padded", "[Setup]\nBoxes0Count=$2\nBoxes3Count=0x3\nLevel=  1\nSize=0X0\n", 0, 0, 5},

    {"host grid 5 x 65", "[Setup]\nBoxes0Count=1\nBoxes3Count=1\nLevel=0\nSize=7\n", 5, 65, 5},
    {"host grid 5 x 65 crystallized", "[Setup]\nBoxes0Count=1\nBoxes3Count=1\nLevel=0\nSize=7\nCrystallized=1\n", 5, 65,
     5},
    {"host grid 12 x 200", "[Setup]\nBoxes0Count=1\nBoxes1Count=1\nBoxes3Count=3\nLevel=1\nSize=-1\n", 12, 200, 12},
    {"host grid 3 x 257 crystallized", "[Setup]\nBoxes2Count=2\nBoxes3Count=2\nLevel=2\nSize=2\nCrystallized=1\n", 3,
     257, 3},
    {"host grid wider than a row", "[Setup]\nBoxes0Count=1\nLevel=0\nSize=9\n", 2, 400, 2},
    {"host grid of 2 rows smooth", "[Setup]\nBoxes0Count=1\nBoxes3Count=1\nLevel=0\nSize=5\n", 2, 40, 2},
    {"host grid of 1 row smooth", "[Setup]\nBoxes0Count=1\nBoxes3Count=1\nLevel=0\nSize=5\n", 1, 40, 1},
    {"host grid of 1 row crystallized", "[Setup]\nBoxes0Count=1\nBoxes3Count=1\nLevel=0\nSize=5\nCrystallized=1\n", 1,
     40, 1},
    {"host grid of 0 rows crystallized", "[Setup]\nBoxes0Count=1\nLevel=0\nSize=5\nCrystallized=1\n", 0, 40, 1},
    {"host grid of 0 columns", "[Setup]\nBoxes0Count=1\nLevel=0\nSize=5\n", 4, 0, 4},

    {"over-full boxes size 1", "[Setup]\nBoxes0Count=100\nLevel=2\n", 0, 0, 9},
    {"over-full tiles size 0 crystallized", "[Setup]\nBoxes3Count=1000000\nLevel=3\nSize=0\nCrystallized=1\n", 0, 0, 5},
    {"over-full after a fitting box", "[Setup]\nBoxes0Count=1\nBoxes1Count=1\nLevel=3\nSize=1\n", 0, 0, 9},
    {"exactly full size 0", "[Setup]\nBoxes3Count=64\nLevel=0\nSize=0\n", 0, 0, 5},
    {"span wider than the grid", "[Setup]\nBoxes3Count=1\nLevel=7\n", 0, 0, 9},
    {"level 31", "[Setup]\nBoxes0Count=1\nLevel=31\nSize=0\n", 0, 0, 5},
    {"largest counts", "[Setup]\nBoxes0Count=2147483647\nBoxes3Count=$7FFFFFFF\nLevel=0\nSize=0\n", 0, 0, 5},
    {"negative counts", "[Setup]\nBoxes0Count=-1\nBoxes1Count=-2147483648\nBoxes3Count=1\nLevel=0\nSize=0\n", 0, 0, 5},
    {"over-full host grid", "[Setup]\nBoxes0Count=3\nLevel=1\nSize=4\nCrystallized=1\n", 6, 50, 6},
};

void PutLittleEndian(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint64_t GetLittleEndian(const std::string& in, std::size_t at, int bytes) {
    uint64_t value = 0;
    for (std::size_t i = static_cast<std::size_t>(bytes); i > 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(in[at + i - 1]);
    }
    return value;
}

// The record a scene gives, every byte of it.
std::string RunScene(const TLoadedModule& module, const TTempFolder& folder, std::size_t index) {
    const TScene& scene = kScenes[index];
    std::u16string path;
    if (scene.Settings != nullptr) {
        path = WriteTestFile(folder, "scene-" + std::to_string(index) + ".ini", scene.Settings).u16string();
    } else {
        path = (folder.Path / "missing.ini").u16string();
    }

    TTestGrid record = MakeTestGrid(static_cast<std::size_t>(scene.AllocatedRows), scene.HostRows, scene.HostCols, 0);
    const char16_t* text = path.c_str();
    module.Exec(&text, GridOf(record));
    return std::string(reinterpret_cast<const char*>(GridOf(record)), GridRecordBytes(record.AllocatedRows));
}

// Where a byte of a record lies, in words.
std::string Describe(std::size_t offset) {
    if (offset < kGridPointsOffset) return "head byte " + std::to_string(offset);
    const std::size_t rel = offset - kGridPointsOffset;
    const std::size_t row = rel / kGridRowBytes;
    const std::size_t col = (rel % kGridRowBytes) / sizeof(TGridPoint);
    const char* coordinate[] = {"x", "y", "z"};
    return "row " + std::to_string(row) + ", column " + std::to_string(col) + ", " +
           coordinate[(rel % sizeof(TGridPoint)) / sizeof(double)];
}

// A double of a record, read from its little-endian bytes at `at`.
double DoubleAt(const std::string& record, std::size_t at) {
    double value;
    std::memcpy(&value, record.data() + at, sizeof value);
    return value;
}

// Compares the dump with a reference dump; prints and counts the scenes that
// differ.
int Compare(const std::string& ours, const std::string& reference) {
    int differing = 0;
    std::size_t a = 0;
    std::size_t b = 0;
    while (a < ours.size() && b < reference.size()) {
        const auto nameLength = static_cast<std::size_t>(GetLittleEndian(ours, a, 4));
        const std::string name = ours.substr(a + 4, nameLength);
        a += 4 + nameLength;
        const auto size = static_cast<std::size_t>(GetLittleEndian(ours, a, 8));
        const std::string record = ours.substr(a + 8, size);
        a += 8 + size;

        const auto refNameLength = static_cast<std::size_t>(GetLittleEndian(reference, b, 4));
        const std::string refName = reference.substr(b + 4, refNameLength);
        b += 4 + refNameLength;
        const auto refSize = static_cast<std::size_t>(GetLittleEndian(reference, b, 8));
        const std::string refRecord = reference.substr(b + 8, refSize);
        b += 8 + refSize;

        if (name != refName) {
            std::printf("scene \"%s\" against \"%s\" of the reference: the tables differ\n", name.c_str(), refName.c_str());
            return differing + 1;
        }
        if (record == refRecord) continue;
        ++differing;
        if (record.size() != refRecord.size()) {
            std::printf("%s: record of %zu bytes, reference %zu\n", name.c_str(), record.size(), refRecord.size());
            continue;
        }
        const auto mismatch = std::mismatch(record.begin(), record.end(), refRecord.begin());
        const auto offset = static_cast<std::size_t>(mismatch.first - record.begin());
        std::size_t count = 0;
        for (std::size_t i = offset; i < record.size(); ++i) if (record[i] != refRecord[i]) ++count;
        std::printf("%s: %zu bytes differ, the first at offset %zu (%s)", name.c_str(), count, offset,
                    Describe(offset).c_str());
        if (offset >= kGridPointsOffset) {
            const std::size_t at = offset - (offset - kGridPointsOffset) % sizeof(double);
            std::printf(": %.17g here, %.17g in the reference", DoubleAt(record, at), DoubleAt(refRecord, at));
        }
        std::printf("\n");
    }
    if (a != ours.size() || b != reference.size()) {
        std::printf("the dumps hold different numbers of scenes\n");
        ++differing;
    }
    return differing;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: boxes_scene_dump OUTPUT [REFERENCE]\n");
        return 2;
    }
    try {
        const TLoadedModule& module = BuiltModule();
        if (module.Exec == nullptr) {
            std::fprintf(stderr, "the built module could not be loaded\n");
            return 1;
        }
        std::string dump;
        TTempFolder folder;
        MakeTestFolder(folder);
        for (std::size_t i = 0; i < std::size(kScenes); ++i) {
            const std::string name = kScenes[i].Name;
            PutLittleEndian(dump, name.size(), 4);
            dump += name;
            const std::string record = RunScene(module, folder, i);
            PutLittleEndian(dump, record.size(), 8);
            dump += record;
        }

        std::string error;
        if (!WriteWholeFile(argv[1], dump, error)) {
            std::fprintf(stderr, "could not write %s: %s\n", argv[1], error.c_str());
            return 1;
        }
        std::printf("%zu scenes, %zu bytes written to %s\n", std::size(kScenes), dump.size(), argv[1]);

        if (argc == 3) {
            std::string reference;
            if (!ReadWholeFile(argv[2], reference)) {
                std::fprintf(stderr, "could not read the reference dump %s\n", argv[2]);
                return 1;
            }
            const int differing = Compare(dump, reference);
            if (differing != 0) {
                std::printf("%d scenes differ from %s\n", differing, argv[2]);
                return 1;
            }
            std::printf("every record is identical to %s\n", argv[2]);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
