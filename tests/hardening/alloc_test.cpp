// A run's heap use: none at all, neither while the settings are read nor
// while the scene is built.
//
// This program replaces the global operator new and delete with versions that
// count, and that can be told to fail, while a window is open. It links the
// module's entry point directly, so that the allocations of the run go through
// these replacements.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "guarded_grid.h"
#include "plugin_api.h"
#include "scene.h"
#include "test_files.h"

namespace {

// The allocation window. Outside it the replacements only allocate.
struct TAllocWindow {
    bool Open = false;
    int64_t Count = 0;  // allocations asked for in the window
    bool Fail = false;  // every one of them fails
};

TAllocWindow gWindow;

// True when this allocation is to fail.
bool CountAndDecide() {
    if (!gWindow.Open) return false;
    ++gWindow.Count;
    return gWindow.Fail;
}

void* Allocate(std::size_t size, std::size_t alignment) {
    if (CountAndDecide()) return nullptr;
    if (size == 0) size = 1;
    if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment) {
    void* p = Allocate(size, alignment);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void OpenWindow(bool fail) { gWindow = {true, 0, fail}; }
int64_t CloseWindow() {
    gWindow.Open = false;
    return gWindow.Count;
}

}  // namespace

constexpr std::size_t kPlain = alignof(std::max_align_t);
void* operator new(std::size_t n) { return AllocateOrThrow(n, kPlain); }
void* operator new[](std::size_t n) { return AllocateOrThrow(n, kPlain); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n, kPlain); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n, kPlain); }
void* operator new(std::size_t n, std::align_val_t a) { return AllocateOrThrow(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return AllocateOrThrow(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return Allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return Allocate(n, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

struct TSceneCase {
    const char* Name;
    TBoxSettings Settings;
    int32_t HostRows;
    int32_t HostCols;
};

// Full grids of both sizes in both forms, huge counts and levels, and the
// host's own grids.
const TSceneCase kSceneCases[] = {
    {"Size0FullSmooth",
     TBoxSettings{.Boxes0Count = 5, .Boxes1Count = 2, .Boxes2Count = 2, .Boxes3Count = 16, .Level = 0, .Size = 0},
     0, 0},
    {"Size0FullStepped",
     TBoxSettings{.Boxes0Count = 5, .Boxes1Count = 2, .Boxes2Count = 2, .Boxes3Count = 16, .Level = 0,
                  .Crystallized = true, .Size = 0},
     0, 0},
    {"Size1FullSmooth",
     TBoxSettings{.Boxes0Count = 1, .Boxes1Count = 1, .Boxes2Count = 1, .Boxes3Count = 1, .Level = 1, .Size = 1},
     0, 0},
    {"Size1FullStepped",
     TBoxSettings{.Boxes0Count = 1, .Boxes1Count = 1, .Boxes2Count = 1, .Boxes3Count = 1, .Level = 1,
                  .Crystallized = true, .Size = 1},
     0, 0},
    {"Size0Level5", TBoxSettings{.Boxes3Count = 2, .Level = 5, .Size = 0}, 0, 0},
    {"CountsMaxInt",
     TBoxSettings{.Boxes0Count = INT32_MAX, .Boxes1Count = INT32_MAX, .Boxes2Count = INT32_MAX,
                  .Boxes3Count = INT32_MAX, .Level = 0, .Size = 0},
     0, 0},
    {"LevelMaxInt", TBoxSettings{.Boxes0Count = 1, .Boxes3Count = 1, .Level = INT32_MAX, .Size = 1}, 0, 0},
    {"HostGrid", TBoxSettings{.Boxes0Count = 1, .Boxes3Count = 3, .Level = 2, .Size = 7}, 17, 200},
    {"HostGridOneRow", TBoxSettings{.Boxes0Count = 1, .Boxes3Count = 3, .Level = 2, .Size = 7}, 1, 257},
    {"HostGridTwoRowsStepped",
     TBoxSettings{.Boxes0Count = 1, .Boxes3Count = 3, .Level = 2, .Crystallized = true, .Size = 7}, 2, 100000},
};

void PrintTo(const TSceneCase& c, std::ostream* os) { *os << c.Name; }

class SceneAllocation : public testing::TestWithParam<TSceneCase> {};

TEST_P(SceneAllocation, BuildSceneAllocatesNothing) {
    const TSceneCase& c = GetParam();
    TGuardedGrid record = MakeGuardedGrid(c.HostRows > 9 ? static_cast<std::size_t>(c.HostRows) : 9,
                                          c.HostRows, c.HostCols);
    OpenWindow(false);
    BuildScene(record.Grid, c.Settings);
    EXPECT_EQ(CloseWindow(), 0);
    EXPECT_EQ(record.Grid->Kind, 2);
    FreeGuardedGrid(record);
}

INSTANTIATE_TEST_SUITE_P(Table, SceneAllocation, testing::ValuesIn(kSceneCases),
                         [](const testing::TestParamInfo<TSceneCase>& p) { return p.param.Name; });

constexpr int32_t kHostRows = 3;
constexpr int32_t kHostCols = 7;

// Runs the exported function with every allocation failing; returns how many
// were asked for and whether anything was thrown out of the call.
int64_t RunWithoutHeap(const std::u16string& path, TGuardedGrid& record, bool& escaped) {
    const char16_t* text = path.c_str();
    escaped = false;
    OpenWindow(true);
    try {
        PluginExecQX7(&text, record.Grid);
    } catch (...) {
        escaped = true;
    }
    return CloseWindow();
}

// A run allocates nothing, whatever the settings path leads to: with every
// allocation failing it still writes the whole grid its settings ask for, or
// the default grid when the file cannot be read.
TEST(SettingsAllocation, ARunAllocatesNothingAndAlwaysWritesTheGrid) {
    // A folder name long enough that no string of the run would fit a
    // string's inline buffer.
    TTempFolder folder;
    std::string error;
    ASSERT_TRUE(MakeTempFolder(folder, "boxes-alloc-a-folder-name-longer-than-any-inline-buffer-", error)) << error;
    const std::string dir = PathToUtf8(folder.Path);
    const std::string settings = PathToUtf8(WriteTestFile(
        folder, "settings.ini",
        "[Other]\nLevel=9\n[Setup]\nBoxes0Count=1\nBoxes1Count=1\nBoxes2Count=1\nBoxes3Count=1\n"
        "Level=2\nCrystallized=1\nSize=0\n"));
    const TBoxSettings asked{.Boxes0Count = 1, .Boxes1Count = 1, .Boxes2Count = 1, .Boxes3Count = 1,
                             .Level = 2, .Crystallized = true, .Size = 0};
    const TBoxSettings defaults{};
    struct TCase {
        const char* Name;
        std::string Path;
        TBoxSettings Expected;
    };
    const TCase cases[] = {
        {"settings file", settings, asked},
        {"missing file", dir + "/missing.ini", defaults},
        {"folder", dir, defaults},
        {"path too long", "/" + std::string(8192, 'a'), defaults},
        {"empty path", "", defaults},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TGuardedGrid expected = MakeGuardedGrid(9, kHostRows, kHostCols);
        BuildScene(expected.Grid, c.Expected);
        TGuardedGrid record = MakeGuardedGrid(9, kHostRows, kHostCols);
        bool escaped = false;
        EXPECT_EQ(RunWithoutHeap(std::u16string(c.Path.begin(), c.Path.end()), record, escaped), 0);
        EXPECT_FALSE(escaped);
        EXPECT_TRUE(SameBytes(record, expected));
        EXPECT_TRUE(SlackUntouched(record));
        FreeGuardedGrid(record);
        FreeGuardedGrid(expected);
    }
}

}  // namespace
