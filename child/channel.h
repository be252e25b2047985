// The channel from the module's process to gridhost: how far the call got,
// the display string, a load error, a fault, a refused system call. The
// module runs in that process and can write anything to the channel, so
// gridhost reads it as it reads a file: every message framed and bounded,
// every length checked, every text escaped before it is shown, and a message
// gridhost is not waiting for is a broken contract.
//
// The steps are gridhost's own: it knows which answer it waits for, and a
// process that ends while it waits for "the second run returned" ended in the
// second run, whatever the process said before. A module that writes the
// channel itself can at most make a fault of its own look later than it was;
// the records are checked on their own, so it can never make a broken run
// pass.
//
// A message is a type byte, its payload's length as 4 little-endian bytes,
// then the payload:
//   Hello       the process's view base (8 bytes), whether a sandbox holds
//               it (1 byte: 0 no, 1 yes, 2 none is offered on this platform),
//               then why there is none, as text
//   Loaded      nothing: the module is loaded and both entry points found
//   LoadFailed  why it cannot be loaded, as text
//   Name        the display string's state (1 byte: TNameState), then its
//               UTF-16 units when it ended within kNameBound of them
//   Ran         nothing: a run returned
//   Unloaded    nothing: the module is unloaded
//   Fault       what ended the process (1 byte: TFaultKind; out of memory
//               when the process could map no more), a code (4
//               bytes), whether the address is known (1 byte), the address
//               (8 bytes)
//   Violation   what the sandbox refused, as words ("tried to write /x")
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The longest display string gridhost takes, in UTF-16 units before its NUL:
// a string that does not end within it breaks the contract.
inline constexpr std::size_t kNameBound = 4096;

enum TChannelMessage : uint8_t {
    kMessageHello = 1,
    kMessageLoaded,
    kMessageLoadFailed,
    kMessageName,
    kMessageRan,
    kMessageUnloaded,
    kMessageFault,
    kMessageViolation,
};

// The longest payload: a display string of kNameBound units and its state.
inline constexpr std::size_t kMaxPayload = 1 + 2 * kNameBound;
inline constexpr std::size_t kMessageHead = 5;
// All the channel may carry in one call; more is a flood, and a broken
// contract.
inline constexpr std::size_t kChannelBound = 1u << 20;

enum TNameState : uint8_t { kNameNull, kNameEnded, kNameUnended };
enum TFaultKind : uint8_t { kFaultNone, kFaultSignal, kFaultException, kFaultAbort, kFaultOutOfMemory };
enum TSandboxState : uint8_t { kSandboxNone, kSandboxOn, kSandboxNotOffered };

// Where the module's code is: the step gridhost waits to hear the end of.
enum TStage : uint8_t {
    kStageStart,  // the process has not said hello
    kStageLoad,
    kStageName,
    kStageFirstRun,
    kStageSecondRun,
    kStageUnload,
    kStageDone,
};

// "in PluginExecQX7 on its first run", "while being loaded", ...
const char* StageText(TStage stage);

// "did not return within 2 s in PluginNameQX7"; a process that had not yet
// started the call "did not start within 0.001 s".
std::string TimeoutText(double seconds, TStage stage);

// Writes one message into `out` (room for kMessageHead + kMaxPayload bytes),
// cutting a payload that is too long; returns its length. It allocates
// nothing and calls nothing, so that a fault or signal handler may use it.
std::size_t EncodeMessage(TChannelMessage type, const void* payload, std::size_t size, unsigned char* out);
// The same for a payload in two parts (a state byte and its text, say).
std::size_t EncodeMessage2(TChannelMessage type, const void* first, std::size_t firstSize, const void* second,
                           std::size_t secondSize, unsigned char* out);

// The child's whole call, the same on every platform: loads the module,
// names it, runs it on both records and unloads it, telling each step's end
// through `send` (which writes one encoded message to the channel). False
// when the module cannot be loaded; the process then has nothing more to do.
struct TPointGrid;
bool CallModuleHere(const std::string& modulePath, const char16_t* settingsPath, TPointGrid* const (&records)[2],
                    void (*send)(TChannelMessage type, const void* payload, std::size_t size));

// What gridhost has learned from the channel.
struct TChildReport {
    TStage Stage = kStageStart;
    uint64_t ChildBase = 0;
    TSandboxState Sandbox = kSandboxNotOffered;
    std::string NoSandboxReason;
    bool LoadFailed = false;
    std::string LoadError;
    TNameState NameState = kNameNull;
    std::u16string Name;
    TFaultKind FaultKind = kFaultNone;
    uint32_t FaultCode = 0;
    bool FaultAddressKnown = false;
    uint64_t FaultAddress = 0;
    std::string Violation;
    TStage ViolationStage = kStageStart;  // the step it came in
    // Set once the channel broke its rules; nothing after that is read.
    std::string Broken;
    // Bytes of a message not yet whole, and all bytes seen.
    std::string Pending;
    std::size_t Seen = 0;
};

// Takes the next bytes from the channel, acting on every message that is now
// whole.
void ReadChannel(TChildReport& report, const char* data, std::size_t size);

// The module's output, kept to be shown once its process has ended. A module
// that prints without end is shown its first 64 KB.
inline constexpr std::size_t kOutputShown = 65536;
struct TModuleOutput {
    std::string Bytes;
    std::size_t Dropped = 0;
    void Add(const char* data, std::size_t size);
};
