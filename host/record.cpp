#include "record.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "text.h"
#include "utf.h"

namespace {

// One run's block as the module left it (guard, record, guard and the rest
// of the block), and what the run declared in its head.
struct TRecordRun {
    const unsigned char* Bytes = nullptr;
    std::size_t Size = 0;
    int32_t Rows = 0;
    int32_t Cols = 0;
    uint8_t Kind = 0;
};

// Blocks are whole multiples of the child's block size.
std::size_t RunBytesFor(int32_t hostRows) {
    const std::size_t bytes =
        kHostGuardBytes + GridRecordBytes(static_cast<std::size_t>(AllocatedRows(hostRows))) + kHostGuardBytes;
    return (bytes + kBlock - 1) / kBlock * kBlock;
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

// Fills a run's block with its sentinel and sets the host's counts.
void Prepare(unsigned char* block, int run, const TChildCall& call) {
    std::memset(block, kSentinels[run], call.RunBytes);
    unsigned char* record = block + kHostGuardBytes;
    std::memcpy(record + offsetof(TPointGrid, RowCount), &call.HostRows, sizeof call.HostRows);
    std::memcpy(record + offsetof(TPointGrid, ColCount), &call.HostCols, sizeof call.HostCols);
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

TModuleOutcome RunChecked(const TModuleCall& call, std::FILE* err, std::string& name, TSurface& surface,
                          std::string& problem) {
    const std::string module = "module " + EscapedText(call.ModulePath);
    TChildCall child{call.ModulePath, call.SettingsPath, call.HostRows, call.HostCols, call.TimeoutSeconds,
                     RunBytesFor(call.HostRows), kHostGuardBytes};
    TChildResult result;
    if (!CallInChild(child, Prepare, result, problem)) {
        problem = module + " " + problem;
        return TModuleOutcome::NotLoaded;
    }
    const TChildReport& report = result.Report;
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
    TRecordRun runs[2];
    for (int i = 0; i < 2; ++i) {
        runs[i].Bytes = result.Blocks[i].data();
        runs[i].Size = result.Blocks[i].size();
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
