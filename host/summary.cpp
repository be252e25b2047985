/*
 * Turns the facts of a finished run into what gridhost reports: a text summary, one ordered JSON
 * document, and the single line that --strict fails on. SummaryText and SummaryJson read the same
 * options and TRunFacts, and both add the explanation. When the loaded module's grid differs from
 * gridhost's own rules, both also add the first difference (RulesLine, RulesJson). StrictFindings
 * gathers the settings file's status, a rules difference, warnings, keys that fell to their
 * defaults and shapes not placed into one line joined by semicolons. Paths are escaped before they
 * are shown, and the standard output path is shown as a phrase instead.
 */
#include "summary.h"

#include <cerrno>
#include <cstdio>

#include "files.h"

#include <algorithm>

#include "explain_json.h"
#include "explain_text.h"
#include "runner.h"
#include "text.h"
#include "version.h"

namespace {

using TJson = nlohmann::ordered_json;

bool IsStandardOutput(const std::string& path) { return path == kStandardOutput; }

// A rules difference is recorded as its first differing part; None means the module's grid matched
// gridhost's own copy everywhere.
bool RulesDiffer(const TRunFacts& facts) { return facts.Rules.FirstDifference != TRulesPart::None; }

// The summary's line when the loaded module's grid is not what gridhost's
// own copy of the rules gives.
std::string RulesLine(const TRunFacts& facts) {
    return "the loaded module's grid differs from " + GridhostName() + "'s own copy of the rules, first at " +
           RulesDifferenceText(facts.Rules);
}

// Whose rules the explanation follows, after its heading.
std::string ExplanationOwner(const TRunFacts& facts) {
    // Both texts go after the explanation's heading; the second points the reader to the "rules"
    // line, which SummaryText writes only when the rules differ.
    if (!RulesDiffer(facts)) return "(" + GridhostName() + "'s copy of the rules, which matches the loaded module)";
    return "(" + GridhostName() + "'s copy of the rules, not the loaded module's: see \"rules\" above)";
}

// Gives the JSON name of a differing part. None has no name and yields a null pointer; RulesJson
// calls this only after RulesDiffer is true, so None never reaches it from there.
const char* RulesPartName(TRulesPart part) {
    switch (part) {
        case TRulesPart::None:
            break;
        case TRulesPart::Kind:
            return "kind";
        case TRulesPart::Rows:
            return "rows";
        case TRulesPart::Cols:
            return "cols";
        case TRulesPart::Point:
            return "point";
    }
    return nullptr;
}

// Always holds explanation_by and matches_module. first_difference is null on a match; otherwise
// it is an object with the differing part, then row, col and axis for a point only, then the
// module's and gridhost's values, then the same sentence the text summary uses.
TJson RulesJson(const TRunFacts& facts) {
    const TRulesCheck& r = facts.Rules;
    TJson rules = {{"explanation_by", GridhostName()}, {"matches_module", !RulesDiffer(facts)}};
    if (!RulesDiffer(facts)) {
        rules["first_difference"] = nullptr;
        return rules;
    }
    TJson first = {{"part", RulesPartName(r.FirstDifference)}};
    if (r.FirstDifference == TRulesPart::Point) {
        first["row"] = r.Row;
        first["col"] = r.Col;
        first["axis"] = AxisName(r.Axis);
    }
    first["module"] = r.Module;
    first["gridhost"] = r.Own;
    first["text"] = RulesDifferenceText(r);
    rules["first_difference"] = first;
    return rules;
}

// Why the system will not let the file be read, in its words: the error of
// opening it, or of reading its first byte; "" when it now reads.
std::string UnreadableReason(const std::string& path) {
    // Cleared so that the errno read after a failed open is the one this open set.
    errno = 0;
    std::FILE* file = OpenFile(path, "rb");
    if (file == nullptr) return ErrnoText(errno);
    char byte = 0;
    errno = 0;
    // A short read counts as a failure only when the stream reports an error: an empty file
    // reaches end of file without one, counts as readable and gives "".
    const bool failed = std::fread(&byte, 1, 1, file) != 1 && std::ferror(file) != 0;
    // Taken before fclose, which may change errno.
    const int error = errno;
    std::fclose(file);
    return failed ? ErrnoText(error) : "";
}

}  // namespace

std::string ShownPath(const std::string& path) {
    return IsStandardOutput(path) ? "(standard output)" : EscapedText(path);
}

// Builds the text one labelled line at a time, in a fixed order: module, name, an optional
// version, settings, host grid, Kind, grid, faces, bounds, an optional rules line, then the
// explanation when --explain was given.
std::string SummaryText(const THostOptions& options, const TRunFacts& facts) {
    const TSurface& s = facts.Surface;
    std::string text;
    const auto line = [&text](const char* label, const std::string& value) {
        text += LabelledLine(label, value) + "\n";
    };
    line("module", EscapedText(options.ModulePath));
    line("name", facts.Name);
    if (!facts.Version.empty()) line("version", facts.Version);
    line("settings", SettingsWords(EscapedText(options.SettingsPath), facts.SettingsStatus));
    // The rows allocated come from AllocatedRows, the same count the runner gave each run's
    // record, so the line shows both the size asked for and the rows actually held.
    line("host grid", std::to_string(options.Rows) + " x " + std::to_string(options.Cols) +
                          " set before the call, " + std::to_string(AllocatedRows(options.Rows)) +
                          " rows allocated; record intact after two runs");
    // The note on the expected kind appears only on a mismatch: Kind 2 prints "2", while Kind 5
    // prints "5 (the host expects 2)".
    line("Kind", std::to_string(s.Kind) + (s.Kind == kGridKind ? "" : " (the host expects " + std::to_string(kGridKind) + ")"));
    line("grid", GridSummary(s));
    line("faces", FacesSummary(facts.Faces, facts.Quads));
    line("bounds", BoundsSummary(facts.Bounds));
    if (RulesDiffer(facts)) line("rules", RulesLine(facts));
    if (options.Explain) text += ExplanationText(facts.Explanation, ExplanationOwner(facts));
    return text;
}

std::string OutputLine(const TOutputDone& output) {
    return LabelledLine(output.Name, ShownPath(output.Path) + ": " + output.Detail) + "\n";
}

// ordered_json keeps members in insertion order, so the document lists them as they are set here.
// The explanation's members are merged at the top level by update, which overwrites any member of
// the same name already set.
TJson SummaryJson(const THostOptions& options, const TRunFacts& facts, const std::vector<TOutputDone>& outputs) {
    const TSurface& s = facts.Surface;
    TJson doc = {
        {"module", EscapedText(options.ModulePath)},
        {"name", facts.Name},
        {"host_grid", {{"rows", options.Rows}, {"cols", options.Cols}, {"allocated_rows", AllocatedRows(options.Rows)}}},
        {"kind", s.Kind},
        {"grid", {{"rows", s.Rows}, {"cols", s.Cols}, {"points", s.Points.size()}}},
        {"faces", {{"with_area", facts.Faces}, {"quads", facts.Quads}}}};
    // An empty version, which ModuleFileVersion always gives off Windows, becomes null rather than
    // an empty string.
    doc["module_version"] = facts.Version.empty() ? TJson(nullptr) : TJson(facts.Version);
#if !defined(_WIN32)
    // The sandbox's layers, as gridhost made them or saw them.
    const TChildLayers& l = facts.Sandbox;
    // refusals_named_by is null when no filter was set; otherwise Notified chooses between
    // gridhost and the module's process.
    doc["sandbox"] = {{"filter", l.Filter},
                      {"refusals_named_by", !l.Filter ? TJson(nullptr) : TJson(l.Notified ? "gridhost" : "the module's process")},
                      {"pid_namespace", l.PidNamespace},
                      {"ipc_namespace", l.IpcNamespace},
                      {"network_namespace", l.NetNamespace},
                      {"mount_namespace", l.MountNamespace},
                      {"user_namespace", l.UserNamespace},
                      {"landlock", l.Landlock},
                      {"memory_bytes", options.MemoryBytes}};
#else
    // On Windows only the job object is reported, as a constant true.
    doc["sandbox"] = {{"job_object", true}};
#endif
    const TBounds& b = facts.Bounds;
    // Bounds over no points (Count 0) become null instead of a min and max over nothing.
    doc["bounds"] = b.Count == 0 ? TJson(nullptr) : TJson{{"min", b.Min}, {"max", b.Max}, {"points", b.Count}};
    doc["rules"] = RulesJson(facts);
    doc.update(ExplanationJson(facts.Explanation));
    TJson written = TJson::object();
    // Outputs are keyed by Name, so two outputs with the same Name leave only the later one.
    // Standard output gets a null path and standard_output true, and each output's counts are
    // merged into its entry.
    for (const TOutputDone& output : outputs) {
        TJson entry = {{"path", IsStandardOutput(output.Path) ? TJson(nullptr) : TJson(EscapedText(output.Path))}};
        entry["standard_output"] = IsStandardOutput(output.Path);
        entry.update(output.Counts);
        written[output.Name] = entry;
    }
    doc["outputs"] = written;
    return doc;
}

// The empty path is checked before the status, so an empty path is reported as such whatever
// status came with it.
std::string NotReadText(const std::string& path, TProfileFileStatus status) {
    if (path.empty()) return "the settings path is empty";
    if (status == TProfileFileStatus::NotReadable) {
        // The file is opened again now to get the system's reason; if it reads this time, the
        // reason is empty and the parentheses are left out.
        const std::string reason = UnreadableReason(path);
        return "settings file " + path + " is not readable" + (reason.empty() ? "" : " (" + reason + ")");
    }
    return "settings file " + path + " is not read (" + ProfileFileStatusText(status) + ")";
}

// Collects findings in a fixed order: settings not read, a rules difference, warnings, keys on
// their defaults, and shapes not placed. They are joined with "; ", and the pointer to --explain
// is added only when something was found, so a run with no findings gives "".
std::string StrictFindings(const THostOptions& options, const TRunFacts& facts) {
    const TExplanation& e = facts.Explanation;
    std::vector<std::string> found;
    if (facts.SettingsStatus != TProfileFileStatus::Read) {
        found.push_back(NotReadText(options.SettingsPath, facts.SettingsStatus));
    }
    if (RulesDiffer(facts)) found.push_back(RulesLine(facts));
    // Each warning by its line and kind, and the key when the line is a
    // key's, so that the user knows where to look without another run.
    if (!e.Warnings.empty()) {
        std::string warnings = CountText(static_cast<int64_t>(e.Warnings.size()), "warning", "warnings") + ":";
        for (std::size_t i = 0; i < e.Warnings.size(); ++i) {
            const TWarning& w = e.Warnings[i];
            warnings += std::string(i == 0 ? " " : ", ") + (w.Line == 0 ? "" : "line " + std::to_string(w.Line) + " ") +
                        WarningKindName(w.Kind);
            for (const TKeyExplanation& key : e.Keys) {
                if (w.Line != 0 && key.Ran.Line == w.Line) warnings += " (" + KeyName(key.Key) + ")";
            }
        }
        found.push_back(warnings);
    }
    // A file that is not read gives every key its default: said once, above.
    for (const TKeyExplanation& key : e.Keys) {
        // Only reasons other than these four are listed, each with its key, its line when known,
        // and the reason's name.
        const TDefaultReason reason = key.Ran.Reason;
        if (reason == TDefaultReason::None || reason == TDefaultReason::Missing || reason == TDefaultReason::NoFile ||
            reason == TDefaultReason::NotReadable) {
            continue;
        }
        found.push_back(KeyName(key.Key) + (key.Ran.Line == 0 ? "" : " on line " + std::to_string(key.Ran.Line)) +
                        " takes its default (" + ReasonText(reason).Name + ")");
    }
    int64_t left = 0;
    // Asked is clamped at 0 before Placed is subtracted, so a negative request counts as none. For
    // example, kinds with 3 asked and 1 placed, and with -2 asked and 0 placed, leave 2 in total.
    for (const TKindLayout& kind : e.Layout.Kinds) left += std::max<int64_t>(kind.Asked, 0) - kind.Placed;
    if (left > 0) found.push_back(CountText(left, "shape", "shapes") + " asked for and not placed");
    std::string line;
    for (const std::string& part : found) line += (line.empty() ? "" : "; ") + part;
    return line.empty() ? line : line + " (gridhost --explain says why)";
}
