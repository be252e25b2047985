#include "gridhost.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <vector>

#include "exit_status.h"
#include "explain.h"
#include "files.h"
#include "options.h"
#include "outputs.h"
#include "progress.h"
#include "runner.h"
#include "rules_check.h"
#include "schema.h"
#include "summary.h"
#include "text.h"
#include "utf.h"
#include "version.h"

namespace {

// Every message is escaped whole where it is shown: paths, option text and
// whatever the module said are outside words, and the rest escapes to itself.
int Fail(std::FILE* err, int status, const std::string& message) {
    std::fprintf(err, "gridhost: %s\n", EscapedText(message).c_str());
    return status;
}

// The system's reason for the last failed write on a stream.
std::string WriteFailure(const char* what, int error) {
    return std::string("cannot write ") + what + ": " +
           (error != 0 ? std::strerror(error) : "the stream is in error");
}

// Writes `text` to `stream` and flushes it. On failure returns false and
// sets `error` to the system's reason.
bool Say(std::FILE* stream, const std::string& text, const char* what, std::string& error) {
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0) return true;
    error = WriteFailure(what, errno);
    return false;
}

// Where the text summary goes: standard output, unless an output takes it.
std::FILE* SummaryStream(const THostOptions& options, std::FILE* out, std::FILE* err) {
    for (const TOutputRequest& request : options.Outputs) {
        if (request.Path == kStandardOutput && !request.Row->Document) return err;
    }
    return out;
}

// Runs the module, at arm's length, and gathers what its grid shows.
// Returns kExitDone, or the status of a module that cannot be used or broke
// its contract, having said why on `err`.
int RunModule(const THostOptions& options, const std::u16string& settings16, std::FILE* err, TRunFacts& facts) {
    std::string error;
    const TModuleCall call{options.ModulePath, settings16, options.Rows, options.Cols, options.TimeoutSeconds,
                           options.MemoryBytes};
    const TModuleOutcome outcome = RunChecked(call, err, facts.Name, facts.Surface, error, &facts.Sandbox);
    if (outcome != TModuleOutcome::Intact) {
        return Fail(err, outcome == TModuleOutcome::NotLoaded ? kExitModule : kExitBrokenRecord, error);
    }
    facts.Version = ModuleFileVersion(options.ModulePath);
    return kExitDone;
}

// The facts of the grid, the explanation (which also gives the settings
// file's status, found by the module's own file code), and whether the
// loaded module follows gridhost's own copy of the rules.
void GatherFacts(const THostOptions& options, const std::u16string& settings16, TRunFacts& facts) {
    const TSurface& surface = facts.Surface;
    facts.Quads = QuadCount(surface);
    facts.Faces = FacesWithArea(surface);
    facts.Bounds = NonOriginBounds(surface);
    facts.Drawn = SurfaceQuads(surface, options.KeepZeroArea);
    facts.Explanation = Explain(options.SettingsPath, settings16, options.Rows, options.Cols);
    facts.Explained = true;
    facts.SettingsStatus = facts.Explanation.Status;
    facts.Rules = CheckOwnRules(surface, settings16, options.Rows, options.Cols);
}

// Makes and writes every output asked for, in the table's order, each told
// of on `summary` as it is done unless a document carries the summary.
// Returns kExitDone or kExitOutput, having said why on `err`.
int WriteOutputs(const THostOptions& options, const TRunFacts& facts, std::FILE* out, std::FILE* err,
                 std::FILE* summary) {
    const bool document = DocumentOutput(options) != nullptr;
    const bool terminal = IsTerminal(err);
    std::vector<TOutputDone> done;
    for (const TOutputRequest& request : options.Outputs) {
        const TOutputRow& row = *request.Row;
        TProgress progress = ProgressStart(err, terminal, std::string(row.Option) + " " + ShownPath(request.Path));
        TOutputDone output{row.Name, request.Path, "", {}};
        std::string bytes;
        std::string error;
        const bool made = OutputMaker(row.Id)(facts, options, done, progress, bytes, output, error);
        if (made) ProgressStep(progress, "writing " + CountText(static_cast<int64_t>(bytes.size()), "byte", "bytes"));
        const bool written = made && WriteOutput(request.Path, bytes, out, error);
        ProgressEnd(progress);
        if (!made) return Fail(err, kExitOutput, error);
        if (!written) return Fail(err, kExitOutput, "cannot write " + ShownPath(request.Path) + ": " + error);
        if (!document && !Say(summary, OutputLine(output), "the summary", error)) {
            return Fail(err, kExitOutput, error);
        }
        done.push_back(std::move(output));
    }
    return kExitDone;
}

// What the user should hear of at the end: under --strict, what it fails
// on; otherwise that the settings file was not read.
int TellFindings(const THostOptions& options, const TRunFacts& facts, std::FILE* err) {
    const std::string findings = options.Strict ? StrictFindings(options, facts) : "";
    if (!findings.empty()) return Fail(err, kExitStrict, "--strict: " + findings);
    if (facts.SettingsStatus != TProfileFileStatus::Read) {
        std::fprintf(err, "gridhost: %s: the module runs on its defaults\n",
                     EscapedText(NotReadText(options.SettingsPath, facts.SettingsStatus)).c_str());
    }
    return kExitDone;
}

int Run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    THostOptions options;
    std::string error;
    if (!ParseOptions(args, options, error)) return Fail(err, kExitUsage, error + " (see gridhost --help)");
    if (options.Help || options.Version || options.Schema) {
        const std::string text = options.Help ? HelpText() : options.Version ? VersionText() : ContractSchemaText() + "\n";
        const char* what = options.Help ? "the help" : options.Version ? "the version" : "the schema";
        if (!Say(out, text, what, error)) return Fail(err, kExitOutput, error);
        return kExitDone;
    }
    const std::string clash = OutputClash(options);
    if (!clash.empty()) return Fail(err, kExitUsage, clash + ": an output never overwrites an input or another output");
    std::u16string settings16;
    TTempFolder settingsAlias;
    if (!SettingsPathForModule(options.SettingsPath, settingsAlias, settings16, error)) {
        return Fail(err, kExitUsage, error);
    }

    TRunFacts facts;
    if (const int status = RunModule(options, settings16, err, facts); status != kExitDone) return status;
    GatherFacts(options, settings16, facts);

    // With a document (--json) nothing is printed until it is whole.
    std::FILE* summary = SummaryStream(options, out, err);
    if (DocumentOutput(options) == nullptr && !Say(summary, SummaryText(options, facts), "the summary", error)) {
        return Fail(err, kExitOutput, error);
    }
    if (const int status = WriteOutputs(options, facts, out, err, summary); status != kExitDone) return status;
    // Told last, so that a run that fails says only why.
    return TellFindings(options, facts, err);
}

// Every word gridhost wrote reached its stream, or a run that was done fails
// with kExitOutput: both streams are flushed and checked, so that a failure
// that surfaced only when a buffer was written out is not lost. A run that
// failed already keeps its status, which says why.
int CheckStreams(int status, std::FILE* out, std::FILE* err) {
    if (status != kExitDone) {
        std::fflush(out);
        std::fflush(err);
        return status;
    }
    errno = 0;
    if (std::fflush(out) != 0 || std::ferror(out) != 0) {
        const int reason = errno;
        std::fprintf(err, "gridhost: %s\n", WriteFailure("standard output", reason).c_str());
        status = kExitOutput;
    }
    if (std::fflush(err) != 0 || std::ferror(err) != 0) status = kExitOutput;
    return status;
}

}  // namespace

int RunGridHost(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    int status = kExitInternal;
    try {
        status = Run(args, out, err);
    } catch (const std::exception& e) {
        status = Fail(err, kExitInternal, std::string("internal error: ") + e.what());
    }
    return CheckStreams(status, out, err);
}
