// A run's heap use: none while the scene is built, and an allocation that
// fails while the settings are read ends the run quietly with the grid
// untouched.
//
// This program replaces the global operator new and delete with versions that
// count, and that can be told to fail, while a window is open. It links the
// module's entry point directly, so that the allocations of the run go through
// these replacements.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "guarded_record.h"
#include "scene.h"

extern "C" void PluginExecQX7(const char16_t* const* pathSlot, TPointGrid* grid);

namespace {

// The allocation window. Outside it the replacements only allocate.
struct TAllocWindow {
    bool Open = false;
    int64_t Count = 0;       // allocations made in the window
    int64_t FailFrom = 0;    // 1-based index of the first allocation that fails; 0: none
    bool FailOnce = false;   // only that one fails, later ones succeed
};

TAllocWindow gWindow;

// True when this allocation is to fail.
bool CountAndDecide() {
    if (!gWindow.Open) return false;
    const int64_t index = ++gWindow.Count;
    if (gWindow.FailFrom == 0 || index < gWindow.FailFrom) return false;
    return !gWindow.FailOnce || index == gWindow.FailFrom;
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

void OpenWindow(int64_t failFrom, bool once) { gWindow = {true, 0, failFrom, once}; }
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

TBoxSettings Make(int32_t b0, int32_t b1, int32_t b2, int32_t b3, int32_t level, bool stepped, int32_t size) {
    return {b0, b1, b2, b3, level, stepped, size};
}

// Full grids of both sizes in both forms, huge counts and levels, and the
// host's own grids.
const TSceneCase kSceneCases[] = {
    {"Size0FullSmooth", Make(5, 2, 2, 16, 0, false, 0), 0, 0},
    {"Size0FullStepped", Make(5, 2, 2, 16, 0, true, 0), 0, 0},
    {"Size1FullSmooth", Make(1, 1, 1, 1, 1, false, 1), 0, 0},
    {"Size1FullStepped", Make(1, 1, 1, 1, 1, true, 1), 0, 0},
    {"Size0Level5", Make(0, 0, 0, 2, 5, false, 0), 0, 0},
    {"CountsMaxInt", Make(INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, 0, false, 0), 0, 0},
    {"LevelMaxInt", Make(1, 0, 0, 1, INT32_MAX, false, 1), 0, 0},
    {"HostGrid", Make(1, 0, 0, 3, 2, false, 7), 17, 200},
    {"HostGridOneRow", Make(1, 0, 0, 3, 2, false, 7), 1, 257},
    {"HostGridTwoRowsStepped", Make(1, 0, 0, 3, 2, true, 7), 2, 100000},
};

void PrintTo(const TSceneCase& c, std::ostream* os) { *os << c.Name; }

class SceneAllocation : public testing::TestWithParam<TSceneCase> {};

TEST_P(SceneAllocation, BuildSceneAllocatesNothing) {
    const TSceneCase& c = GetParam();
    TGuardedRecord record = MakeGuardedRecord(c.HostRows > 9 ? static_cast<std::size_t>(c.HostRows) : 9,
                                              c.HostRows, c.HostCols);
    OpenWindow(0, false);
    BuildScene(record.Grid, c.Settings);
    EXPECT_EQ(CloseWindow(), 0);
    EXPECT_EQ(record.Grid->Kind, 2);
    FreeGuardedRecord(record);
}

INSTANTIATE_TEST_SUITE_P(Table, SceneAllocation, testing::ValuesIn(kSceneCases),
                         [](const testing::TestParamInfo<TSceneCase>& p) { return p.param.Name; });

// A settings file that sets every key, in a folder whose name is long enough
// that no string of the run fits a string's inline buffer.
struct TSettingsFile {
    std::filesystem::path Dir;
    std::u16string Path;
};

TSettingsFile MakeSettingsFile() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/boxes-alloc-a-folder-name-longer-than-any-inline-buffer-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    const std::string path = pattern + "/settings.ini";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    const std::string text =
        "[Other]\nLevel=9\n[Setup]\nBoxes0Count=1\nBoxes1Count=1\nBoxes2Count=1\nBoxes3Count=1\n"
        "Level=2\nCrystallized=1\nSize=0\n";
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return {pattern, std::u16string(path.begin(), path.end())};
}

constexpr int32_t kHostRows = 3;
constexpr int32_t kHostCols = 7;

// Runs the exported function with allocations failing from `failFrom` on
// (only that one when `once`); returns how many were asked for and whether
// anything was thrown out of the call.
int64_t RunFailing(const TSettingsFile& file, TGuardedRecord& record, int64_t failFrom, bool once, bool& escaped) {
    const char16_t* text = file.Path.c_str();
    escaped = false;
    OpenWindow(failFrom, once);
    try {
        PluginExecQX7(&text, record.Grid);
    } catch (...) {
        escaped = true;
    }
    return CloseWindow();
}

TEST(SettingsAllocation, AFailureLeavesTheGridUntouchedAndNothingEscapes) {
    const TSettingsFile file = MakeSettingsFile();

    // A run without failures: how many allocations it makes, and that it
    // does fill the grid.
    TGuardedRecord full = MakeGuardedRecord(5, kHostRows, kHostCols);
    bool escaped = false;
    const int64_t allocations = RunFailing(file, full, 0, false, escaped);
    EXPECT_FALSE(escaped);
    EXPECT_GT(allocations, 0);
    EXPECT_EQ(full.Grid->Kind, 2);
    EXPECT_EQ(full.Grid->RowCount, 5);
    FreeGuardedRecord(full);

    // Each allocation in turn fails, once and for good.
    for (const bool once : {true, false}) {
        for (int64_t k = 1; k <= allocations; ++k) {
            TGuardedRecord record = MakeGuardedRecord(5, kHostRows, kHostCols);
            RunFailing(file, record, k, once, escaped);
            EXPECT_FALSE(escaped) << "allocation " << k << (once ? " failing once" : " failing for good");
            EXPECT_TRUE(RecordUntouched(record)) << "allocation " << k << (once ? " failing once" : " failing for good");
            EXPECT_EQ(record.Grid->RowCount, kHostRows);
            EXPECT_EQ(record.Grid->ColCount, kHostCols);
            EXPECT_TRUE(SlackUntouched(record));
            FreeGuardedRecord(record);
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(file.Dir, ignored);
}

}  // namespace
