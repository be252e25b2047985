// Benchmarks of a run against its floor, the cost of the bare work it cannot
// avoid:
// - BuildScene on full grids of both sizes, smooth and stepped, against a
//   plain loop writing the same number of points into the same record;
// - LoadSettings on a typical settings file, against opening, reading and
//   closing that file;
// - a whole PluginExecQX7 run, and one with every count at 2147483647, which
//   must cost no more than the full grid.
// The program ends with the two ratios, scene over floor (the worst of the
// scene benchmarks) and settings over floor, one per line.
//
// Each benchmark times its own loop as well, so that the ratios come from the
// same runs as the figures shown; of several runs of a benchmark, the ratios
// take the fastest of those with the most iterations.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "records.h"
#include "scene.h"
#include "settings.h"

extern "C" void PluginExecQX7(const char16_t* const* pathSlot, TPointGrid* grid);

namespace {

struct TTiming {
    int64_t Iterations = 0;
    double NsPerIteration = 0;
};

std::map<std::string, TTiming> gTimings;

void Record(const std::string& key, std::chrono::steady_clock::duration elapsed, int64_t iterations) {
    if (iterations <= 0) return;
    const double ns = std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(iterations);
    TTiming& t = gTimings[key];
    if (iterations > t.Iterations || (iterations == t.Iterations && ns < t.NsPerIteration)) t = {iterations, ns};
}

// A record of `rows` rows, 8-byte aligned as the host's is.
struct TRecord {
    std::vector<uint64_t> Storage;
    TPointGrid* Grid;
};

TRecord MakeRecord(int32_t rows, int32_t rowCount, int32_t colCount) {
    TRecord r;
    r.Storage.assign((kGridPointsOffset + static_cast<std::size_t>(rows) * kGridRowBytes) / 8, 0);
    r.Grid = reinterpret_cast<TPointGrid*>(r.Storage.data());
    r.Grid->RowCount = rowCount;
    r.Grid->ColCount = colCount;
    return r;
}

// Full grids: every column but the last-resort column 0 taken by shapes.
// Size 0 (5 x 257) holds 64 patches at level 0, 16 at level 2; Size 1
// (9 x 129) 32 and 8.
TBoxSettings FullGrid(int32_t size, int32_t level, bool stepped) {
    TBoxSettings s;
    s.Size = size;
    s.Level = level;
    s.Crystallized = stepped;
    if (size == 0 && level == 0) {
        s.Boxes0Count = 5, s.Boxes1Count = 2, s.Boxes2Count = 2, s.Boxes3Count = 16;  // 30 + 10 + 8 + 16
    } else if (size == 0) {
        s.Boxes0Count = 1, s.Boxes1Count = 1, s.Boxes2Count = 1, s.Boxes3Count = 1;  // 6 + 5 + 4 + 1
    } else if (level == 0) {
        s.Boxes0Count = 2, s.Boxes1Count = 1, s.Boxes2Count = 1, s.Boxes3Count = 11;  // 12 + 5 + 4 + 11
    } else {
        s.Boxes0Count = 1, s.Boxes3Count = 2;  // 6 + 2
    }
    return s;
}

std::string SceneKey(int32_t size, int32_t level, bool stepped) {
    return "scene size " + std::to_string(size) + " level " + std::to_string(level) + (stepped ? " stepped" : " smooth");
}

void BM_BuildScene(benchmark::State& state) {
    const auto size = static_cast<int32_t>(state.range(0));
    const auto level = static_cast<int32_t>(state.range(1));
    const bool stepped = state.range(2) != 0;
    const TBoxSettings settings = FullGrid(size, level, stepped);
    TRecord record = MakeRecord(9, 0, 0);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        BuildScene(record.Grid, settings);
        benchmark::ClobberMemory();
    }
    Record(SceneKey(size, level, stepped), std::chrono::steady_clock::now() - start, state.iterations());
    state.SetItemsProcessed(state.iterations() * record.Grid->RowCount * record.Grid->ColCount);
}

// The floor of a scene: the same points written by the plainest loop.
void BM_SceneFloor(benchmark::State& state) {
    const auto size = static_cast<int32_t>(state.range(0));
    const int32_t rows = size == 0 ? 5 : 9;
    const int32_t cols = size == 0 ? 257 : 129;
    TRecord record = MakeRecord(9, rows, cols);
    TGridPoint value{0.25, 0.5, 0.75};
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(value);
        for (int32_t r = 0; r < rows; ++r) {
            for (int32_t c = 0; c < cols; ++c) GridPointAt(record.Grid, r, c) = value;
        }
        benchmark::ClobberMemory();
    }
    Record("floor size " + std::to_string(size), std::chrono::steady_clock::now() - start, state.iterations());
    state.SetItemsProcessed(state.iterations() * rows * cols);
}

// The settings files, in a temporary folder made at start-up.
std::string gFolder;
std::string gTypicalPath;
std::u16string gTypicalPath16;
std::u16string gMaxCountsPath16;

std::string WriteFile(const std::string& name, const std::string& text) {
    const std::string path = gFolder + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return path;
}

void MakeFiles() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/boxes-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    gFolder = pattern;
    // Every key, with a comment and a section before, as a hand-written file
    // would have them. The scene fills a Size 0 grid.
    gTypicalPath = WriteFile("typical.ini",
                             "; boxes settings\r\n"
                             "[General]\r\nName=demo\r\n\r\n"
                             "[Setup]\r\n"
                             "Boxes0Count=1\r\nBoxes1Count=1\r\nBoxes2Count=1\r\nBoxes3Count=1\r\n"
                             "Level=2\r\nCrystallized=0\r\nSize=0\r\n");
    gTypicalPath16.assign(gTypicalPath.begin(), gTypicalPath.end());
    const std::string maxCounts = WriteFile("max-counts.ini",
                                            "[Setup]\r\n"
                                            "Boxes0Count=2147483647\r\nBoxes1Count=2147483647\r\n"
                                            "Boxes2Count=2147483647\r\nBoxes3Count=2147483647\r\n"
                                            "Level=2\r\nCrystallized=0\r\nSize=0\r\n");
    gMaxCountsPath16.assign(maxCounts.begin(), maxCounts.end());
}

void RemoveFiles() {
    std::remove((gFolder + "/typical.ini").c_str());
    std::remove((gFolder + "/max-counts.ini").c_str());
    ::rmdir(gFolder.c_str());
}

void BM_LoadSettings(benchmark::State& state) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        TBoxSettings s = LoadSettings(gTypicalPath16.c_str());
        benchmark::DoNotOptimize(s);
    }
    Record("settings", std::chrono::steady_clock::now() - start, state.iterations());
}

// The floor of the settings: opening, reading and closing the same file.
void BM_SettingsFloor(benchmark::State& state) {
    char buffer[4096];
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const int fd = ::open(gTypicalPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) std::abort();
        while (::read(fd, buffer, sizeof buffer) > 0) {
        }
        benchmark::DoNotOptimize(buffer);
        ::close(fd);
    }
    Record("settings floor", std::chrono::steady_clock::now() - start, state.iterations());
}

void RunExec(benchmark::State& state, const std::u16string& path, const char* key) {
    TRecord record = MakeRecord(9, 0, 0);
    const char16_t* text = path.c_str();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        PluginExecQX7(&text, record.Grid);
        benchmark::ClobberMemory();
    }
    Record(key, std::chrono::steady_clock::now() - start, state.iterations());
}

void BM_PluginExec(benchmark::State& state) { RunExec(state, gTypicalPath16, "run"); }
void BM_PluginExecMaxCounts(benchmark::State& state) { RunExec(state, gMaxCountsPath16, "run, counts 2147483647"); }

constexpr int kRepetitions = 5;

BENCHMARK(BM_SceneFloor)->ArgName("size")->Arg(0)->Arg(1)->Repetitions(kRepetitions);
BENCHMARK(BM_BuildScene)
    ->ArgNames({"size", "level", "stepped"})
    ->ArgsProduct({{0, 1}, {0, 2}, {0, 1}})
    ->Repetitions(kRepetitions);
BENCHMARK(BM_SettingsFloor)->Repetitions(kRepetitions);
BENCHMARK(BM_LoadSettings)->Repetitions(kRepetitions);
BENCHMARK(BM_PluginExec)->Repetitions(kRepetitions);
BENCHMARK(BM_PluginExecMaxCounts)->Repetitions(kRepetitions);

double Ns(const std::string& key) {
    const auto it = gTimings.find(key);
    return it == gTimings.end() ? 0.0 : it->second.NsPerIteration;
}

}  // namespace

int main(int argc, char** argv) {
    MakeFiles();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RemoveFiles();

    std::printf("\n%-36s %12s %12s %8s\n", "fastest run of", "ns", "floor ns", "ratio");
    double sceneRatio = 0;
    for (int32_t size : {0, 1}) {
        const double floor = Ns("floor size " + std::to_string(size));
        for (int32_t level : {0, 2}) {
            for (bool stepped : {false, true}) {
                const std::string key = SceneKey(size, level, stepped);
                const double ratio = floor > 0 ? Ns(key) / floor : 0;
                std::printf("%-36s %12.1f %12.1f %8.2f\n", key.c_str(), Ns(key), floor, ratio);
                sceneRatio = std::max(sceneRatio, ratio);
            }
        }
    }
    const double settingsFloor = Ns("settings floor");
    const double settingsRatio = settingsFloor > 0 ? Ns("settings") / settingsFloor : 0;
    std::printf("%-36s %12.1f %12.1f %8.2f\n", "settings", Ns("settings"), settingsFloor, settingsRatio);
    std::printf("%-36s %12.1f\n", "run", Ns("run"));
    std::printf("%-36s %12.1f %12s %8.2f\n", "run, counts 2147483647", Ns("run, counts 2147483647"), "vs run",
                Ns("run") > 0 ? Ns("run, counts 2147483647") / Ns("run") : 0);
    std::printf("ratio scene/floor: %.2f\n", sceneRatio);
    std::printf("ratio settings/floor: %.2f\n", settingsRatio);
    return 0;
}
