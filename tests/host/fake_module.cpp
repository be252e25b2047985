// A module built only for the host's tests. It exports the two entry points
// and, depending on the first line of its settings file, fills the record
// correctly with a small known grid or breaks it in one particular way, so
// that each of gridhost's checks can be seen to catch its fault.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "plugin_api.h"
#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <unistd.h>

#include "utf.h"
#endif

namespace {

// A display string outside ASCII, one character beyond the basic plane
// included, to see the host print it as UTF-8.
constexpr char16_t kName[] = u"Fake \u00fc\U0001F4E6,1";

// The first line of the settings file, or "" when there is none.
std::string ReadMode(const char16_t* path) {
    if (path == nullptr) return "";
#if defined(_WIN32)
    std::FILE* file = _wfopen(reinterpret_cast<const wchar_t*>(path), L"rb");
#else
    std::FILE* file = std::fopen(Utf16ToUtf8(path).c_str(), "rb");
#endif
    if (file == nullptr) return "";
    char line[128] = {};
    if (std::fgets(line, sizeof line, file) == nullptr) line[0] = '\0';
    std::fclose(file);
    std::string mode(line);
    while (!mode.empty() && (mode.back() == '\n' || mode.back() == '\r' || mode.back() == ' ')) mode.pop_back();
    return mode;
}

// A crash the compiler cannot see coming, nor turn into a trap of its own.
void Crash() {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

unsigned char* Bytes(TPointGrid* grid) { return reinterpret_cast<unsigned char*>(grid); }

// Runs until it is ended from outside.
[[noreturn]] void Spin() {
    volatile unsigned long turns = 0;
    for (;;) turns = turns + 1;
}

#if !defined(_WIN32)
// Prints "pid N" for this process, for the tests that look for the
// processes a module leaves behind: gridhost shows it as the module's output.
// (A file would not do: the sandbox refuses every write.)
void NotePid() {
    std::printf("pid %ld\n", static_cast<long>(::getpid()));
    std::fflush(stdout);
}
#endif

// What loading and unloading do, from GRIDHOST_FAKE_LOAD: nothing, or spin,
// or crash in the constructor or the destructor.
bool LoadMode(const char* mode) {
    const char* set = std::getenv("GRIDHOST_FAKE_LOAD");
    return set != nullptr && std::strcmp(set, mode) == 0;
}

__attribute__((constructor)) void OnLoad() {
    if (LoadMode("constructor-spins")) Spin();
    if (LoadMode("constructor-crashes")) Crash();
}

__attribute__((destructor)) void OnUnload() {
    if (LoadMode("destructor-crashes")) Crash();
}

// A display string of `length` letters and no NUL within it, in memory that
// stays readable past it.
const char16_t* LongName(std::size_t length) {
    static char16_t text[20000];
    for (std::size_t i = 0; i < length && i < std::size(text) - 1; ++i) text[i] = u'n';
    return text;
}

// The known grid, 3 rows x 4 columns, that the host's OBJ and table tests
// work out by hand.
void WriteKnownGrid(TPointGrid* grid, bool skipLastZ) {
    constexpr TGridPoint kPoints[3][4] = {
        {{-0.0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}},
        {{0, 1, 0}, {1, 1, 0}, {1, 1, 0}, {2, 1, 0.5}},
        {{0, 1, 0}, {1, 1, 0}, {1, 2, 0}, {2, 2, 0.1}},
    };
    grid->Kind = 2;
    grid->RowCount = 3;
    grid->ColCount = 4;
    for (int32_t r = 0; r < 3; ++r) {
        for (int32_t c = 0; c < 4; ++c) {
            TGridPoint& p = GridPointAt(grid, r, c);
            if (skipLastZ && r == 2 && c == 3) {
                p.x = kPoints[r][c].x;
                p.y = kPoints[r][c].y;
            } else {
                p = kPoints[r][c];
            }
        }
    }
}

}  // namespace

// The display string has no settings file to read its mode from: the
// environment gives it, for the tests of a crash in this entry point.
BOXES_API const char16_t* PluginNameQX7() {
    const char* mode = std::getenv("GRIDHOST_FAKE_NAME");
    if (mode != nullptr && std::strcmp(mode, "crash") == 0) Crash();
    if (mode != nullptr && std::strcmp(mode, "abort") == 0) std::abort();
    if (mode != nullptr && std::strcmp(mode, "null") == 0) return nullptr;
    if (mode != nullptr && std::strcmp(mode, "long") == 0) return LongName(9999);
    // ESC, a terminal's colour sequence and a newline: nothing the host may
    // pass to a terminal raw.
    if (mode != nullptr && std::strcmp(mode, "control") == 0) return u"Fake\x1b[31m\nred";
    // A right-to-left override, which would show the rest of the line reversed.
    if (mode != nullptr && std::strcmp(mode, "bidi") == 0) return u"Fake\u202Eevil";
    return kName;
}

BOXES_API void PluginExecQX7(const char16_t* const* pathSlot, TPointGrid* grid) {
    const std::string mode = ReadMode(*pathSlot);
    const int32_t hostRows = grid->RowCount;
    const int32_t hostCols = grid->ColCount;
    // What a host of this size allocates, as gridhost does.
    const int32_t allocated = hostRows > 9 ? hostRows : 9;

    if (mode == "host-size") {
        // Keeps the host's size and writes every point of it.
        grid->Kind = 2;
        for (int32_t r = 0; r < hostRows; ++r) {
            for (int32_t c = 0; c < hostCols; ++c) GridPointAt(grid, r, c) = {double(c), double(r), 0.5};
        }
        return;
    }
    if (mode == "empty") {
        grid->Kind = 2;
        grid->RowCount = 0;
        grid->ColCount = 0;
        return;
    }
    if (mode == "rows-beyond") {
        grid->Kind = 2;
        grid->RowCount = allocated + 1;
        grid->ColCount = 4;
        return;
    }
    if (mode == "cols-beyond") {
        grid->Kind = 2;
        grid->RowCount = 3;
        grid->ColCount = kGridRowSlots + 1;
        return;
    }
    if (mode == "print") {
        // Output of its own, on both streams, which must reach no output of
        // the host's.
        std::printf("printed by the module\n");
        std::fprintf(stderr, "\x1b[2Jerror text of the module\n");
        std::fflush(stdout);
    }
    if (mode == "spin") Spin();
#if defined(_WIN32)
    if (mode == "stop") SuspendThread(GetCurrentThread());
    if (mode == "fork") {
        // A process of its own that outlives the call, holding the module's
        // standard output: a ping that takes five minutes.
        wchar_t line[] = L"ping.exe -n 300 127.0.0.1";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (CreateProcessW(nullptr, line, nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                           &process)) {
            std::printf("pid %lu\n", static_cast<unsigned long>(process.dwProcessId));
            std::fflush(stdout);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
    }
#else
    if (mode == "stop") ::raise(SIGSTOP);
    if (mode == "fork") {
        // A process of its own that outlives the call, holding the module's
        // standard output.
        // The call returns once the child has noted its id, so that the host
        // ends a process the tests know of.
        int ready[2];
        if (::pipe(ready) == 0) {
            const pid_t child = ::fork();
            if (child == 0) {
                NotePid();
                (void)!::write(ready[1], "x", 1);
                ::sleep(300);
                _exit(0);
            }
            char noted = 0;
            if (child > 0) (void)!::read(ready[0], &noted, 1);
            ::close(ready[0]);
            ::close(ready[1]);
        }
    }
#endif
    if (mode == "negative-rows") {
        grid->Kind = 2;
        grid->RowCount = -1;
        grid->ColCount = 4;
        return;
    }

    WriteKnownGrid(grid, mode == "unwritten");
    if (mode == "reserved-head-1") Bytes(grid)[1] = 0;
    if (mode == "reserved-head-431") Bytes(grid)[431] = 0;
    // The first of the host's two fill bytes: only its second run sees it.
    if (mode == "reserved-head-a5") Bytes(grid)[2] = 0xA5;
    if (mode == "beyond-cols") GridPointAt(grid, 0, 4).x = 1;
    if (mode == "beyond-rows") GridPointAt(grid, 3, 0).z = 1;
    if (mode == "last-slot") GridPointAt(grid, allocated - 1, kGridRowSlots - 1).y = 1;
    if (mode == "past-end") Bytes(grid)[kGridPointsOffset + static_cast<std::size_t>(allocated) * kGridRowBytes] = 0;
    if (mode == "before-start") Bytes(grid)[-1] = 0;
    // 8.3 KB past the end, beyond the guard bytes, and further still.
    if (mode == "far-past-end") Bytes(grid)[GridRecordBytes(static_cast<std::size_t>(allocated)) + 8300] = 0;
    if (mode == "very-far-past-end") Bytes(grid)[GridRecordBytes(static_cast<std::size_t>(allocated)) + 300000] = 0;
    if (mode == "far-before-start") *(Bytes(grid) - 9000) = 0;
    if (mode == "reads-host") GridPointAt(grid, 1, 1).x = Bytes(grid)[20];
    if (mode == "kind-7") grid->Kind = 7;
    if (mode == "nan") GridPointAt(grid, 1, 2).y = std::numeric_limits<double>::quiet_NaN();
    if (mode == "inf") GridPointAt(grid, 2, 0).z = -std::numeric_limits<double>::infinity();
    if (mode == "crash") Crash();
    if (mode == "abort") std::abort();
}
