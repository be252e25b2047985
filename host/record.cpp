/*
 * Runs a module's two entry points in a child process and turns what the child reports into one
 * outcome and, on failure, one line in `problem`. RunChecked passes CallInChild a block size from
 * RunBytesFor and the Prepare callback, which fills each run's block before that run. It then
 * shows the module's output and reads the report in a fixed order: refusals and broken channels,
 * load failure, abnormal endings (a fault next to the record counts as a broken record), the
 * display string, each run's block alone, and finally both runs together, which fills `surface`.
 */
#include "record.h"

#include <cstring>
#include <string>

#include "record_check.h"
#include "text.h"
#include "utf.h"

namespace {

// Blocks are whole multiples of the child's block size; the rest of the last
// one is watched with the guard.
std::size_t RunBytesFor(int32_t hostRows) {
    // The block is the guards plus the record for the allocated rows, not for `hostRows`.
    const std::size_t bytes = RunBlockBytes(hostRows, AllocatedRows(hostRows));
    // Rounds up to a whole number of kBlock: with a kBlock of 4096, 10000 bytes become 3 blocks,
    // 12288.
    return (bytes + kBlock - 1) / kBlock * kBlock;
}

void Prepare(unsigned char* block, int run, const TChildCall& call) {
    PrepareRunBlock(block, call.RunBytes, run, call.HostRows, call.HostCols);
}

// What a fault's address says, when it lies in the no-access memory around
// the record the module was given: the side and the distance. "" otherwise.
std::string FaultNearRecord(const TChildResult& result, int32_t hostRows, std::size_t runBytes) {
    const TChildReport& report = result.Report;
    // Only the two runs have a block whose start the child reported; a fault in any other stage is
    // never placed against the record.
    if (!report.FaultAddressKnown || (report.Stage != kStageFirstRun && report.Stage != kStageSecondRun)) return "";
    const int i = report.Stage == kStageFirstRun ? 0 : 1;
    const uint64_t address = report.FaultAddress;
    const uint64_t blockStart = result.ChildBlockStart[i];
    // The record begins after the leading guard, so the distances below count from the record's
    // bytes, not the block's.
    const uint64_t record = blockStart + kHostGuardBytes;
    const uint64_t blockEnd = blockStart + runBytes;
    const std::size_t recordBytes = GridRecordBytes(static_cast<std::size_t>(AllocatedRows(hostRows)));
    const std::string run = i == 0 ? "first" : "second";
    // A fault one byte below the block is reported as byte -(kHostGuardBytes + 1), since the guard
    // lies between it and the record.
    if (address < blockStart && address >= blockStart - kNoAccessBytes) {
        return "on its " + run + " run it reached before the start of the record, at byte -" +
               std::to_string(record - address);
    }
    // The distance past the end counts from the record's last byte, so it includes the trailing
    // guard and the rounding padding of RunBytesFor.
    if (address >= blockEnd && address < blockEnd + kNoAccessBytes) {
        return "on its " + run + " run it reached past the end of the record (" +
               std::to_string(AllocatedRows(hostRows)) + " rows allocated), at byte " +
               std::to_string(address - record - recordBytes) + " after its end";
    }
    return "";
}

// The module's output on `err`, a line at a time, marked as the module's and
// escaped, so that it can neither pass for gridhost's nor drive the terminal.
void ShowModuleOutput(const TModuleOutput& output, const std::string& modulePath, std::FILE* err) {
    std::size_t start = 0;
    const std::string& bytes = output.Bytes;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        // A last line with no newline is still shown; a trailing newline adds no empty line,
        // because `start` then equals the size and the loop stops.
        if (end == std::string::npos) end = bytes.size();
        std::string_view line(bytes.data() + start, end - start);
        // Drops the CR of a CRLF ending, so "a\r\nb" shows as the two lines "a" and "b".
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::fprintf(err, "gridhost: module %s printed: %s\n", EscapedText(modulePath).c_str(), EscapedText(line).c_str());
        start = end + 1;
    }
    if (output.Dropped > 0) {
        std::fprintf(err, "gridhost: module %s printed %zu bytes more, not shown\n", EscapedText(modulePath).c_str(),
                     output.Dropped);
    }
    std::fflush(err);
}

}  // namespace

TModuleOutcome RunChecked(const TModuleCall& call, std::FILE* err, std::string& name, TSurface& surface,
                          std::string& problem) {
    const std::string module = "module " + EscapedText(call.ModulePath);
    TChildCall child{call.ModulePath, call.SettingsPath, call.HostRows, call.HostCols, call.TimeoutSeconds,
                     RunBytesFor(call.HostRows), kHostGuardBytes};
    TChildResult result;
    // With no result from the child there is nothing to check, so the module counts as not loaded.
    if (!CallInChild(child, Prepare, result, problem)) {
        problem = module + " " + problem;
        return TModuleOutcome::NotLoaded;
    }
    const TChildReport& report = result.Report;
    // Shown before any outcome is chosen, so the module's prints appear even when it crashes or
    // breaks the record.
    ShowModuleOutput(result.Output, call.ModulePath, err);
    if (report.Sandbox == kSandboxNone) {
        std::fprintf(err, "gridhost: this system offers no sandbox (%s): the module runs without one\n",
                     EscapedText(report.NoSandboxReason).c_str());
    }
    // What the sandbox refused, or a channel that broke its rules, comes
    // first: the process was ended for it.
    if (!report.Violation.empty()) {
        problem = module + " " + EscapedText(report.Violation) + " " + StageText(report.ViolationStage);
        return TModuleOutcome::Crashed;
    }
    if (!report.Broken.empty()) {
        problem = module + " broke its contract: its process sent gridhost " + EscapedText(report.Broken);
        return TModuleOutcome::Crashed;
    }
    if (result.Ended && result.Ending.empty() && report.LoadFailed) {
        problem = EscapedText(report.LoadError);
        return TModuleOutcome::NotLoaded;
    }
    if (!result.Ending.empty()) {
        // A fault in the memory around the record is the record's to tell.
        const std::string nearRecord = FaultNearRecord(result, call.HostRows, child.RunBytes);
        // Only a crash is placed against the record; other endings keep the child's own wording.
        if (result.Crashed && !nearRecord.empty()) {
            problem = module + " broke the host's record: " + nearRecord;
            return TModuleOutcome::BrokenRecord;
        }
        problem = module + " " + result.Ending;
        return TModuleOutcome::Crashed;
    }

    if (report.NameState == kNameNull) {
        problem = module + " broke its contract: PluginNameQX7 returned a null pointer, not a display string";
        return TModuleOutcome::BrokenRecord;
    }
    if (report.NameState == kNameUnended) {
        problem = module + " broke its contract: its display string does not end within " +
                  std::to_string(kNameBound) + " UTF-16 units";
        return TModuleOutcome::BrokenRecord;
    }
    name = EscapedText(Utf16ToUtf8(report.Name));
    // Each run's block is checked alone first, and the first failure ends the checks; the two runs
    // are compared only when both pass.
    TRunBlock runs[2];
    for (int i = 0; i < 2; ++i) {
        runs[i] = {result.Blocks[i].data(), result.Blocks[i].size(), AllocatedRows(call.HostRows), call.HostRows,
                   call.HostCols};
        if (!CheckRunBlock(runs[i], i, problem)) {
            problem = module + " broke the host's record: " + problem;
            return TModuleOutcome::BrokenRecord;
        }
    }
    if (!CheckBothRunBlocks(runs, surface, problem)) {
        problem = module + " broke the host's record: " + problem;
        return TModuleOutcome::BrokenRecord;
    }
    return TModuleOutcome::Intact;
}
