// Benchmarks of a run against its floor, the cost of the bare work it cannot
// avoid:
// - BuildScene on full grids of both sizes, smooth and stepped, against a
//   plain loop writing the same number of points into the same record;
// - LoadSettings on three settings files, each against opening, reading and
//   closing that file: a typical one; one whose keys come first and are
//   followed by 2 GiB of holes (a sparse file), which must cost about what
//   the typical one costs; and one whose [Setup] section comes after 100 MB
//   of other sections;
// - a whole PluginExecQX7 run, and one with every count at 2147483647, which
//   must cost no more than the full grid.
// The program ends with the ratios, one per line: scene over floor (the worst
// of the scene benchmarks), settings over floor on the typical file, the
// same on each big file, and the whole run on the typical file over the
// floors of its two parts, the settings floor of the file plus the scene
// floor of the grid it asks for.
//
// Where the processor's counters can be read (perf events), it also prints
// the instructions one LoadSettings of the typical file runs in user space,
// and those of its floor: a count that a busy machine does not change, where
// a time does. The kernel's part, the system calls, is the floor's own.
// Where they cannot, `--calls=N` makes only the typical file and calls each
// of the two N times in functions of their own, CountedSettings and
// CountedFloor, for callgrind to count (scripts/bench --instructions).
//
// Each benchmark times its own loop as well, so that the ratios come from the
// same runs as the figures shown; of several runs of a benchmark, the ratios
// take the fastest of those with the most iterations. The runs of all the
// benchmarks are interleaved at random.
#include <benchmark/benchmark.h>
#include <emmintrin.h>
#include <fcntl.h>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "files.h"
#include "temp_folder.h"
#include "plugin_api.h"
#include "profile_reader.h"
#include "scene.h"
#include "settings.h"
#include "test_grid.h"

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

// Full grids: every column but the last-resort column 0 taken by shapes.
// Size 0 (5 x 257) holds 64 patches at level 0, 16 at level 2; Size 1
// (9 x 129) 32 and 8.
TBoxSettings FullGrid(int32_t size, int32_t level, bool crystallized) {
    TBoxSettings s;
    s.Size = size;
    s.Level = level;
    s.Crystallized = crystallized;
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

std::string SceneKey(int32_t size, int32_t level, bool crystallized) {
    return "scene size " + std::to_string(size) + " level " + std::to_string(level) + (crystallized ? " crystallized" : " smooth");
}

void BM_BuildScene(benchmark::State& state) {
    const auto size = static_cast<int32_t>(state.range(0));
    const auto level = static_cast<int32_t>(state.range(1));
    const bool crystallized = state.range(2) != 0;
    const TBoxSettings settings = FullGrid(size, level, crystallized);
    TTestGrid record = MakeTestGrid(9, 0, 0, 0);
    TPointGrid* grid = GridOf(record);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        BuildScene(grid, settings);
        benchmark::ClobberMemory();
    }
    Record(SceneKey(size, level, crystallized), std::chrono::steady_clock::now() - start, state.iterations());
    state.SetItemsProcessed(state.iterations() * grid->RowCount * grid->ColCount);
}

// The floor of a scene: the same points written by the plainest loop, a
// point at a time, each as its 16 bytes of x and y and its 8 of z: the stores
// both GCC and clang make of a plain loop that copies a point. They are
// spelt out, so that every compiler makes these and no others (no wider or
// fewer stores, and none left out: the grid's address escapes, and every
// iteration ends by clobbering memory).
void BM_SceneFloor(benchmark::State& state) {
    const auto size = static_cast<int32_t>(state.range(0));
    const int32_t rows = size == 0 ? 5 : 9;
    const int32_t cols = size == 0 ? 257 : 129;
    TTestGrid record = MakeTestGrid(9, rows, cols, 0);
    TPointGrid* grid = GridOf(record);
    benchmark::DoNotOptimize(grid);
    TGridPoint value{0.25, 0.5, 0.75};
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(value);
        const __m128d xy = _mm_loadu_pd(&value.x);
        const __m128d z = _mm_load_sd(&value.z);
        for (int32_t r = 0; r < rows; ++r) {
#pragma GCC unroll 4
            for (int32_t c = 0; c < cols; ++c) {
                TGridPoint& p = GridPointAt(grid, r, c);
                _mm_storeu_pd(&p.x, xy);
                _mm_store_sd(&p.z, z);
            }
        }
        benchmark::ClobberMemory();
    }
    Record("floor size " + std::to_string(size), std::chrono::steady_clock::now() - start, state.iterations());
    state.SetItemsProcessed(state.iterations() * rows * cols);
}

// The settings files, in a temporary folder made at start-up and removed as
// the program ends.
struct TSettingsFile {
    const char* Key;       // of its figures
    const char* FileName;
    std::string Path;
    std::u16string Path16;
    // Bytes from the start of the file that a reader has to see before the
    // answer is complete: the end of the [Setup] section, rounded up to the
    // reader's buffer; the whole file where the section ends it.
    uint64_t NeededBytes;
};

constexpr uint64_t kSparseHoleBytes = 2ull << 30;
constexpr std::size_t kOtherSectionsBytes = 100'000'000;

std::string gFolder;
TSettingsFile gTypical{"settings", "typical.ini", {}, {}, UINT64_MAX};
TSettingsFile gSparse{"settings, keys then 2 GiB of holes", "keys-then-holes.ini", {}, {}, kProfileReadBytes};
TSettingsFile gSetupLast{"settings, [Setup] after 100 MB", "setup-after-100mb.ini", {}, {}, UINT64_MAX};
std::u16string gMaxCountsPath16;

// Written through to the disk before anything is timed, so that no writeback
// of the 100 MB file runs under the benchmarks.
std::string WriteFile(const std::string& name, const std::string& text, uint64_t size) {
    const std::string path = gFolder + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put <= 0) std::abort();
        done += static_cast<std::size_t>(put);
    }
    if (size > text.size() && ::ftruncate(fd, static_cast<off_t>(size)) != 0) std::abort();
    if (::fsync(fd) != 0 || ::close(fd) != 0) std::abort();
    return path;
}

std::string WriteFile(const std::string& name, const std::string& text) { return WriteFile(name, text, text.size()); }

void SetPath(TSettingsFile& file, const std::string& path) {
    file.Path = path;
    file.Path16.assign(path.begin(), path.end());
}

// Every key, as a hand-written file would have them.
const std::string kSetupSection =
    "[Setup]\r\n"
    "Boxes0Count=1\r\nBoxes1Count=1\r\nBoxes2Count=1\r\nBoxes3Count=1\r\n"
    "Level=2\r\nCrystallized=0\r\nSize=0\r\n";

// Sections of another program sharing the file, as many as fill `bytes`:
// headers, comments, blank lines and keys with values of every common shape.
std::string OtherSections(std::size_t bytes) {
    std::string text;
    text.reserve(bytes + 256);
    char line[160];
    for (unsigned n = 0; text.size() < bytes; ++n) {
        std::snprintf(line, sizeof line,
                      "[Item%u]\r\n"
                      "; generated for item %u\r\n"
                      "Name=\"item number %u\"\r\n"
                      "Color=$%06X\r\n"
                      "Position=%u.25, -%u.5, 0.125\r\n"
                      "Enabled=%u\r\n"
                      "\r\n",
                      n, n, n, n * 2654435761u & 0xFFFFFFu, n % 1000, n % 777, n % 2);
        text += line;
    }
    return text;
}

// The typical file, and with `big` the two big ones.
void MakeFiles(TTempFolder& folder, bool big) {
    std::string error;
    if (!MakeTempFolder(folder, "boxes-bench-", error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::abort();
    }
    gFolder = PathToUtf8(folder.Path);
    // A comment and a section before the keys. The scene fills a Size 0 grid.
    SetPath(gTypical, WriteFile(gTypical.FileName, "; boxes settings\r\n[General]\r\nName=demo\r\n\r\n" + kSetupSection));
    if (!big) return;
    // Written, then stretched: the 2 GiB after the keys are a hole, no disk.
    SetPath(gSparse, WriteFile(gSparse.FileName, kSetupSection, kSetupSection.size() + kSparseHoleBytes));
    SetPath(gSetupLast, WriteFile(gSetupLast.FileName, OtherSections(kOtherSectionsBytes) + kSetupSection));
    const std::string maxCounts = WriteFile("max-counts.ini",
                                            "[Setup]\r\n"
                                            "Boxes0Count=2147483647\r\nBoxes1Count=2147483647\r\n"
                                            "Boxes2Count=2147483647\r\nBoxes3Count=2147483647\r\n"
                                            "Level=2\r\nCrystallized=0\r\nSize=0\r\n");
    gMaxCountsPath16.assign(maxCounts.begin(), maxCounts.end());
}

TSettingsFile& SettingsFile(int64_t which) {
    return which == 0 ? gTypical : which == 1 ? gSparse : gSetupLast;
}

void BM_LoadSettings(benchmark::State& state) {
    const TSettingsFile& file = SettingsFile(state.range(0));
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        TBoxSettings s = LoadSettings(file.Path16.c_str());
        benchmark::DoNotOptimize(s);
    }
    Record(file.Key, std::chrono::steady_clock::now() - start, state.iterations());
    state.SetLabel(file.FileName);
}

// The floor of the settings: opening, reading and closing the same file, with
// the system calls the reader cannot do without. The file is opened with the
// reader's flags (read-only, non-blocking, no controlling terminal,
// close-on-exec) and checked with fstat, as the reader checks it; then read
// from the start with pread in pieces of the reader's buffer size, up to the
// file's end or the bytes the answer needs, whichever comes first (a small
// file: one pread; the sparse file: its first buffer, which holds every key;
// [Setup] after 100 MB: every byte); then closed. It decodes nothing, and it
// knows the size from fstat, so it never reads once more to find the end.
void ReadFloor(const TSettingsFile& file) {
    static unsigned char buffer[kProfileReadBytes];
    const int fd = ::open(file.Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) std::abort();
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) std::abort();
    const uint64_t wanted = std::min(static_cast<uint64_t>(info.st_size), file.NeededBytes);
    uint64_t offset = 0;
    while (offset < wanted) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(offset));
        if (got <= 0) break;
        offset += static_cast<uint64_t>(got);
    }
    benchmark::DoNotOptimize(buffer);
    ::close(fd);
}

void BM_SettingsFloor(benchmark::State& state) {
    const TSettingsFile& file = SettingsFile(state.range(0));
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) ReadFloor(file);
    Record(std::string(file.Key) + " floor", std::chrono::steady_clock::now() - start, state.iterations());
    state.SetLabel(file.FileName);
}

void RunExec(benchmark::State& state, const std::u16string& path, const char* key) {
    TTestGrid record = MakeTestGrid(9, 0, 0, 0);
    TPointGrid* grid = GridOf(record);
    const char16_t* text = path.c_str();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        PluginExecQX7(&text, grid);
        benchmark::ClobberMemory();
    }
    Record(key, std::chrono::steady_clock::now() - start, state.iterations());
}

void BM_PluginExec(benchmark::State& state) { RunExec(state, gTypical.Path16, "run"); }
void BM_PluginExecMaxCounts(benchmark::State& state) { RunExec(state, gMaxCountsPath16, "run, counts 2147483647"); }

constexpr int kRepetitions = 5;

BENCHMARK(BM_SceneFloor)->ArgName("size")->Arg(0)->Arg(1)->Repetitions(kRepetitions);
BENCHMARK(BM_BuildScene)
    ->ArgNames({"size", "level", "crystallized"})
    ->ArgsProduct({{0, 1}, {0, 2}, {0, 1}})
    ->Repetitions(kRepetitions);
// file: 0 typical, 1 keys then 2 GiB of holes, 2 [Setup] after 100 MB.
BENCHMARK(BM_SettingsFloor)->ArgName("file")->DenseRange(0, 2)->Repetitions(kRepetitions);
BENCHMARK(BM_LoadSettings)->ArgName("file")->DenseRange(0, 2)->Repetitions(kRepetitions);
BENCHMARK(BM_PluginExec)->Repetitions(kRepetitions);
BENCHMARK(BM_PluginExecMaxCounts)->Repetitions(kRepetitions);

// Instructions in user space per call of `work`, by the processor's counter
// over many calls (the first calls, which warm the caches, left out); -1
// where no counter can be opened (a virtual machine without one, or a kernel
// that does not allow it).
template <class F>
double InstructionsPerCall(F work) {
    perf_event_attr attr{};
    attr.type = PERF_TYPE_HARDWARE;
    attr.size = sizeof attr;
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    attr.disabled = 1;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    const long fd = ::syscall(SYS_perf_event_open, &attr, 0, -1, -1, PERF_FLAG_FD_CLOEXEC);
    if (fd < 0) return -1;
    constexpr int kWarm = 100;
    constexpr int kCalls = 10000;
    for (int i = 0; i < kWarm; ++i) work();
    ::ioctl(static_cast<int>(fd), PERF_EVENT_IOC_RESET, 0);
    ::ioctl(static_cast<int>(fd), PERF_EVENT_IOC_ENABLE, 0);
    for (int i = 0; i < kCalls; ++i) work();
    ::ioctl(static_cast<int>(fd), PERF_EVENT_IOC_DISABLE, 0);
    uint64_t count = 0;
    const bool read = ::read(static_cast<int>(fd), &count, sizeof count) == static_cast<ssize_t>(sizeof count);
    ::close(static_cast<int>(fd));
    return read && count > 0 ? static_cast<double>(count) / kCalls : -1;
}

// Each call of these is one LoadSettings, or one floor, of the typical file,
// in a function callgrind can be told to count.
[[gnu::noinline]] void CountedSettings() {
    TBoxSettings s = LoadSettings(gTypical.Path16.c_str());
    benchmark::DoNotOptimize(s);
}

[[gnu::noinline]] void CountedFloor() { ReadFloor(gTypical); }

void PrintInstructions() {
    const double settings = InstructionsPerCall([] {
        TBoxSettings s = LoadSettings(gTypical.Path16.c_str());
        benchmark::DoNotOptimize(s);
    });
    const double floor = InstructionsPerCall([] { ReadFloor(gTypical); });
    if (settings < 0 || floor < 0) {
        std::printf("instructions per run: no processor counter here (perf events)\n");
        return;
    }
    std::printf("instructions per run, user space, typical file: settings %.0f, floor %.0f, settings's own %.0f\n",
                settings, floor, settings - floor);
}

double Ns(const std::string& key) {
    const auto it = gTimings.find(key);
    return it == gTimings.end() ? 0.0 : it->second.NsPerIteration;
}

}  // namespace

int main(int argc, char** argv) {
    TTempFolder folder;
    if (argc == 2 && std::strncmp(argv[1], "--calls=", 8) == 0) {
        const long calls = std::strtol(argv[1] + 8, nullptr, 10);
        MakeFiles(folder, false);
        for (long i = 0; i < calls; ++i) CountedSettings();
        for (long i = 0; i < calls; ++i) CountedFloor();
        return 0;
    }
    MakeFiles(folder, true);
    // The repetitions of all the benchmarks run in a random order, so that a
    // slow spell of the machine falls on a floor and on what it is the floor
    // of alike, rather than on one of them. An argument given may turn it off.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n%-36s %12s %12s %8s\n", "fastest run of", "ns", "floor ns", "ratio");
    double sceneRatio = 0;
    for (int32_t size : {0, 1}) {
        const double floor = Ns("floor size " + std::to_string(size));
        for (int32_t level : {0, 2}) {
            for (bool crystallized : {false, true}) {
                const std::string key = SceneKey(size, level, crystallized);
                const double ratio = floor > 0 ? Ns(key) / floor : 0;
                std::printf("%-36s %12.1f %12.1f %8.2f\n", key.c_str(), Ns(key), floor, ratio);
                sceneRatio = std::max(sceneRatio, ratio);
            }
        }
    }
    double settingsRatios[3] = {};
    const TSettingsFile* files[3] = {&gTypical, &gSparse, &gSetupLast};
    for (int i = 0; i < 3; ++i) {
        const double floor = Ns(std::string(files[i]->Key) + " floor");
        settingsRatios[i] = floor > 0 ? Ns(files[i]->Key) / floor : 0;
        std::printf("%-36s %12.1f %12.1f %8.2f\n", files[i]->Key, Ns(files[i]->Key), floor, settingsRatios[i]);
    }
    std::printf("%-36s %12.1f %12s %8.2f\n", "settings, 2 GiB of holes vs typical", Ns(gSparse.Key), "vs typical",
                Ns("settings") > 0 ? Ns(gSparse.Key) / Ns("settings") : 0);
    // The typical file asks for a full 5 x 257 grid: its run's floor is the
    // settings floor of that file and the scene floor of that grid.
    const double runFloor = Ns(std::string(gTypical.Key) + " floor") + Ns("floor size 0");
    const double runRatio = runFloor > 0 ? Ns("run") / runFloor : 0;
    std::printf("%-36s %12.1f %12.1f %8.2f\n", "run", Ns("run"), runFloor, runRatio);
    std::printf("%-36s %12.1f %12s %8.2f\n", "run, counts 2147483647", Ns("run, counts 2147483647"), "vs run",
                Ns("run") > 0 ? Ns("run, counts 2147483647") / Ns("run") : 0);
    std::printf("ratio scene/floor: %.2f\n", sceneRatio);
    std::printf("ratio settings/floor: %.2f\n", settingsRatios[0]);
    std::printf("ratio settings/floor, keys then 2 GiB of holes: %.2f\n", settingsRatios[1]);
    std::printf("ratio settings/floor, [Setup] after 100 MB: %.2f\n", settingsRatios[2]);
    std::printf("ratio whole run/(settings floor + scene floor): %.2f\n", runRatio);
    PrintInstructions();
    return 0;
}
