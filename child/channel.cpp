/*
 * Encodes the messages the module's process sends and decodes them on gridhost's side.
 * CallModuleHere runs the module step by step and sends one message as each step ends, in the
 * order kSteps expects. ReadChannel collects raw bytes in the report's Pending buffer, cuts them
 * into framed messages and hands each whole one to Take. Take checks the message against the stage
 * gridhost is waiting on and fills the report. Once the report's Broken is set, every later call
 * reads nothing more.
 */
#include "channel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "module.h"
#include "text.h"
#include "plugin_api.h"

// Any value without its own case, kStageStart among them, falls to the default text.
const char* StageText(TStage stage) {
    switch (stage) {
        case kStageLoad: return "while being loaded";
        case kStageName: return "in PluginNameQX7";
        case kStageFirstRun: return "in PluginExecQX7 on its first run";
        case kStageSecondRun: return "in PluginExecQX7 on its second run";
        case kStageUnload: return "while being unloaded";
        case kStageDone: return "after being unloaded";
        default: return "before being loaded";
    }
}

std::string TimeoutText(double seconds, TStage stage) {
    const std::string within = " within " + FormatDouble(seconds) + " s";
    // kStageStart gets its own wording because the process never reached the module, so there is
    // no step to name.
    if (stage == kStageStart) return "did not start" + within + ": its process was ended before it loaded the module";
    return "did not return" + within + " " + StageText(stage);
}

std::size_t EncodeMessage2(TChannelMessage type, const void* first, std::size_t firstSize, const void* second,
                           std::size_t secondSize, unsigned char* out) {
    // The first part is clamped to kMaxPayload, then the second to whatever room is left, so the
    // total never exceeds kMaxPayload. For example, 1 + 9000 bytes becomes 1 + 8192, a total of
    // 8193.
    firstSize = firstSize < kMaxPayload ? firstSize : kMaxPayload;
    secondSize = secondSize < kMaxPayload - firstSize ? secondSize : kMaxPayload - firstSize;
    const std::size_t size = firstSize + secondSize;
    out[0] = type;
    // The size is stored low byte first, as Little reads it back: 8193 (0x2001) is written as 01
    // 20 00 00.
    for (int i = 0; i < 4; ++i) out[1 + i] = static_cast<unsigned char>(size >> (8 * i));
    if (firstSize > 0) std::memcpy(out + kMessageHead, first, firstSize);
    if (secondSize > 0) std::memcpy(out + kMessageHead + firstSize, second, secondSize);
    return kMessageHead + size;
}

std::size_t EncodeMessage(TChannelMessage type, const void* payload, std::size_t size, unsigned char* out) {
    return EncodeMessage2(type, payload, size, nullptr, 0, out);
}

// Sends Loaded or LoadFailed, then Name, then one Ran per record, then Unloaded. This is exactly
// the path through kSteps, so any other order would mark gridhost's report broken. Hello is not
// sent here.
bool CallModuleHere(const std::string& modulePath, const char16_t* settingsPath, TPointGrid* const (&records)[2],
                    void (*send)(TChannelMessage type, const void* payload, std::size_t size)) {
    TLoadedModule module;
    std::string error;
    if (!OpenModule(modulePath, module, error)) {
        send(kMessageLoadFailed, error.data(), error.size());
        return false;
    }
    send(kMessageLoaded, nullptr, 0);
    const char16_t* text = module.Name();
    // The buffer is exactly kMaxPayload bytes, so an ended name of up to kNameBound units is never
    // cut by EncodeMessage.
    static unsigned char name[1 + 2 * kNameBound];
    std::size_t length = 0;
    // One unit more than the bound, so that a string that does not end
    // within it is known for one.
    while (text != nullptr && length <= kNameBound && text[length] != u'\0') ++length;
    // A name reaches kNameBound + 1 units only when no NUL came within the bound. Only an ended
    // name carries its units; null and unended names send the state byte alone.
    name[0] = text == nullptr ? kNameNull : length > kNameBound ? kNameUnended : kNameEnded;
    std::size_t size = 1;
    if (name[0] == kNameEnded) {
        for (std::size_t i = 0; i < length; ++i) {
            // Each unit is sent low byte first, the order Take puts back together.
            name[size++] = static_cast<unsigned char>(text[i] & 0xFF);
            name[size++] = static_cast<unsigned char>(text[i] >> 8);
        }
    }
    send(kMessageName, name, size);
    // The slot the module reads the path's address from; the text outlives
    // the call.
    const char16_t* const pathSlot = settingsPath;
    // Each record gets one Exec and one Ran, which moves gridhost from FirstRun to SecondRun and
    // then to Unload.
    for (TPointGrid* record : records) {
        module.Exec(&pathSlot, record);
        send(kMessageRan, nullptr, 0);
    }
    CloseModule(module);
    // What the module printed through the C library's buffers.
    std::fflush(nullptr);
    send(kMessageUnloaded, nullptr, 0);
    return true;
}

void TModuleOutput::Add(const char* data, std::size_t size) {
    // The min keeps room at zero instead of wrapping once Bytes is full. For example, with 65000
    // bytes held and 1000 added, 536 are kept and 464 counted as dropped.
    const std::size_t room = kOutputShown - std::min(kOutputShown, Bytes.size());
    Bytes.append(data, std::min(size, room));
    Dropped += size - std::min(size, room);
}

namespace {

// Builds the value from the highest byte down, so bytes 01 20 00 00 give 0x2001.
uint64_t Little(const unsigned char* bytes, int count) {
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

// The step each message ends, and the step that follows it; a message that
// ends no step (a fault, a refusal) may come at any time before the end.
struct TStepMessage {
    TChannelMessage Type;
    TStage Awaited;
    TStage Next;
};
// Ran appears twice with different awaited stages. Matching on both type and the current stage
// makes each Ran advance exactly one run.
constexpr TStepMessage kSteps[] = {
    {kMessageHello, kStageStart, kStageLoad},      {kMessageLoaded, kStageLoad, kStageName},
    {kMessageLoadFailed, kStageLoad, kStageDone},  {kMessageName, kStageName, kStageFirstRun},
    {kMessageRan, kStageFirstRun, kStageSecondRun}, {kMessageRan, kStageSecondRun, kStageUnload},
    {kMessageUnloaded, kStageUnload, kStageDone},
};

// Acts on one whole message; false, with the report marked broken, when it
// is not one gridhost waits for or does not have its form.
bool Take(TChildReport& report, TChannelMessage type, const unsigned char* payload, std::size_t size) {
    const auto broken = [&report](const std::string& why) {
        report.Broken = why;
        return false;
    };
    // Faults and refusals move no step. They are accepted at any stage except Done.
    const bool stepping = type != kMessageFault && type != kMessageViolation;
    if (stepping) {
        const TStepMessage* step = nullptr;
        for (const TStepMessage& s : kSteps) {
            if (s.Type == type && s.Awaited == report.Stage) step = &s;
        }
        if (step == nullptr) {
            return broken("a message of type " + std::to_string(type) + " where gridhost waited for the end of the step " +
                          StageText(report.Stage));
        }
        report.Stage = step->Next;
    } else if (report.Stage == kStageDone) {
        return broken("a message after the module was unloaded");
    }
    switch (type) {
        case kMessageHello:
            // The payload is 8 bytes of base, a sandbox byte of at most 2, and the rest as the
            // reason's text, which may be empty.
            if (size < 9 || payload[8] > kSandboxNotOffered) return broken("a malformed hello");
            report.ChildBase = Little(payload, 8);
            report.Sandbox = static_cast<TSandboxState>(payload[8]);
            report.NoSandboxReason.assign(reinterpret_cast<const char*>(payload + 9), size - 9);
            return true;
        case kMessageLoaded:
        case kMessageRan:
        case kMessageUnloaded:
            // Returns true only for an empty payload; otherwise the result is broken's false.
            return size == 0 || broken("a step's end with a payload");
        case kMessageLoadFailed:
            report.LoadFailed = true;
            report.LoadError.assign(reinterpret_cast<const char*>(payload), size);
            return true;
        case kMessageName:
            // A valid payload is the state byte plus whole two-byte units, so its size is odd,
            // holds at most kNameBound units, and carries units only when the state is ended. An
            // ended "ab" is 5 bytes.
            if (size < 1 || payload[0] > kNameUnended || size % 2 != 1 || (size - 1) / 2 > kNameBound ||
                (payload[0] != kNameEnded && size != 1)) {
                return broken("a malformed display string");
            }
            report.NameState = static_cast<TNameState>(payload[0]);
            report.Name.clear();
            for (std::size_t i = 1; i + 1 < size; i += 2) {
                report.Name.push_back(static_cast<char16_t>(payload[i] | payload[i + 1] << 8));
            }
            return true;
        case kMessageFault:
            // The size is 1 kind byte + 4 code bytes + 1 known-address byte + 8 address bytes =
            // 14.
            if (size != 14 || payload[0] == kFaultNone || payload[0] > kFaultOutOfMemory) return broken("a malformed fault");
            // The first fault is the one that ended the process.
            if (report.FaultKind != kFaultNone) return true;
            report.FaultKind = static_cast<TFaultKind>(payload[0]);
            report.FaultCode = static_cast<uint32_t>(Little(payload + 1, 4));
            report.FaultAddressKnown = payload[5] != 0;
            report.FaultAddress = Little(payload + 6, 8);
            return true;
        case kMessageViolation:
            if (size == 0) return broken("an empty refusal");
            // Only the first refusal and the stage it came in are kept; later ones are checked for
            // form and otherwise ignored.
            if (report.Violation.empty()) {
                report.Violation.assign(reinterpret_cast<const char*>(payload), size);
                report.ViolationStage = report.Stage;
            }
            return true;
    }
    return broken("a message of unknown type " + std::to_string(type));
}

}  // namespace

void ReadChannel(TChildReport& report, const char* data, std::size_t size) {
    if (!report.Broken.empty()) return;
    // Seen counts every byte across all calls before any framing, so a flood is caught even if it
    // is split into many small reads.
    report.Seen += size;
    if (report.Seen > kChannelBound) {
        report.Broken = "more than " + std::to_string(kChannelBound) + " bytes";
        return;
    }
    report.Pending.append(data, size);
    std::size_t at = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(report.Pending.data());
    // The type and length are checked as soon as the 5-byte head is present, so a bad head breaks
    // the report without waiting for its payload.
    while (report.Pending.size() - at >= kMessageHead) {
        const uint8_t type = bytes[at];
        const uint64_t length = Little(bytes + at + 1, 4);
        if (type < kMessageHello || type > kMessageViolation) {
            report.Broken = "a message of unknown type " + std::to_string(type);
            return;
        }
        if (length > kMaxPayload) {
            report.Broken = "a message of " + std::to_string(length) + " bytes, more than " +
                            std::to_string(kMaxPayload);
            return;
        }
        // The payload is not all here yet: stop and keep it for the next call.
        if (report.Pending.size() - at - kMessageHead < length) break;
        if (!Take(report, static_cast<TChannelMessage>(type), bytes + at + kMessageHead, length)) return;
        at += kMessageHead + length;
    }
    // Drops only the messages already taken, leaving any partial message at the front of Pending.
    report.Pending.erase(0, at);
}
