#include "record.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#include "exit_status.h"
#include "files.h"
#include "interrupt.h"
#include "module.h"
#include "text.h"
#include "utf.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// One run's record with its guards, and what the run left in it.
struct TRecordRun {
    unsigned char* Bytes = nullptr;  // guard, record, guard and the rest of its block
    std::size_t Size = 0;
    int32_t Rows = 0;
    int32_t Cols = 0;
    uint8_t Kind = 0;
};

// Where the module's code is: which call a fault happened in.
enum TStage : int {
    kStageNone,
    kStageLoad,
    kStageName,
    kStageFirstRun,
    kStageSecondRun,
    kStageUnload,
    kStageDone,
};

const char* StageText(int stage) {
    switch (stage) {
        case kStageLoad: return "while being loaded";
        case kStageName: return "in PluginNameQX7";
        case kStageFirstRun: return "in PluginExecQX7 on its first run";
        case kStageSecondRun: return "in PluginExecQX7 on its second run";
        case kStageUnload: return "while being unloaded";
        default: return "before being loaded";
    }
}

enum TNameState : int { kNameNull, kNameEnded, kNameUnended };

// How the child's process ended on a fault it noticed itself (Windows).
enum TFaultKind : int { kFaultNone, kFaultException, kFaultAbort };

// The memory the two processes share: this head, the two paths after it
// (UTF-16, each with its NUL), then each run's block between blocks the
// child's process may not touch.
struct TCallState {
    // Set by gridhost.
    int32_t HostRows;
    int32_t HostCols;
    uint32_t ModulePathUnits;    // without the NUL
    uint32_t SettingsPathUnits;  // without the NUL
    // Set by the child.
    volatile int Stage;
    int LoadFailed;
    uint32_t LoadErrorLength;
    char LoadError[1024];
    int NameState;
    uint32_t NameLength;
    char16_t Name[kNameBound + 1];
    volatile int FaultKind;
    volatile uint32_t FaultCode;
    volatile int FaultAddressKnown;
    volatile uintptr_t FaultAddress;
    // Where the child's process sees this memory, to which the fault's
    // address belongs.
    uintptr_t ChildBase;
};

// Blocks are whole multiples of this, the allocation granularity of Windows'
// views and a multiple of every page size, so that the no-access blocks can be
// protected on their own.
constexpr std::size_t kBlock = 65536;
// The no-access memory before and after each run's block: a write up to this
// far from the record is told of by its distance.
constexpr std::size_t kNoAccessBytes = 16 * kBlock;

std::size_t RoundUp(std::size_t bytes) { return (bytes + kBlock - 1) / kBlock * kBlock; }

// Where each piece of the shared memory lies, from the host's grid and the
// paths' lengths, the same in both processes.
struct TCallLayout {
    std::size_t HeadBytes = 0;
    std::size_t RunBytes = 0;  // one run's block
    std::size_t Total = 0;
    std::size_t RunStart(int i) const {
        return HeadBytes + kNoAccessBytes + static_cast<std::size_t>(i) * (RunBytes + kNoAccessBytes);
    }
};

TCallLayout LayoutFor(int32_t hostRows, std::size_t pathUnits) {
    TCallLayout layout;
    layout.HeadBytes = RoundUp(sizeof(TCallState) + pathUnits * sizeof(char16_t));
    layout.RunBytes = RoundUp(kHostGuardBytes + GridRecordBytes(static_cast<std::size_t>(AllocatedRows(hostRows))) +
                              kHostGuardBytes);
    layout.Total = layout.RunStart(2);
    return layout;
}

char16_t* ModulePathText(TCallState& state) { return reinterpret_cast<char16_t*>(&state + 1); }
char16_t* SettingsPathText(TCallState& state) { return ModulePathText(state) + state.ModulePathUnits + 1; }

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

// Fills a run's block with its sentinel and sets the host's counts.
void Prepare(int32_t hostRows, int32_t hostCols, unsigned char sentinel, TRecordRun& run) {
    std::memset(run.Bytes, sentinel, run.Size);
    unsigned char* record = run.Bytes + kHostGuardBytes;
    std::memcpy(record + offsetof(TPointGrid, RowCount), &hostRows, sizeof hostRows);
    std::memcpy(record + offsetof(TPointGrid, ColCount), &hostCols, sizeof hostCols);
}

void SetRuns(unsigned char* base, const TCallLayout& layout, TRecordRun (&runs)[2]) {
    for (int i = 0; i < 2; ++i) {
        runs[i].Bytes = base + layout.RunStart(i);
        runs[i].Size = layout.RunBytes;
    }
}

// The child's whole call: loads the module, names it, runs it on both
// records and unloads it, noting in `state` how far it got.
void CallModuleHere(const std::string& modulePath, TCallState& state, TRecordRun (&runs)[2]) {
    state.Stage = kStageLoad;
    TLoadedModule module;
    std::string error;
    if (!OpenModule(modulePath, module, error)) {
        state.LoadFailed = 1;
        state.LoadErrorLength = static_cast<uint32_t>(std::min(error.size(), sizeof state.LoadError));
        std::memcpy(state.LoadError, error.data(), state.LoadErrorLength);
        state.Stage = kStageDone;
        return;
    }
    state.Stage = kStageName;
    const char16_t* text = module.Name();
    std::size_t length = 0;
    if (text != nullptr) {
        // One unit more than the bound, so that a string that does not end
        // within it is known for one.
        while (length < std::size(state.Name) && text[length] != u'\0') {
            state.Name[length] = text[length];
            ++length;
        }
    }
    state.NameLength = static_cast<uint32_t>(length);
    state.NameState = text == nullptr ? kNameNull : length > kNameBound ? kNameUnended : kNameEnded;
    // The slot the module reads the path's address from; the text outlives the call.
    const char16_t* const pathText = SettingsPathText(state);
    for (int i = 0; i < 2; ++i) {
        state.Stage = i == 0 ? kStageFirstRun : kStageSecondRun;
        module.Exec(&pathText, reinterpret_cast<TPointGrid*>(runs[i].Bytes + kHostGuardBytes));
    }
    state.Stage = kStageUnload;
    CloseModule(module);
    state.Stage = kStageDone;
}

// What a fault's address says, when it lies in the no-access memory around
// the record the module was given: the side and the distance. "" otherwise.
std::string FaultNearRecord(const TCallState& state, const TCallLayout& layout, int32_t hostRows) {
    const auto* base = reinterpret_cast<const unsigned char*>(state.ChildBase);
    if (!state.FaultAddressKnown || (state.Stage != kStageFirstRun && state.Stage != kStageSecondRun)) return "";
    const int i = state.Stage == kStageFirstRun ? 0 : 1;
    const uintptr_t address = state.FaultAddress;
    const uintptr_t record = reinterpret_cast<uintptr_t>(base + layout.RunStart(i) + kHostGuardBytes);
    const std::size_t recordBytes = GridRecordBytes(static_cast<std::size_t>(AllocatedRows(hostRows)));
    const uintptr_t blockStart = reinterpret_cast<uintptr_t>(base + layout.RunStart(i));
    const uintptr_t blockEnd = blockStart + layout.RunBytes;
    const std::string run = i == 0 ? "first" : "second";
    if (address < blockStart && address >= blockStart - kNoAccessBytes) {
        return "on its " + run + " run it reached before the start of the record, at byte -" +
               std::to_string(record - address);
    }
    if (address >= blockEnd && address < blockEnd + kNoAccessBytes) {
        return "on its " + run + " run it reached past the end of the record (" +
               std::to_string(AllocatedRows(hostRows)) + " rows allocated), at byte " +
               std::to_string(address - record - recordBytes) + " after its end";
    }
    return "";
}

// What a run left in the head of its record.
void ReadHead(TRecordRun& run) {
    const unsigned char* record = run.Bytes + kHostGuardBytes;
    std::memcpy(&run.Kind, record + offsetof(TPointGrid, Kind), sizeof run.Kind);
    std::memcpy(&run.Rows, record + offsetof(TPointGrid, RowCount), sizeof run.Rows);
    std::memcpy(&run.Cols, record + offsetof(TPointGrid, ColCount), sizeof run.Cols);
}

// The checks one run can make alone: the declared size, Kind and every byte
// outside the module's part of the record.
bool CheckRun(const TRecordRun& run, int32_t hostRows, unsigned char sentinel, std::string& problem) {
    const int32_t allocated = AllocatedRows(hostRows);
    const unsigned char* all = run.Bytes;
    const unsigned char* record = all + kHostGuardBytes;
    const std::size_t recordBytes = GridRecordBytes(static_cast<std::size_t>(allocated));

    const std::size_t before = FirstChanged(all, 0, kHostGuardBytes, sentinel);
    if (before != kHostGuardBytes) {
        problem = "it wrote before the start of the record, as far as byte -" + std::to_string(kHostGuardBytes - before);
        return false;
    }
    // Past the end: the guard and the rest of the block, all watched.
    const std::size_t watchedAfter = run.Size - kHostGuardBytes;
    const std::size_t after = FirstChanged(record, recordBytes, watchedAfter, sentinel);
    if (after != watchedAfter) {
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
    if (run.Kind != 2) {
        problem = "it set Kind to " + std::to_string(run.Kind) + ", where the host expects 2";
        return false;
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

// The module's output, kept to be shown once its process has ended. A module
// that prints without end is shown its first 64 KB.
constexpr std::size_t kOutputShown = 65536;

struct TModuleOutput {
    std::string Bytes;
    std::size_t Dropped = 0;
    void Add(const char* data, std::size_t size) {
        const std::size_t room = kOutputShown - std::min(kOutputShown, Bytes.size());
        Bytes.append(data, std::min(size, room));
        Dropped += size - std::min(size, room);
    }
};

// The module's output on `err`, a line at a time, marked as the module's and
// escaped, so that it can neither pass for gridhost's nor drive the terminal.
void ShowModuleOutput(const TModuleOutput& output, const std::string& modulePath, std::FILE* err) {
    std::size_t start = 0;
    const std::string& bytes = output.Bytes;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        std::string_view line(bytes.data() + start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::fprintf(err, "gridhost: module %s printed: %s\n", EscapedText(modulePath).c_str(), EscapedText(line).c_str());
        start = end + 1;
    }
    if (output.Dropped > 0) {
        std::fprintf(err, "gridhost: module %s printed %zu bytes more, not shown\n", modulePath.c_str(),
                     output.Dropped);
    }
    std::fflush(err);
}

std::string TimeoutText(double seconds) { return "did not return within " + FormatDouble(seconds) + " s"; }

// The shared memory: mapped to be shared with the child's process, the
// no-access blocks protected there.
struct TSharedMemory {
    unsigned char* Base = nullptr;
    std::size_t Size = 0;
#if defined(_WIN32)
    HANDLE Mapping = nullptr;
#endif
    TSharedMemory() = default;
    TSharedMemory(const TSharedMemory&) = delete;
    TSharedMemory& operator=(const TSharedMemory&) = delete;
    ~TSharedMemory() {
#if defined(_WIN32)
        if (Base != nullptr) UnmapViewOfFile(Base);
        if (Mapping != nullptr) CloseHandle(Mapping);
#else
        if (Base != nullptr) ::munmap(Base, Size);
#endif
    }
};

// Why the last call to the system failed, in its words.
std::string LastSystemError() {
#if defined(_WIN32)
    return WindowsErrorText(GetLastError());
#else
    return ErrnoText(errno);
#endif
}

bool MapShared(TSharedMemory& memory, std::size_t size) {
    memory.Size = size;
#if defined(_WIN32)
    // Inheritable, so that the child names it by its handle's value.
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
    memory.Mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE,
                                        static_cast<DWORD>(static_cast<uint64_t>(size) >> 32),
                                        static_cast<DWORD>(size & 0xFFFFFFFFu), nullptr);
    if (memory.Mapping == nullptr) return false;
    memory.Base = static_cast<unsigned char*>(MapViewOfFile(memory.Mapping, FILE_MAP_ALL_ACCESS, 0, 0, size));
#else
    void* base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    memory.Base = base == MAP_FAILED ? nullptr : static_cast<unsigned char*>(base);
#endif
    return memory.Base != nullptr;
}

// Makes the blocks around each run's block untouchable in this process.
void ProtectNoAccess(unsigned char* base, const TCallLayout& layout) {
    for (int i = 0; i <= 2; ++i) {
        unsigned char* start = base + layout.RunStart(i) - kNoAccessBytes;
#if defined(_WIN32)
        DWORD old = 0;
        VirtualProtect(start, kNoAccessBytes, PAGE_NOACCESS, &old);
#else
        ::mprotect(start, kNoAccessBytes, PROT_NONE);
#endif
    }
}

#if defined(_WIN32)

// The child's state, for its fault handlers.
TCallState* gChildState = nullptr;

[[noreturn]] void EndChildAfterFault() {
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), kExitBrokenRecord);
    _exit(kExitBrokenRecord);
}

// Faults the module cannot recover from. First-chance exceptions the module
// handles itself (C++ exceptions, debugger messages) pass on untouched.
LONG CALLBACK OnModuleFault(EXCEPTION_POINTERS* info) {
    const DWORD code = info->ExceptionRecord->ExceptionCode;
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION:
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
        case EXCEPTION_DATATYPE_MISALIGNMENT:
        case EXCEPTION_ILLEGAL_INSTRUCTION:
        case EXCEPTION_IN_PAGE_ERROR:
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
        case EXCEPTION_PRIV_INSTRUCTION:
        case EXCEPTION_STACK_OVERFLOW:
            break;
        default:
            return EXCEPTION_CONTINUE_SEARCH;
    }
    gChildState->FaultCode = code;
    if (code == EXCEPTION_ACCESS_VIOLATION && info->ExceptionRecord->NumberParameters >= 2) {
        gChildState->FaultAddress = static_cast<uintptr_t>(info->ExceptionRecord->ExceptionInformation[1]);
        gChildState->FaultAddressKnown = 1;
    }
    gChildState->FaultKind = kFaultException;
    EndChildAfterFault();
}

void OnModuleAbort(int) {
    gChildState->FaultKind = kFaultAbort;
    EndChildAfterFault();
}

const char* ExceptionName(uint32_t code) {
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION: return "an access violation";
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "an array bounds fault";
        case EXCEPTION_DATATYPE_MISALIGNMENT: return "a misaligned access";
        case EXCEPTION_ILLEGAL_INSTRUCTION: return "an illegal instruction";
        case EXCEPTION_IN_PAGE_ERROR: return "a page that could not be read";
        case EXCEPTION_INT_DIVIDE_BY_ZERO: return "an integer division by zero";
        case EXCEPTION_PRIV_INSTRUCTION: return "a privileged instruction";
        case EXCEPTION_STACK_OVERFLOW: return "a stack overflow";
        default: return "an exception";
    }
}

std::wstring Wide(const std::string& text) {
    std::u16string wide;
    Utf8ToUtf16(text, wide);
    return std::wstring(wide.begin(), wide.end());
}

// Reads whatever the pipe holds now, without waiting.
void DrainPipe(HANDLE pipe, TModuleOutput& output) {
    char buffer[4096];
    DWORD available = 0;
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        DWORD got = 0;
        if (!ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr) || got == 0) return;
        output.Add(buffer, got);
    }
}

// Starts this program in its child mode on the shared memory, in a job object
// that ends everything in it once its handle is closed, and waits for it up
// to the time allowed. False, with `problem` set, when it could not be
// started or did not end in time.
bool CallInChild(const TModuleCall& call, TSharedMemory& memory, const TCallState& state, TModuleOutput& output,
                 DWORD& exitCode, std::string& problem) {
    std::wstring self(32768, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        problem = "could not be run in a process of its own: " + WindowsErrorText(GetLastError());
        return false;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                             nullptr);
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    if (job != nullptr) SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);

    std::wstring line = L"\"" + self + L"\" " + Wide(kModuleChildOption) + L" " +
                        std::to_wstring(reinterpret_cast<uintptr_t>(memory.Mapping)) + L" " +
                        std::to_wstring(memory.Size);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul != INVALID_HANDLE_VALUE ? nul : nullptr;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(self.c_str(), line.data(), nullptr, nullptr, TRUE,
                                        CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
    const DWORD startError = GetLastError();
    CloseHandle(writeEnd);
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    bool ended = false;
    if (!started) {
        problem = "could not be run in a process of its own: " + WindowsErrorText(startError);
    } else {
        if (job != nullptr) AssignProcessToJobObject(job, process.hProcess);
        ResumeThread(process.hThread);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(call.TimeoutSeconds);
        for (;;) {
            DrainPipe(readEnd, output);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            const DWORD wait = static_cast<DWORD>(std::min<long long>(left.count(), 20));
            if (WaitForSingleObject(process.hProcess, wait) == WAIT_OBJECT_0) {
                ended = true;
                break;
            }
        }
        if (!ended) {
            problem = TimeoutText(call.TimeoutSeconds) + " " + StageText(state.Stage);
            if (job != nullptr) TerminateJobObject(job, kExitBrokenRecord);
            TerminateProcess(process.hProcess, kExitBrokenRecord);
            WaitForSingleObject(process.hProcess, 5000);
        }
        GetExitCodeProcess(process.hProcess, &exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    // Whatever the child started ends with it.
    if (job != nullptr) {
        TerminateJobObject(job, kExitBrokenRecord);
        CloseHandle(job);
    }
    DrainPipe(readEnd, output);
    CloseHandle(readEnd);
    return started && ended;
}

// The problem, if any, with how the child ended.
std::string ChildEnding(const TCallState& state, DWORD exitCode) {
    const std::string where = StageText(state.Stage);
    if (state.FaultKind == kFaultAbort) return "aborted " + where + ": abort was called";
    if (state.FaultKind == kFaultException) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(state.FaultCode));
        return "crashed " + where + ": " + ExceptionName(state.FaultCode) + " (exception " + hex + ")";
    }
    if (exitCode == 0 && state.Stage == kStageDone) return "";
    return "ended its process " + where + " (exit status " + std::to_string(exitCode) + ")";
}

#else

// Reads whatever the pipe holds now, without waiting; false at its end.
bool DrainPipe(int pipe, TModuleOutput& output) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(pipe, buffer, sizeof buffer);
        if (got > 0) {
            output.Add(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        return got < 0 && errno == EAGAIN;
    }
}

// The child's own stack for its fault handler, so that a stack overflow is
// told of too.
alignas(16) unsigned char gAltStack[65536];
TCallState* gChildState = nullptr;

void OnChildFault(int, siginfo_t* info, void*) {
    gChildState->FaultAddress = reinterpret_cast<uintptr_t>(info->si_addr);
    gChildState->FaultAddressKnown = 1;
    // The handler is reset as it runs: the access happens again and the
    // fault ends the process by its signal, which gridhost names.
}

[[noreturn]] void BeTheChild(const TModuleCall& call, int output, TCallState& state, TRecordRun (&runs)[2]) {
    // Gridhost's handlers (its tidying on SIGINT, a sanitizer's) are not the
    // child's: every signal takes its default action.
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP) std::signal(signal, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // The child ends with gridhost, however gridhost ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Its standard output and error go to gridhost through the pipe, and
    // nothing else of gridhost's is open in it: no output file, no terminal
    // a forked grandchild could keep open.
    const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nothing >= 0) ::dup2(nothing, STDIN_FILENO);
    ::dup2(output, STDOUT_FILENO);
    ::dup2(output, STDERR_FILENO);
    ::syscall(SYS_close_range, 3u, ~0u, 0u);
    gChildState = &state;
    stack_t stack{};
    stack.ss_sp = gAltStack;
    stack.ss_size = sizeof gAltStack;
    ::sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = OnChildFault;
    action.sa_flags = static_cast<int>(SA_SIGINFO | SA_ONSTACK | SA_RESETHAND);
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGSEGV, SIGBUS}) ::sigaction(signal, &action, nullptr);
    CallModuleHere(call.ModulePath, state, runs);
    // What the module printed through the C library's buffers.
    std::fflush(nullptr);
    _exit(0);
}

// Starts the child in a process group of its own and waits for it up to the
// time allowed, collecting its output. False, with `problem` set, when it
// could not be started or did not end in time; `status` is waitpid's.
bool CallInChild(const TModuleCall& call, TCallState& state, TRecordRun (&runs)[2], TModuleOutput& output,
                 int& status, std::string& problem) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        problem = std::string("could not be run in a process of its own: ") + std::strerror(errno);
        return false;
    }
    // The child leaves by _exit: what this process has buffered is printed
    // once, by this process.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        problem = std::string("could not be run in a process of its own: ") + std::strerror(errno);
        ::close(pipe[0]);
        ::close(pipe[1]);
        return false;
    }
    if (pid == 0) {
        ::setpgid(0, 0);
        BeTheChild(call, pipe[1], state, runs);
    }
    // Set on both sides, so that the group exists before either goes on.
    ::setpgid(pid, pid);
    NoteChildGroup(pid);
    ::close(pipe[1]);
    ::fcntl(pipe[0], F_SETFL, O_NONBLOCK);
    // A descriptor that becomes readable when the child ends, so that the
    // wait wakes at once; without one (an old kernel) it looks every 10 ms.
    const int ending = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(call.TimeoutSeconds);
    bool pipeOpen = true;
    bool ended = false;
    bool stopped = false;
    for (;;) {
        const pid_t waited = ::waitpid(pid, &status, WNOHANG | WUNTRACED);
        if (waited == pid && WIFSTOPPED(status)) stopped = true;
        if (waited == pid && !WIFSTOPPED(status)) {
            ended = true;
            break;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd watch[2] = {{pipeOpen ? pipe[0] : -1, POLLIN, 0}, {ending, POLLIN, 0}};
        const long long slice = ending >= 0 ? left.count() : std::min<long long>(left.count(), 10);
        ::poll(watch, 2, static_cast<int>(std::min<long long>(slice, 1000)));
        if (pipeOpen && (watch[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) pipeOpen = DrainPipe(pipe[0], output);
    }
    // Everything in the child's group ends with it: a grandchild it forked
    // holds nothing of gridhost's, and no longer runs.
    ::kill(-pid, SIGKILL);
    if (!ended) {
        // A stopped process ends by SIGKILL too.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        problem = TimeoutText(call.TimeoutSeconds) + " " + StageText(state.Stage) +
                  (stopped ? " (its process was stopped)" : "");
    }
    NoteChildGroup(0);
    if (ending >= 0) ::close(ending);
    DrainPipe(pipe[0], output);
    ::close(pipe[0]);
    return ended;
}

// The problem, if any, with how the child ended.
std::string ChildEnding(const TCallState& state, int status) {
    const std::string where = StageText(state.Stage);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && state.Stage == kStageDone) return "";
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        const char* text = ::strsignal(signal);
        return (signal == SIGABRT ? "aborted " : "crashed ") + where + ": " + (text != nullptr ? text : "signal") +
               " (signal " + std::to_string(signal) + ")";
    }
    return "ended its process " + where + " (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
}

#endif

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

// The checks of both runs together, once each has passed its own; fills the
// surface from the first.
bool CheckBothRuns(const TRecordRun (&runs)[2], TSurface& surface, std::string& problem) {
    const TRecordRun& first = runs[0];
    const TRecordRun& second = runs[1];
    if (first.Kind != second.Kind || first.Rows != second.Rows || first.Cols != second.Cols) {
        problem = "two runs on the same settings declared different grids (Kind " + std::to_string(first.Kind) +
                  ", " + std::to_string(first.Rows) + " x " + std::to_string(first.Cols) + ", then Kind " +
                  std::to_string(second.Kind) + ", " + std::to_string(second.Rows) + " x " +
                  std::to_string(second.Cols) + "): the result depends on bytes it must not read";
        return false;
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
                    return false;
                }
            }
            if (std::memcmp(a + offset, b + offset, sizeof(TGridPoint)) != 0) {
                problem = "two runs on the same settings gave different values at " + Where(row, col) +
                          ": the result depends on bytes it must not read";
                return false;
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
    return problem.empty();
}

}  // namespace

int32_t AllocatedRows(int32_t hostRows) { return std::max(hostRows, int32_t{9}); }

bool SettingsPathForModule(const std::string& path, TTempFolder& alias, std::u16string& path16, std::string& error) {
    if (path.empty()) {
        path16.clear();
        return true;
    }
    const std::string absolute = AbsolutePath(path);
    if (Utf8ToUtf16(absolute, path16)) return true;
#if defined(_WIN32)
    (void)alias;
    error = "the settings path is not valid UTF-8";
    return false;
#else
    // The link's name is plain ASCII; it reads as the file it points to,
    // missing, unreadable or not a regular file alike.
    std::error_code ec;
    if (!MakeTempFolder(alias, "gridhost-settings-", error)) return false;
    const std::filesystem::path link = alias.Path / "settings";
    std::filesystem::create_symlink(std::filesystem::path(absolute), link, ec);
    if (ec || !Utf8ToUtf16(PathToUtf8(link), path16)) {
        error = "the settings path is not UTF-8, and no link to it can be made: " +
                (ec ? ec.message() : std::string("the temporary folder's path is not UTF-8"));
        return false;
    }
    return true;
#endif
}

TModuleOutcome RunChecked(const TModuleCall& call, std::FILE* err, std::string& name, TSurface& surface,
                          std::string& problem) {
    const std::string module = "module " + EscapedText(call.ModulePath);
#if defined(_WIN32)
    std::u16string modulePath16;
    Utf8ToUtf16(call.ModulePath, modulePath16);
#else
    const std::u16string modulePath16;  // the forked child has the path itself
#endif
    const TCallLayout layout = LayoutFor(call.HostRows, modulePath16.size() + call.SettingsPath.size() + 2);
    TSharedMemory memory;
    if (!MapShared(memory, layout.Total)) {
        problem = module + " cannot be run: no memory to share with its process (" + LastSystemError() + ")";
        return TModuleOutcome::NotLoaded;
    }
    TCallState& state = *new (memory.Base) TCallState{};
    state.HostRows = call.HostRows;
    state.HostCols = call.HostCols;
    state.ModulePathUnits = static_cast<uint32_t>(modulePath16.size());
    state.SettingsPathUnits = static_cast<uint32_t>(call.SettingsPath.size());
    std::memcpy(ModulePathText(state), modulePath16.c_str(), (modulePath16.size() + 1) * sizeof(char16_t));
    std::memcpy(SettingsPathText(state), call.SettingsPath.c_str(), (call.SettingsPath.size() + 1) * sizeof(char16_t));
    state.ChildBase = reinterpret_cast<uintptr_t>(memory.Base);  // a fork's; Windows' child sets its own
    TRecordRun runs[2];
    SetRuns(memory.Base, layout, runs);
    for (int i = 0; i < 2; ++i) Prepare(call.HostRows, call.HostCols, kSentinels[i], runs[i]);

    TModuleOutput output;
    std::string ending;
#if defined(_WIN32)
    DWORD exitCode = 0;
    const bool ended = CallInChild(call, memory, state, output, exitCode, ending);
    if (ended) ending = ChildEnding(state, exitCode);
#else
    ProtectNoAccess(memory.Base, layout);
    int status = 0;
    const bool ended = CallInChild(call, state, runs, output, status, ending);
    if (ended) ending = ChildEnding(state, status);
#endif
    ShowModuleOutput(output, call.ModulePath, err);
    if (ended && ending.empty() && state.LoadFailed) {
        problem = std::string(state.LoadError, state.LoadErrorLength);
        return TModuleOutcome::NotLoaded;
    }
    if (!ending.empty()) {
        // A fault in the memory around the record is the record's to tell.
        const std::string nearRecord = FaultNearRecord(state, layout, call.HostRows);
        if (ended && !nearRecord.empty() && ending.rfind("crashed", 0) == 0) {
            problem = module + " broke the host's record: " + nearRecord;
            return TModuleOutcome::BrokenRecord;
        }
        problem = module + " " + ending;
        return TModuleOutcome::Crashed;
    }

    if (state.NameState == kNameNull) {
        problem = module + " broke its contract: PluginNameQX7 returned a null pointer, not a display string";
        return TModuleOutcome::BrokenRecord;
    }
    if (state.NameState == kNameUnended) {
        problem = module + " broke its contract: its display string does not end within " +
                  std::to_string(kNameBound) + " UTF-16 units";
        return TModuleOutcome::BrokenRecord;
    }
    name = EscapedText(Utf16ToUtf8(std::u16string_view(state.Name, state.NameLength)));
    for (int i = 0; i < 2; ++i) {
        ReadHead(runs[i]);
        if (!CheckRun(runs[i], call.HostRows, kSentinels[i], problem)) {
            problem = module + " broke the host's record: " + problem;
            return TModuleOutcome::BrokenRecord;
        }
    }
    if (!CheckBothRuns(runs, surface, problem)) {
        problem = module + " broke the host's record: " + problem;
        return TModuleOutcome::BrokenRecord;
    }
    return TModuleOutcome::Intact;
}

int RunModuleChild(const std::vector<std::string>& args) {
#if defined(_WIN32)
    if (args.size() != 3 || args[0] != kModuleChildOption) return kExitUsage;
    HANDLE mapping = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::strtoull(args[1].c_str(), nullptr, 10)));
    const std::size_t size = static_cast<std::size_t>(std::strtoull(args[2].c_str(), nullptr, 10));
    auto* base = static_cast<unsigned char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, size));
    if (base == nullptr) return kExitInternal;
    TCallState& state = *reinterpret_cast<TCallState*>(base);
    const TCallLayout layout =
        LayoutFor(state.HostRows, std::size_t{state.ModulePathUnits} + state.SettingsPathUnits + 2);
    if (layout.Total != size) return kExitInternal;
    state.ChildBase = reinterpret_cast<uintptr_t>(base);
    ProtectNoAccess(base, layout);
    TRecordRun runs[2];
    SetRuns(base, layout, runs);
    gChildState = &state;
    // No dialog box for a module that cannot be loaded or that crashes.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX);
    AddVectoredExceptionHandler(1, OnModuleFault);
    std::signal(SIGABRT, OnModuleAbort);
    CallModuleHere(Utf16ToUtf8(std::u16string_view(ModulePathText(state), state.ModulePathUnits)), state, runs);
    std::fflush(nullptr);
    return kExitDone;
#else
    (void)args;
    return kExitUsage;
#endif
}
