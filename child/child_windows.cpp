// The module's process on Windows: gridhost's own program again, in its
// child mode, in a job object. It learns the call through its standard
// input, shares the two blocks through a file mapping, and answers on the
// channel, a pipe of its own.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "child.h"
#include "files.h"
#include "plugin_api.h"
#include "text.h"
#include "utf.h"

#include <windows.h>

namespace {

// The call as the child reads it from its standard input: the host's grid,
// the blocks' layout and both paths' lengths in UTF-16 units, then the paths.
struct TCallHead {
    // The grid's size as gridhost was given it in the call, passed through unchanged.
    int32_t HostRows;
    int32_t HostCols;
    // One run's block. The child refuses a head whose RunBytes is not a multiple of kBlock, or
    // whose SharedBytes differs from the size on its command line.
    uint64_t RunBytes;
    uint64_t RecordOffset;
    // Lengths in char16_t units, not bytes, each at most kPathUnitsBound. The paths follow the
    // head in this order, module first, with no terminator between them.
    uint32_t ModuleUnits;
    uint32_t SettingsUnits;
};
// The most UTF-16 units either path may have. Gridhost cuts a longer path to this many, and the
// child refuses a head that claims more, so a count read from the pipe never asks for more than
// 65536 bytes per path.
constexpr uint32_t kPathUnitsBound = 32768;

// The child's channel, for its fault handlers.
HANDLE gChannel = INVALID_HANDLE_VALUE;

// Writes all `size` bytes to the channel, in as many WriteFile calls as it takes. A failed or
// empty write drops the rest, and nothing is reported.
void Send(const unsigned char* bytes, std::size_t size) {
    while (size > 0) {
        DWORD wrote = 0;
        if (!WriteFile(gChannel, bytes, static_cast<DWORD>(size), &wrote, nullptr) || wrote == 0) return;
        bytes += wrote;
        size -= wrote;
    }
}

// Frames one message into a buffer sized for the largest payload and sends it. The one static
// buffer is reused by every call.
void Tell(TChannelMessage type, const void* payload, std::size_t size) {
    static unsigned char buffer[kMessageHead + kMaxPayload];
    Send(buffer, EncodeMessage(type, payload, size, buffer));
}

// The fault message's 14-byte payload is laid out as follows: the kind in byte 0, the 32-bit code
// little-endian in bytes 1–4, a flag in byte 5 saying whether the address is known, and the 64-bit
// address little-endian in bytes 6–13. This is the layout the Linux handler sends, with the signal
// as its code.
void SendFault(TFaultKind kind, uint32_t code, bool known, uint64_t address) {
    unsigned char payload[14] = {kind};
    for (int i = 0; i < 4; ++i) payload[1 + i] = static_cast<unsigned char>(code >> (8 * i));
    payload[5] = known ? 1 : 0;
    for (int i = 0; i < 8; ++i) payload[6 + i] = static_cast<unsigned char>(address >> (8 * i));
    unsigned char message[kMessageHead + sizeof payload];
    Send(message, EncodeMessage(kMessageFault, payload, sizeof payload, message));
}

// Flushes the C streams so the module's buffered output still reaches gridhost, then ends the
// process with exit code 4. _exit is reached only if TerminateProcess returns.
[[noreturn]] void EndChildAfterFault() {
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), 4);
    _exit(4);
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
        // Every other code, a C++ throw among them, goes on to the handlers after this one.
        default:
            return EXCEPTION_CONTINUE_SEARCH;
    }
    // An access violation's second parameter is the address it touched. For the other codes, or
    // with fewer parameters, the address goes as 0 and is marked unknown.
    const bool known = code == EXCEPTION_ACCESS_VIOLATION && info->ExceptionRecord->NumberParameters >= 2;
    SendFault(kFaultException, code, known,
              known ? static_cast<uint64_t>(info->ExceptionRecord->ExceptionInformation[1]) : 0);
    // The handler never returns, so no handler of the module's sees these faults.
    EndChildAfterFault();
}

// Set for SIGABRT. It sends a fault of kind kFaultAbort with no code or address, then ends the
// process the way a fault does, so abort's own ending never runs.
void OnModuleAbort(int) {
    SendFault(kFaultAbort, 0, false, 0);
    EndChildAfterFault();
}

// The words for the codes OnModuleFault passes on; any other code reads "an exception".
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

// Widens each UTF-16 unit into a wchar_t, which is 16 bits on Windows.
std::wstring Wide(const std::string& text) {
    std::u16string wide;
    Utf8ToUtf16(text, wide);
    return std::wstring(wide.begin(), wide.end());
}

// Reads whatever the pipe holds now, without waiting.
template <typename TSink>
void DrainPipe(HANDLE pipe, TSink&& sink) {
    char buffer[4096];
    DWORD available = 0;
    // PeekNamedPipe says how many bytes wait, so ReadFile asks for at most that many and does not
    // block. The loop ends when nothing waits, when the peek fails, or when a read fails.
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        DWORD got = 0;
        if (!ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr) || got == 0) return;
        sink(buffer, static_cast<std::size_t>(got));
    }
}

// Loops until all `size` bytes have arrived. A failed read, or one that returns nothing, gives
// false, with what was read so far left in `out`.
bool ReadExactly(HANDLE file, void* out, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(out);
    while (size > 0) {
        DWORD got = 0;
        if (!ReadFile(file, bytes, static_cast<DWORD>(size), &got, nullptr) || got == 0) return false;
        bytes += got;
        size -= got;
    }
    return true;
}

bool WriteExactly(HANDLE file, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        DWORD wrote = 0;
        if (!WriteFile(file, bytes, static_cast<DWORD>(size), &wrote, nullptr) || wrote == 0) return false;
        bytes += wrote;
        size -= wrote;
    }
    return true;
}

// The words for how the process ended, "" when it ended as it should.
std::string EndingText(const TChildReport& report, DWORD exitCode, bool& crashed) {
    // A fault the child reported comes before the exit code, because after a fault the child ends
    // with code 4 just as it does when gridhost ends it. For example, code 0xC0000005 reads
    // "crashed WHERE: an access violation (exception 0xC0000005)", with the hex padded to eight
    // digits.
    const std::string where = StageText(report.Stage);
    if (report.FaultKind == kFaultAbort) {
        crashed = true;
        return "aborted " + where + ": abort was called";
    }
    if (report.FaultKind == kFaultException) {
        crashed = true;
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(report.FaultCode));
        return "crashed " + where + ": " + ExceptionName(report.FaultCode) + " (exception " + hex + ")";
    }
    // A clean ending needs both exit code 0 and the done stage on the channel. Exit code 0 at an
    // earlier stage is reported as an ending of its own.
    if (exitCode == 0 && report.Stage == kStageDone) return "";
    return "ended its process " + where + " (exit status " + std::to_string(exitCode) + ")";
}

// Handles that close when they go.
struct THandles {
    // Keep ignores null and INVALID_HANDLE_VALUE, so a call's failure value can be passed straight
    // in.
    HANDLE Items[12] = {};
    int Count = 0;
    THandles() = default;
    THandles(const THandles&) = delete;
    THandles& operator=(const THandles&) = delete;
    HANDLE Keep(HANDLE handle) {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) Items[Count++] = handle;
        return handle;
    }
    // Closes a kept handle early and clears its slot, so the destructor does not close it a second
    // time. A handle that was never kept is left open.
    void Close(HANDLE handle) {
        for (int i = 0; i < Count; ++i) {
            if (Items[i] == handle) {
                CloseHandle(handle);
                Items[i] = nullptr;
            }
        }
    }
    ~THandles() {
        for (int i = 0; i < Count; ++i) {
            if (Items[i] != nullptr) CloseHandle(Items[i]);
        }
    }
};

struct TView {
    unsigned char* Base = nullptr;
    TView() = default;
    TView(const TView&) = delete;
    TView& operator=(const TView&) = delete;
    ~TView() {
        if (Base != nullptr) UnmapViewOfFile(Base);
    }
};

// Makes the three no-access stretches inaccessible: before run 0's block, between the blocks, and
// after run 1's. Only the calling process's view is affected. With RunBytes 65536, they start at
// 0, 1114112 and 2228224, each 1048576 bytes long, and end at SharedBytes, 3276800.
void ProtectNoAccess(unsigned char* base, std::size_t runBytes) {
    for (int i = 0; i <= 2; ++i) {
        DWORD old = 0;
        VirtualProtect(base + RunBlockStart(runBytes, i) - kNoAccessBytes, kNoAccessBytes, PAGE_NOACCESS, &old);
    }
}

}  // namespace

// An empty path stays empty. Any other path is made absolute and must convert to UTF-16; no link
// is made for other bytes, as it is on Linux.
bool SettingsPathForModule(const std::string& path, TTempFolder&, std::u16string& path16, std::string& error) {
    if (path.empty()) {
        path16.clear();
        return true;
    }
    if (Utf8ToUtf16(AbsolutePath(path), path16)) return true;
    error = "the settings path is not valid UTF-8";
    return false;
}

bool CallInChild(const TChildCall& call, void (*fill)(unsigned char* block, int run, const TChildCall& call),
                 TChildResult& result, std::string& problem) {
    const std::string cannotRun = "could not be run in a process of its own: ";
    THandles handles;
    const std::size_t size = SharedBytes(call.RunBytes);
    // Inheritable, so that the child names it by its handle's value.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    // A pagefile-backed mapping of SharedBytes, with the size split into the high and low 32-bit
    // halves that CreateFileMappingW takes.
    HANDLE mapping = handles.Keep(CreateFileMappingW(INVALID_HANDLE_VALUE, &inherit, PAGE_READWRITE,
                                                     static_cast<DWORD>(static_cast<uint64_t>(size) >> 32),
                                                     static_cast<DWORD>(size & 0xFFFFFFFFu), nullptr));
    TView view;
    if (mapping != nullptr) view.Base = static_cast<unsigned char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, size));
    if (view.Base == nullptr) {
        problem = "cannot be run: no memory to share with its process (" + WindowsErrorText(GetLastError()) + ")";
        return false;
    }
    // Gridhost's view is never protected, so fill writes before the child exists. Only the child's
    // view gets the no-access stretches.
    for (int i = 0; i < 2; ++i) fill(view.Base + RunBlockStart(call.RunBytes, i), i, call);

    HANDLE outputRead = nullptr;
    HANDLE outputWrite = nullptr;
    HANDLE channelRead = nullptr;
    HANDLE channelWrite = nullptr;
    HANDLE inputRead = nullptr;
    HANDLE inputWrite = nullptr;
    if (!CreatePipe(&outputRead, &outputWrite, &inherit, 0) || !CreatePipe(&channelRead, &channelWrite, &inherit, 0) ||
        !CreatePipe(&inputRead, &inputWrite, &inherit, 0)) {
        problem = cannotRun + WindowsErrorText(GetLastError());
        // None of these handles has been kept yet, so whichever were made are closed here.
        for (HANDLE h : {outputRead, outputWrite, channelRead, channelWrite, inputRead, inputWrite}) {
            if (h != nullptr) CloseHandle(h);
        }
        return false;
    }
    for (HANDLE h : {outputRead, outputWrite, channelRead, channelWrite, inputRead, inputWrite}) handles.Keep(h);
    // gridhost's own ends stay its own.
    for (HANDLE h : {outputRead, channelRead, inputWrite}) SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
    // KILL_ON_JOB_CLOSE ends everything in the job when this handle closes, which THandles does on
    // every return. If no job can be made, the child runs in none.
    HANDLE job = handles.Keep(CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    if (job != nullptr) SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);

    // This program's own path, at most 32768 units. The mapping's and channel's handle values and
    // the shared size go as decimal numbers, which RunModuleChild reads back from args[1] to
    // args[3].
    std::wstring self(32768, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    std::wstring line = L"\"" + self + L"\" " + Wide(kModuleChildOption) + L" " +
                        std::to_wstring(reinterpret_cast<uintptr_t>(mapping)) + L" " + std::to_wstring(size) + L" " +
                        std::to_wstring(reinterpret_cast<uintptr_t>(channelWrite));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inputRead;
    startup.hStdOutput = outputWrite;
    startup.hStdError = outputWrite;
    PROCESS_INFORMATION process{};
    // Started suspended, so it is in the job before any of its code runs.
    const BOOL started = CreateProcessW(self.c_str(), line.data(), nullptr, nullptr, TRUE,
                                        CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
    // Saved before the handles are closed, since closing them could change the last error.
    const DWORD startError = GetLastError();
    // The child's ends are closed in gridhost, so the child holds the only writers to output and
    // channel.
    for (HANDLE h : {outputWrite, channelWrite, inputRead}) handles.Close(h);
    if (!started) {
        problem = cannotRun + WindowsErrorText(startError);
        return false;
    }
    handles.Keep(process.hThread);
    handles.Keep(process.hProcess);
    if (job != nullptr) AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);

    // The call, through the child's standard input.
    const std::u16string module16 = [&call] {
        std::u16string wide;
        Utf8ToUtf16(call.ModulePath, wide);
        return wide;
    }();
    // A longer path is cut to kPathUnitsBound units, so it arrives truncated rather than refused.
    const TCallHead head{call.HostRows,
                         call.HostCols,
                         call.RunBytes,
                         call.RecordOffset,
                         static_cast<uint32_t>(std::min<std::size_t>(module16.size(), kPathUnitsBound)),
                         static_cast<uint32_t>(std::min<std::size_t>(call.SettingsPath.size(), kPathUnitsBound))};
    std::string input(reinterpret_cast<const char*>(&head), sizeof head);
    input.append(reinterpret_cast<const char*>(module16.data()), head.ModuleUnits * sizeof(char16_t));
    input.append(reinterpret_cast<const char*>(call.SettingsPath.data()), head.SettingsUnits * sizeof(char16_t));

    TChildReport& report = result.Report;
    const auto toOutput = [&result](const char* data, std::size_t n) { result.Output.Add(data, n); };
    const auto toReport = [&report](const char* data, std::size_t n) { ReadChannel(report, data, n); };
    // The pipe holds the whole call (a few KB), and the child reads it first.
    WriteExactly(inputWrite, input.data(), input.size());
    handles.Close(inputWrite);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(call.TimeoutSeconds);
    // Waits at most 20 ms at a time. Each pass drains both pipes so that neither fills up and
    // blocks the child. A broken channel or the deadline leaves Ended false.
    for (;;) {
        DrainPipe(outputRead, toOutput);
        DrainPipe(channelRead, toReport);
        if (!report.Broken.empty()) break;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        const DWORD wait = static_cast<DWORD>(std::min<long long>(left.count(), 20));
        if (WaitForSingleObject(process.hProcess, wait) == WAIT_OBJECT_0) {
            result.Ended = true;
            break;
        }
    }
    // Whatever the child started ends with it, before the blocks are read.
    if (job != nullptr) TerminateJobObject(job, 4);
    TerminateProcess(process.hProcess, 4);
    // Waits up to 5 s for the ending to take effect before the exit code is read.
    WaitForSingleObject(process.hProcess, 5000);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    // A last drain picks up what the child wrote just before it ended.
    DrainPipe(outputRead, toOutput);
    DrainPipe(channelRead, toReport);
    if (result.Ended) {
        result.Ending = EndingText(report, exitCode, result.Crashed);
    } else if (report.Broken.empty()) {
        result.Ending = TimeoutText(call.TimeoutSeconds, report.Stage);
    }
    for (int i = 0; i < 2; ++i) {
        const unsigned char* block = view.Base + RunBlockStart(call.RunBytes, i);
        result.Blocks[i].assign(block, block + call.RunBytes);
        // The child's view lies at an address of its own, so a fault's address is placed by the
        // base the child sent in its hello, not by view.Base.
        result.ChildBlockStart[i] = report.ChildBase + RunBlockStart(call.RunBytes, i);
    }
    return true;
}

int RunModuleChild(const std::vector<std::string>& args) {
    // The args are the option and three decimal numbers: the mapping's handle, the shared size,
    // and the channel's handle. Any other shape returns 2.
    if (args.size() != 4 || args[0] != kModuleChildOption) return 2;
    const auto handle = [](const std::string& text) {
        return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::strtoull(text.c_str(), nullptr, 10)));
    };
    HANDLE mapping = handle(args[1]);
    const std::size_t size = static_cast<std::size_t>(std::strtoull(args[2].c_str(), nullptr, 10));
    gChannel = handle(args[3]);
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    TCallHead head{};
    // The head is checked before anything is allocated or mapped. A size that disagrees with
    // SharedBytes(RunBytes) means the two sides would see different layouts, so the child returns
    // 1.
    if (!ReadExactly(input, &head, sizeof head) || head.ModuleUnits > kPathUnitsBound ||
        head.SettingsUnits > kPathUnitsBound || head.RunBytes % kBlock != 0 || SharedBytes(head.RunBytes) != size) {
        return 1;
    }
    std::u16string modulePath(head.ModuleUnits, u'\0');
    std::u16string settingsPath(head.SettingsUnits, u'\0');
    if (!ReadExactly(input, modulePath.data(), modulePath.size() * sizeof(char16_t)) ||
        !ReadExactly(input, settingsPath.data(), settingsPath.size() * sizeof(char16_t))) {
        return 1;
    }
    auto* base = static_cast<unsigned char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, size));
    if (base == nullptr) return 1;
    // Nothing of the mapping's handle is left for the module to find.
    CloseHandle(mapping);
    // Only the child's view gets the no-access stretches around the blocks.
    ProtectNoAccess(base, head.RunBytes);
    // Bytes 0–7 carry the view's base little-endian, and byte 8 says no sandbox is offered. Unlike
    // on Linux, this base differs from gridhost's.
    unsigned char hello[9] = {};
    const auto address = reinterpret_cast<uint64_t>(base);
    for (int i = 0; i < 8; ++i) hello[i] = static_cast<unsigned char>(address >> (8 * i));
    hello[8] = kSandboxNotOffered;
    Tell(kMessageHello, hello, sizeof hello);
    // No dialog box for a module that cannot be loaded or that crashes.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX);
    // Called first among the vectored handlers, so a crash is reported before any handler the
    // module adds.
    AddVectoredExceptionHandler(1, OnModuleFault);
    std::signal(SIGABRT, OnModuleAbort);

    TPointGrid* const records[2] = {
        reinterpret_cast<TPointGrid*>(base + RunBlockStart(head.RunBytes, 0) + head.RecordOffset),
        reinterpret_cast<TPointGrid*>(base + RunBlockStart(head.RunBytes, 1) + head.RecordOffset)};
    // After the module returns, the child returns 0. Gridhost counts the ending as clean only if
    // the channel also reached the done stage.
    CallModuleHere(Utf16ToUtf8(modulePath), settingsPath.c_str(), records, Tell);
    return 0;
}
