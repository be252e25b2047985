// The channel from the module's process is read as a file is: each message
// framed and bounded, and one gridhost does not wait for breaks it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel.h"

namespace {

std::string Message(uint8_t type, const std::string& payload) {
    std::string bytes(1, static_cast<char>(type));
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((payload.size() >> (8 * i)) & 0xFF);
    return bytes + payload;
}

const std::string kHello = Message(kMessageHello, std::string(8, '\0') + std::string(1, '\1'));
const std::string kName = Message(kMessageName, std::string("\1A\0", 3));
const std::string kWhole = kHello + Message(kMessageLoaded, "") + kName + Message(kMessageRan, "") +
                           Message(kMessageRan, "") + Message(kMessageUnloaded, "");

struct TChannelCase {
    const char* Name;
    std::string Bytes;
    TStage Stage;       // where gridhost is left waiting
    const char* Broken;  // part of why the channel broke its rules, "" for none
};

void PrintTo(const TChannelCase& c, std::ostream* os) { *os << c.Name; }

class Channel : public testing::TestWithParam<TChannelCase> {};

// Whole, and in every split into two reads: a message's bytes may come in
// any pieces.
TEST_P(Channel, IsReadAsAFileIs) {
    const TChannelCase& c = GetParam();
    for (std::size_t split = 0; split <= c.Bytes.size(); ++split) {
        TChildReport report;
        ReadChannel(report, c.Bytes.data(), split);
        ReadChannel(report, c.Bytes.data() + split, c.Bytes.size() - split);
        EXPECT_EQ(report.Stage, c.Stage) << "split at " << split;
        if (*c.Broken == '\0') {
            EXPECT_EQ(report.Broken, "") << "split at " << split;
        } else {
            EXPECT_NE(report.Broken.find(c.Broken), std::string::npos) << report.Broken << ", split at " << split;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Channel,
    testing::Values(
        TChannelCase{"whole_call", kWhole, kStageDone, ""},
        TChannelCase{"load_failed", kHello + Message(kMessageLoadFailed, "cannot be loaded"), kStageDone, ""},
        TChannelCase{"a_fault_mid_run", kHello + Message(kMessageLoaded, "") + kName +
                                            Message(kMessageFault, std::string(14, '\1')),
                     kStageFirstRun, ""},
        TChannelCase{"unknown_type", kHello + Message(99, ""), kStageLoad, "unknown type 99"},
        TChannelCase{"type_zero", Message(0, ""), kStageStart, "unknown type 0"},
        TChannelCase{"a_step_skipped", kHello + kName, kStageLoad, "waited for the end of the step while being loaded"},
        TChannelCase{"a_third_run", kWhole.substr(0, kWhole.size() - 5) + Message(kMessageRan, ""), kStageUnload,
                     "waited for the end of the step while being unloaded"},
        TChannelCase{"after_the_end", kWhole + Message(kMessageViolation, "tried"), kStageDone,
                     "after the module was unloaded"},
        TChannelCase{"a_step_with_a_payload", kHello + Message(kMessageLoaded, "x"), kStageName, "with a payload"},
        TChannelCase{"a_name_of_odd_bytes", kHello + Message(kMessageLoaded, "") + Message(kMessageName, std::string("\1AB\0", 4)),
                     kStageFirstRun, "malformed display string"},
        TChannelCase{"a_null_name_with_text", kHello + Message(kMessageLoaded, "") + Message(kMessageName, std::string("\0A\0", 3)),
                     kStageFirstRun, "malformed display string"},
        TChannelCase{"a_length_past_the_bound", kHello + std::string("\x02\xff\xff\xff\x7f", 5), kStageLoad,
                     "more than"},
        TChannelCase{"a_short_fault", kHello + Message(kMessageFault, "\1"), kStageLoad, "malformed fault"},
        TChannelCase{"a_bad_sandbox_state", Message(kMessageHello, std::string(8, '\0') + "\x07"), kStageLoad,
                     "malformed hello"}),
    [](const testing::TestParamInfo<TChannelCase>& param) { return std::string(param.param.Name); });

// A module that writes without end is cut off at the channel's bound, and
// nothing it writes after that is read.
TEST(ChannelFlood, StopsAtTheBound) {
    TChildReport report;
    ReadChannel(report, kHello.data(), kHello.size());
    const std::string fault = Message(kMessageFault, std::string(14, '\1'));
    std::string many;
    while (many.size() < 64 * 1024) many += fault;
    for (std::size_t sent = 0; sent <= kChannelBound; sent += many.size()) ReadChannel(report, many.data(), many.size());
    EXPECT_NE(report.Broken.find("more than"), std::string::npos) << report.Broken;
    EXPECT_LE(report.Pending.size(), kMessageHead + kMaxPayload);
}

// The stage a refusal came in is kept, though later steps' ends follow it.
TEST(ChannelViolation, KeepsItsStep) {
    TChildReport report;
    const std::string bytes = kHello + Message(kMessageLoaded, "") + kName +
                              Message(kMessageViolation, "tried to write /x") + Message(kMessageRan, "");
    ReadChannel(report, bytes.data(), bytes.size());
    EXPECT_EQ(report.Violation, "tried to write /x");
    EXPECT_EQ(report.ViolationStage, kStageFirstRun);
    EXPECT_EQ(report.Stage, kStageSecondRun);
}

}  // namespace
