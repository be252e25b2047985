#include "runner.h"

#include <cstring>
#include <filesystem>
#include <system_error>
#include <string>

#include "exports.h"
#include "files.h"
#include "record_check.h"
#include "text.h"
#include "utf.h"

namespace {

// Blocks are whole multiples of the child's block size; the rest of the last
// one is watched with the guard.
std::size_t RunBytesFor(int32_t hostRows) {
    const std::size_t bytes = RunBlockBytes(hostRows, AllocatedRows(hostRows));
    return (bytes + kBlock - 1) / kBlock * kBlock;
}

void Prepare(unsigned char* block, int run, const TChildCall& call) {
    PrepareRunBlock(block, call.RunBytes, run, call.HostRows, call.HostCols);
}

// What a fault's address says, when it lies in the no-access memory around
// the record the module was given: the side and the distance. "" otherwise.
std::string FaultNearRecord(const TChildResult& result, int32_t hostRows, std::size_t runBytes) {
    const TChildReport& report = result.Report;
    if (!report.FaultAddressKnown || (report.Stage != kStageFirstRun && report.Stage != kStageSecondRun)) return "";
    const int i = report.Stage == kStageFirstRun ? 0 : 1;
    const uint64_t address = report.FaultAddress;
    const uint64_t blockStart = result.ChildBlockStart[i];
    const uint64_t record = blockStart + kHostGuardBytes;
    const uint64_t blockEnd = blockStart + runBytes;
    const std::size_t recordBytes = GridRecordBytes(static_cast<std::size_t>(AllocatedRows(hostRows)));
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
        std::fprintf(err, "gridhost: module %s printed %zu bytes more, not shown\n", EscapedText(modulePath).c_str(),
                     output.Dropped);
    }
    std::fflush(err);
}

// Each layer of the sandbox that this system lacks, said once (Linux).
void SayMissingLayers(const TChildResult& result, std::FILE* err) {
    const TChildReport& report = result.Report;
    if (report.Sandbox == kSandboxNone) {
        std::fprintf(err, "gridhost: this system offers no sandbox (%s): the module runs without one\n",
                     EscapedText(report.NoSandboxReason).c_str());
    }
    if (report.Sandbox == kSandboxNotOffered) return;
    if (report.Sandbox == kSandboxOn && !result.Layers.Notified) {
        std::fprintf(err, "gridhost: this kernel cannot hand a refused call to gridhost: the module's process "
                          "names it itself\n");
    }
    if (!result.Layers.PidNamespace) {
        std::fprintf(err, "gridhost: this system lets gridhost make no namespaces for the module (%s): what it "
                          "starts is ended by gridhost, and its IPC objects may outlive it\n",
                     EscapedText(result.Layers.NoNamespaces).c_str());
    }
    if (!result.Layers.Landlock) {
        std::fprintf(err, "gridhost: this kernel offers no Landlock: the filter alone keeps the module from "
                          "writing files\n");
    }
}

}  // namespace

std::string MemoryText(uint64_t bytes) {
    constexpr uint64_t kMiB = uint64_t{1} << 20;
    if (bytes % (1024 * kMiB) == 0) return std::to_string(bytes / (1024 * kMiB)) + " GiB";
    return std::to_string(bytes / kMiB) + " MiB";
}

TModuleOutcome RunChecked(const TModuleCall& call, std::FILE* err, std::string& name, TSurface& surface,
                          std::string& problem, TChildLayers* layers) {
    const std::string module = "module " + EscapedText(call.ModulePath);
    TChildCall child{call.ModulePath,        call.SettingsPath, call.HostRows,   call.HostCols, call.TimeoutSeconds,
                     RunBytesFor(call.HostRows), kHostGuardBytes, call.MemoryBytes};
    // The exports come from the file, before any of the module's code runs:
    // a constructor cannot claim what the file lacks.
    std::error_code ec;
    if (std::filesystem::is_regular_file(PathFromUtf8(call.ModulePath), ec)) {
        TModuleExports exports;
        std::string unread;
        const TExportsRead read = ReadExportsOfFile(call.ModulePath, exports, unread);
        if (read == TExportsRead::Broken) {
            problem = module + " cannot be loaded: " + unread;
            return TModuleOutcome::NotLoaded;
        }
        if (read == TExportsRead::Read && (!exports.Name || !exports.Exec)) {
            problem = module + " does not export " + (exports.Name ? kPluginExecSymbol : kPluginNameSymbol);
            if (!exports.Name && !exports.Exec) problem += " nor " + std::string(kPluginExecSymbol);
            return TModuleOutcome::NotLoaded;
        }
    }
    TChildResult result;
    if (!CallInChild(child, Prepare, result, problem)) {
        problem = module + " " + problem;
        return TModuleOutcome::NotLoaded;
    }
    const TChildReport& report = result.Report;
    result.Layers.Filter = report.Sandbox == kSandboxOn;
    if (layers != nullptr) *layers = result.Layers;
    ShowModuleOutput(result.Output, call.ModulePath, err);
    SayMissingLayers(result, err);
    // What the sandbox refused, or a channel that broke its rules, comes
    // first: the process was ended for it. gridhost read a refusal itself
    // where it held the filter's listener; a refusal the process claims
    // then is a claim of a call that never reached the filter.
    if (!result.Refusal.empty()) {
        problem = module + " " + EscapedText(result.Refusal) + " " + StageText(result.RefusalStage);
        return TModuleOutcome::Crashed;
    }
    if (!report.Violation.empty() && result.Layers.Notified) {
        problem = module + " broke its contract: its process claimed a refusal gridhost did not see (" +
                  EscapedText(report.Violation) + ")";
        return TModuleOutcome::Crashed;
    }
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
        if (result.Crashed && !nearRecord.empty()) {
            problem = module + " broke the host's record: " + nearRecord;
            return TModuleOutcome::BrokenRecord;
        }
        if (result.Crashed && report.FaultKind == kFaultOutOfMemory && call.MemoryBytes > 0) {
            problem = module + " ran out of its " + MemoryText(call.MemoryBytes) + " of memory " +
                      StageText(report.Stage);
            return TModuleOutcome::Crashed;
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
