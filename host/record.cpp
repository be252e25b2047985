#include "record.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <new>

#include "exit_status.h"
#include "utf.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// One run's record with its guards, and what the run left in it.
struct TRun {
    unsigned char* Bytes = nullptr;  // guard, record, guard
    int32_t Rows = 0;
    int32_t Cols = 0;
    uint8_t Kind = 0;
};

// Where the module's code is: which entry point a fault happened in.
enum TStage : int {
    kStageNone,
    kStageName,
    kStageFirstRun,
    kStageSecondRun,
    kStageDone,
};

const char* StageText(int stage) {
    switch (stage) {
        case kStageName: return "PluginNameQX7";
        case kStageFirstRun: return "PluginExecQX7 on its first run";
        case kStageSecondRun: return "PluginExecQX7 on its second run";
        default: return "neither entry point";
    }
}

// What the entry points hand back beside the records: the display string and
// how far the calls got. Shared with the child process on Linux.
struct TCallState {
    volatile int Stage;
    uint32_t NameLength;
    char16_t Name[4096];
};

// The bytes of one run: its record and the guards either side.
std::size_t RunBytes(int32_t hostRows) {
    return kHostGuardBytes + GridRecordBytes(static_cast<std::size_t>(AllocatedRows(hostRows))) + kHostGuardBytes;
}

std::string Where(int32_t row, int32_t col) {
    return "point (" + std::to_string(row) + ", " + std::to_string(col) + ")";
}

// Offset of point (row, col) from the record's start.
std::size_t PointOffset(int32_t row, int32_t col) {
    return kGridPointsOffset + static_cast<std::size_t>(row) * kGridRowBytes +
           static_cast<std::size_t>(col) * sizeof(TGridPoint);
}

bool AllEqual(const unsigned char* bytes, std::size_t count, unsigned char value) {
    return std::all_of(bytes, bytes + count, [value](unsigned char b) { return b == value; });
}

// The offset of the first byte in [from, to) that differs from `value`, or `to`.
std::size_t FirstChanged(const unsigned char* bytes, std::size_t from, std::size_t to, unsigned char value) {
    for (std::size_t i = from; i < to; ++i) {
        if (bytes[i] != value) return i;
    }
    return to;
}

// Fills a run's bytes with its sentinel and sets the host's counts.
void Prepare(int32_t hostRows, int32_t hostCols, unsigned char sentinel, TRun& run) {
    std::memset(run.Bytes, sentinel, RunBytes(hostRows));
    unsigned char* record = run.Bytes + kHostGuardBytes;
    std::memcpy(record + offsetof(TPointGrid, RowCount), &hostRows, sizeof hostRows);
    std::memcpy(record + offsetof(TPointGrid, ColCount), &hostCols, sizeof hostCols);
}

// Calls both entry points, the run on both records, noting in `state` how far
// it got.
void CallModule(const TLoadedModule& module, const std::u16string& settingsPath, TRun (&runs)[2],
                TCallState& state) {
    state.Stage = kStageName;
    const char16_t* text = module.Name();
    std::size_t length = 0;
    while (text != nullptr && length < std::size(state.Name) && text[length] != u'\0') {
        state.Name[length] = text[length];
        ++length;
    }
    state.NameLength = static_cast<uint32_t>(length);
    // The slot the module reads the path's address from; the text outlives the call.
    const char16_t* const pathText = settingsPath.c_str();
    for (int i = 0; i < 2; ++i) {
        state.Stage = i == 0 ? kStageFirstRun : kStageSecondRun;
        module.Exec(&pathText, reinterpret_cast<TPointGrid*>(runs[i].Bytes + kHostGuardBytes));
    }
    state.Stage = kStageDone;
}

// What a run left in the head of its record.
void ReadHead(TRun& run) {
    const unsigned char* record = run.Bytes + kHostGuardBytes;
    std::memcpy(&run.Kind, record + offsetof(TPointGrid, Kind), sizeof run.Kind);
    std::memcpy(&run.Rows, record + offsetof(TPointGrid, RowCount), sizeof run.Rows);
    std::memcpy(&run.Cols, record + offsetof(TPointGrid, ColCount), sizeof run.Cols);
}

// The checks one run can make alone: the declared size and every byte outside
// the module's part of the record.
bool CheckRun(const TRun& run, int32_t hostRows, unsigned char sentinel, std::string& problem) {
    const int32_t allocated = AllocatedRows(hostRows);
    const unsigned char* all = run.Bytes;
    const unsigned char* record = all + kHostGuardBytes;
    const std::size_t recordBytes = GridRecordBytes(static_cast<std::size_t>(allocated));

    const std::size_t before = FirstChanged(all, 0, kHostGuardBytes, sentinel);
    if (before != kHostGuardBytes) {
        problem = "it wrote before the start of the record, as far as byte -" + std::to_string(kHostGuardBytes - before);
        return false;
    }
    const std::size_t after = FirstChanged(record, recordBytes, recordBytes + kHostGuardBytes, sentinel);
    if (after != recordBytes + kHostGuardBytes) {
        problem = "it wrote past the end of the record (" + std::to_string(allocated) + " rows allocated), at byte " +
                  std::to_string(after - recordBytes) + " after its end";
        return false;
    }
    const std::size_t headReserved[][2] = {{1, 4}, {12, kGridPointsOffset}};
    for (const auto& range : headReserved) {
        const std::size_t changed = FirstChanged(record, range[0], range[1], sentinel);
        if (changed != range[1]) {
            problem = "it wrote byte " + std::to_string(changed) + " of the head, which is the host's";
            return false;
        }
    }
    if (run.Rows < 0 || run.Cols < 0) {
        problem = "it declared a grid of " + std::to_string(run.Rows) + " x " + std::to_string(run.Cols) +
                  ": a negative count";
        return false;
    }
    if (run.Rows > allocated) {
        problem = "it declared " + std::to_string(run.Rows) + " rows, but the record holds " +
                  std::to_string(allocated);
        return false;
    }
    if (run.Cols > kGridRowSlots) {
        problem = "it declared " + std::to_string(run.Cols) + " columns, but a row holds " +
                  std::to_string(kGridRowSlots);
        return false;
    }
    for (int32_t row = 0; row < allocated; ++row) {
        for (int32_t col = 0; col < kGridRowSlots; ++col) {
            if (row < run.Rows && col < run.Cols) continue;
            if (!AllEqual(record + PointOffset(row, col), sizeof(TGridPoint), sentinel)) {
                problem = "it wrote " + Where(row, col) + ", outside the " + std::to_string(run.Rows) + " x " +
                          std::to_string(run.Cols) + " grid it declared";
                return false;
            }
        }
    }
    return true;
}

#if defined(_WIN32)

// The one call in progress, for the handlers below: a process calls one
// module at a time.
struct TGuardedCall {
    TCallState* State = nullptr;
    std::FILE* Err = nullptr;
    std::string Module;
};
TGuardedCall gCall;

[[noreturn]] void EndAfterFault(const char* verb, const std::string& detail) {
    std::fprintf(gCall.Err, "gridhost: module %s %s in %s: %s\n", gCall.Module.c_str(), verb,
                 StageText(gCall.State->Stage), detail.c_str());
    std::fflush(gCall.Err);
    TerminateProcess(GetCurrentProcess(), kExitBrokenRecord);
    _exit(kExitBrokenRecord);
}

// Faults the module cannot recover from. First-chance exceptions the module
// handles itself (C++ exceptions, debugger messages) pass on untouched.
LONG CALLBACK OnModuleFault(EXCEPTION_POINTERS* info) {
    if (gCall.State == nullptr) return EXCEPTION_CONTINUE_SEARCH;
    const DWORD code = info->ExceptionRecord->ExceptionCode;
    const char* name = nullptr;
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION: name = "an access violation"; break;
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: name = "an array bounds fault"; break;
        case EXCEPTION_DATATYPE_MISALIGNMENT: name = "a misaligned access"; break;
        case EXCEPTION_ILLEGAL_INSTRUCTION: name = "an illegal instruction"; break;
        case EXCEPTION_IN_PAGE_ERROR: name = "a page that could not be read"; break;
        case EXCEPTION_INT_DIVIDE_BY_ZERO: name = "an integer division by zero"; break;
        case EXCEPTION_PRIV_INSTRUCTION: name = "a privileged instruction"; break;
        case EXCEPTION_STACK_OVERFLOW: name = "a stack overflow"; break;
        default: return EXCEPTION_CONTINUE_SEARCH;
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
    EndAfterFault("crashed", std::string(name) + " (exception " + hex + ")");
}

void OnModuleAbort(int) { EndAfterFault("aborted", "abort was called"); }

TModuleOutcome CallGuarded(const TLoadedModule& module, const std::string& modulePath,
                           const std::u16string& settingsPath, std::FILE* err, TRun (&runs)[2], TCallState& state) {
    gCall.State = &state;
    gCall.Err = err;
    gCall.Module = modulePath;
    void* handler = AddVectoredExceptionHandler(1, OnModuleFault);
    const auto oldAbort = std::signal(SIGABRT, OnModuleAbort);
    CallModule(module, settingsPath, runs, state);
    std::signal(SIGABRT, oldAbort);
    if (handler != nullptr) RemoveVectoredExceptionHandler(handler);
    gCall.State = nullptr;
    return TModuleOutcome::Intact;
}

#else

// Runs the calls in a child process that shares `shared` (the call state and
// both runs' bytes) with this one.
TModuleOutcome CallInChild(const TLoadedModule& module, const std::u16string& settingsPath, TRun (&runs)[2],
                           TCallState& state, std::string& problem) {
    // The child leaves by _exit and flushes nothing: what this process has
    // buffered is printed once, by this process.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        problem = std::string("could not be run in a process of its own: ") + std::strerror(errno);
        return TModuleOutcome::Crashed;
    }
    if (pid == 0) {
        // A fault ends the child by its signal, whatever handler this process
        // has (a sanitizer's, say), so that the parent can name it.
        for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS}) std::signal(signal, SIG_DFL);
        CallModule(module, settingsPath, runs, state);
        _exit(0);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            problem = std::string("was lost track of: ") + std::strerror(errno);
            return TModuleOutcome::Crashed;
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && state.Stage == kStageDone) return TModuleOutcome::Intact;
    const std::string where = StageText(state.Stage);
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        const char* text = ::strsignal(signal);
        problem = (signal == SIGABRT ? "aborted in " : "crashed in ") + where + ": " +
                  (text != nullptr ? text : "signal") + " (signal " + std::to_string(signal) + ")";
    } else {
        problem = "ended its process in " + where + " (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
    }
    return TModuleOutcome::Crashed;
}

#endif

// Shared memory for the calls and both runs: mapped to be shared with a child
// process on Linux, plain memory on Windows.
struct TCallMemory {
    unsigned char* Base = nullptr;
    std::size_t Size = 0;
    TCallMemory() = default;
    TCallMemory(const TCallMemory&) = delete;
    TCallMemory& operator=(const TCallMemory&) = delete;
    ~TCallMemory() {
        if (Base == nullptr) return;
#if defined(_WIN32)
        VirtualFree(Base, 0, MEM_RELEASE);
#else
        ::munmap(Base, Size);
#endif
    }
};

bool MapCallMemory(TCallMemory& memory, std::size_t size) {
    memory.Size = size;
#if defined(_WIN32)
    memory.Base = static_cast<unsigned char*>(VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
#else
    void* base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    memory.Base = base == MAP_FAILED ? nullptr : static_cast<unsigned char*>(base);
#endif
    return memory.Base != nullptr;
}

// The first coordinate of the surface that is NaN or infinite, as words; ""
// when every one is finite.
std::string FirstNotFinite(const TSurface& surface) {
    for (int32_t row = 0; row < surface.Rows; ++row) {
        for (int32_t col = 0; col < surface.Cols; ++col) {
            const TGridPoint& p = PointAt(surface, row, col);
            const double coords[3] = {p.x, p.y, p.z};
            for (int k = 0; k < 3; ++k) {
                if (!std::isfinite(coords[k])) {
                    return "it wrote " + Where(row, col) + " with " + "xyz"[k] + " = " +
                           (std::isnan(coords[k]) ? "nan" : coords[k] > 0 ? "inf" : "-inf") +
                           ": every coordinate must be finite";
                }
            }
        }
    }
    return "";
}

}  // namespace

int32_t AllocatedRows(int32_t hostRows) { return std::max(hostRows, int32_t{9}); }

TModuleOutcome RunChecked(const TLoadedModule& module, const std::string& modulePath,
                          const std::u16string& settingsPath, int32_t hostRows, int32_t hostCols, std::FILE* err,
                          std::string& name, TSurface& surface, std::string& problem) {
    // The call state first, then the two runs, each on a 64-byte boundary.
    const std::size_t stateBytes = (sizeof(TCallState) + 63) / 64 * 64;
    const std::size_t runBytes = (RunBytes(hostRows) + 63) / 64 * 64;
    TCallMemory memory;
    if (!MapCallMemory(memory, stateBytes + 2 * runBytes)) throw std::bad_alloc();
    TCallState& state = *new (memory.Base) TCallState{};
    TRun runs[2];
    for (int i = 0; i < 2; ++i) {
        runs[i].Bytes = memory.Base + stateBytes + static_cast<std::size_t>(i) * runBytes;
        Prepare(hostRows, hostCols, kSentinels[i], runs[i]);
    }
#if defined(_WIN32)
    const TModuleOutcome called = CallGuarded(module, modulePath, settingsPath, err, runs, state);
#else
    (void)modulePath;
    (void)err;
    const TModuleOutcome called = CallInChild(module, settingsPath, runs, state, problem);
#endif
    if (called != TModuleOutcome::Intact) return called;
    name = Utf16ToUtf8(std::u16string_view(state.Name, state.NameLength));
    for (int i = 0; i < 2; ++i) {
        ReadHead(runs[i]);
        if (!CheckRun(runs[i], hostRows, kSentinels[i], problem)) return TModuleOutcome::BrokenRecord;
    }
    const TRun& first = runs[0];
    const TRun& second = runs[1];
    if (first.Kind != second.Kind || first.Rows != second.Rows || first.Cols != second.Cols) {
        problem = "two runs on the same settings declared different grids (Kind " + std::to_string(first.Kind) +
                  ", " + std::to_string(first.Rows) + " x " + std::to_string(first.Cols) + ", then Kind " +
                  std::to_string(second.Kind) + ", " + std::to_string(second.Rows) + " x " +
                  std::to_string(second.Cols) + "): the result depends on bytes it must not read";
        return TModuleOutcome::BrokenRecord;
    }
    const unsigned char* a = first.Bytes + kHostGuardBytes;
    const unsigned char* b = second.Bytes + kHostGuardBytes;
    for (int32_t row = 0; row < first.Rows; ++row) {
        for (int32_t col = 0; col < first.Cols; ++col) {
            const std::size_t offset = PointOffset(row, col);
            for (std::size_t k = 0; k < 3; ++k) {
                const std::size_t at = offset + k * sizeof(double);
                if (AllEqual(a + at, sizeof(double), kSentinels[0]) &&
                    AllEqual(b + at, sizeof(double), kSentinels[1])) {
                    problem = "it left " + Where(row, col) + " of its " + std::to_string(first.Rows) + " x " +
                              std::to_string(first.Cols) + " grid unwritten";
                    return TModuleOutcome::BrokenRecord;
                }
            }
            if (std::memcmp(a + offset, b + offset, sizeof(TGridPoint)) != 0) {
                problem = "two runs on the same settings gave different values at " + Where(row, col) +
                          ": the result depends on bytes it must not read";
                return TModuleOutcome::BrokenRecord;
            }
        }
    }
    surface.Kind = first.Kind;
    surface.Rows = first.Rows;
    surface.Cols = first.Cols;
    surface.Points.resize(static_cast<std::size_t>(first.Rows) * static_cast<std::size_t>(first.Cols));
    for (int32_t row = 0; row < first.Rows && first.Cols > 0; ++row) {
        std::memcpy(&surface.Points[static_cast<std::size_t>(row) * static_cast<std::size_t>(first.Cols)],
                    a + PointOffset(row, 0), static_cast<std::size_t>(first.Cols) * sizeof(TGridPoint));
    }
    problem = FirstNotFinite(surface);
    return problem.empty() ? TModuleOutcome::Intact : TModuleOutcome::BrokenRecord;
}
