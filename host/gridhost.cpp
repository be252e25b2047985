#include "gridhost.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <iterator>
#include <utility>

#include "exit_status.h"
#include "explain.h"
#include "explain_text.h"
#include "explain_json.h"
#include "files.h"
#include "mesh.h"
#include "module.h"
#include "options.h"
#include "plot.h"
#include "profile_file.h"
#include "record.h"
#include "text.h"
#include "utf.h"
#include "version.h"

namespace {

using TJson = nlohmann::ordered_json;

int Fail(std::FILE* err, int status, const std::string& message) {
    std::fprintf(err, "gridhost: %s\n", message.c_str());
    return status;
}

// Everything a run found out, computed once; the text summary and the JSON
// document are two ways of showing it.
struct TRunFacts {
    std::string Name;
    std::string Version;  // "" when the module carries none
    TProfileFileStatus SettingsStatus = TProfileFileStatus::NotFound;
    TSurface Surface;
    std::size_t Quads = 0;  // (R - 1) x (C - 1), or 0
    std::size_t Faces = 0;  // quads with area
    TBounds Bounds;
    bool Explained = false;
    TExplanation Explanation;
};

// One output written: its name in the summary ("obj"), where it went, and its
// counts, which the text gives as words and the JSON as members.
struct TOutputDone {
    const char* What;
    std::string Path;
    std::string Detail;
    TJson Counts;
};

bool ToStandardOutput(const std::string& path) { return path == kStandardOutput; }

std::string ShownPath(const std::string& path) {
    return ToStandardOutput(path) ? "(standard output)" : path;
}

// How the module finds the settings file, found out by the module's own file
// code: read, or why every setting takes its default. An explanation has
// opened the file already: its status is taken rather than opening it again.
TProfileFileStatus SettingsStatus(const std::u16string& path16, const TExplanation* explanation) {
    if (explanation != nullptr) return explanation->Status;
    TProfileFile file;
    const TProfileFileStatus status = ProfileFileOpen(path16.c_str(), file);
    ProfileFileClose(file);
    return status;
}

std::string SettingsLine(const std::string& path, TProfileFileStatus status) {
    if (path.empty()) return "(an empty path: the module runs on its defaults)";
    const std::string text = ProfileFileStatusText(status);
    if (status == TProfileFileStatus::Read) return path + " (" + text + ")";
    return path + " (" + text + ": the module runs on its defaults)";
}

// The summary as text, the explanation after it when asked for.
std::string SummaryText(const THostOptions& options, const TRunFacts& facts) {
    const TSurface& s = facts.Surface;
    std::string text;
    const auto line = [&text](const char* label, const std::string& value) {
        text += LabelledLine(label, value) + "\n";
    };
    line("module", options.ModulePath);
    line("name", facts.Name);
    if (!facts.Version.empty()) line("version", facts.Version);
    line("settings", SettingsLine(options.SettingsPath, facts.SettingsStatus));
    line("host grid", std::to_string(options.Rows) + " x " + std::to_string(options.Cols) +
                          " set before the call, " + std::to_string(AllocatedRows(options.Rows)) +
                          " rows allocated; record intact after two runs");
    line("Kind", std::to_string(s.Kind) + (s.Kind == 2 ? "" : " (the host expects 2)"));
    line("grid", GridSummary(s));
    line("faces", FacesSummary(facts.Faces, facts.Quads));
    line("bounds", BoundsSummary(facts.Bounds));
    if (options.Explain) text += ExplanationText(facts.Explanation);
    return text;
}

std::string OutputLine(const TOutputDone& output) {
    return LabelledLine(output.What, ShownPath(output.Path) + ": " + output.Detail) + "\n";
}

// The summary, the explanation and the outputs as one JSON document.
TJson SummaryJson(const THostOptions& options, const TRunFacts& facts, const std::vector<TOutputDone>& outputs) {
    const TSurface& s = facts.Surface;
    TJson doc = {
        {"module", options.ModulePath},
        {"name", facts.Name},
        {"host_grid", {{"rows", options.Rows}, {"cols", options.Cols}, {"allocated_rows", AllocatedRows(options.Rows)}}},
        {"kind", s.Kind},
        {"grid", {{"rows", s.Rows}, {"cols", s.Cols}, {"points", s.Points.size()}}},
        {"faces", {{"with_area", facts.Faces}, {"quads", facts.Quads}}}};
    doc["module_version"] = facts.Version.empty() ? TJson(nullptr) : TJson(facts.Version);
    const TBounds& b = facts.Bounds;
    doc["bounds"] = b.Count == 0 ? TJson(nullptr) : TJson{{"min", b.Min}, {"max", b.Max}, {"points", b.Count}};
    doc.update(ExplanationJson(facts.Explanation));
    TJson written = TJson::object();
    for (const TOutputDone& output : outputs) {
        TJson entry = {{"path", ToStandardOutput(output.Path) ? TJson(nullptr) : TJson(output.Path)}};
        entry["standard_output"] = ToStandardOutput(output.Path);
        entry.update(output.Counts);
        written[output.What] = entry;
    }
    doc["outputs"] = written;
    return doc;
}

// Why the settings file was not read, naming it and its status.
std::string NotReadText(const std::string& path, TProfileFileStatus status) {
    if (path.empty()) return "the settings path is empty";
    return "settings file " + path + " is not read (" + ProfileFileStatusText(status) + ")";
}

// What --strict fails on, as one line; "" when there is nothing.
std::string StrictFindings(const THostOptions& options, const TRunFacts& facts) {
    const TExplanation& e = facts.Explanation;
    std::vector<std::string> found;
    if (facts.SettingsStatus != TProfileFileStatus::Read) {
        found.push_back(NotReadText(options.SettingsPath, facts.SettingsStatus));
    }
    if (!e.Warnings.empty()) found.push_back(CountText(static_cast<int64_t>(e.Warnings.size()), "warning", "warnings"));
    // A file that is not read gives every key its default: said once, above.
    for (const TKeyExplanation& key : e.Keys) {
        const TDefaultReason reason = key.Ran.Reason;
        if (reason == TDefaultReason::None || reason == TDefaultReason::Missing || reason == TDefaultReason::NoFile ||
            reason == TDefaultReason::NotReadable) {
            continue;
        }
        found.push_back(KeyName(key.Key) + " takes its default (" + ReasonText(reason).Name + ")");
    }
    int64_t left = 0;
    for (const TKindLayout& kind : e.Layout.Kinds) left += std::max<int64_t>(kind.Asked, 0) - kind.Placed;
    if (left > 0) found.push_back(CountText(left, "shape", "shapes") + " asked for and not placed");
    std::string line;
    for (const std::string& part : found) line += (line.empty() ? "" : "; ") + part;
    return line;
}

// The outputs the options name, by their option.
struct TNamedOutput {
    const char* Option;
    const std::string* Path;
};

// An output may be neither an input nor another output. Returns "" or the
// reason to refuse the command line.
std::string OutputClash(const THostOptions& options) {
    const TNamedOutput outputs[] = {{"--obj", &options.ObjPath},
                                    {"--points", &options.PointsPath},
                                    {"--png", &options.PngPath},
                                    {"--json", &options.JsonPath}};
    for (std::size_t i = 0; i < std::size(outputs); ++i) {
        const std::string& path = *outputs[i].Path;
        if (path.empty()) continue;
        const std::string named = std::string(outputs[i].Option) + " " + path;
        if (!ToStandardOutput(path)) {
            if (SameFile(path, options.ModulePath)) return named + " is the module " + options.ModulePath;
            if (!options.SettingsPath.empty() && SameFile(path, options.SettingsPath)) {
                return named + " is the settings file " + options.SettingsPath;
            }
        }
        for (std::size_t j = i + 1; j < std::size(outputs); ++j) {
            const std::string& other = *outputs[j].Path;
            if (other.empty() || ToStandardOutput(path) != ToStandardOutput(other)) continue;
            if (ToStandardOutput(path) || SameFile(path, other)) {
                return named + " and " + outputs[j].Option + " " + other + " name the same " +
                       (ToStandardOutput(path) ? "standard output" : "file");
            }
        }
    }
    return "";
}

// Writes one output: to its file, whole or not at all, or to standard output.
bool WriteOutput(const std::string& path, const std::string& bytes, std::FILE* out, std::string& error) {
    if (!ToStandardOutput(path)) return WriteWholeFile(path, bytes, error);
    if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fflush(out) != 0) {
        error = "the write to standard output failed";
        return false;
    }
    return true;
}

int Run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    THostOptions options;
    std::string error;
    if (!ParseOptions(args, options, error)) return Fail(err, kExitUsage, error + " (see gridhost --help)");
    if (options.Help) {
        std::fputs(HelpText().c_str(), out);
        return kExitDone;
    }
    if (options.Version) {
        std::fputs(VersionText().c_str(), out);
        return kExitDone;
    }
    const std::string clash = OutputClash(options);
    if (!clash.empty()) return Fail(err, kExitUsage, clash + ": an output never overwrites an input or another output");
    // The settings path as the module gets it: absolute, since Windows'
    // profile functions look for a bare name in the Windows folder rather
    // than the current one.
    std::u16string settings16;
    if (!Utf8ToUtf16(AbsolutePath(options.SettingsPath), settings16)) {
        return Fail(err, kExitUsage, "the settings path is not valid UTF-8");
    }
    // An output on standard output takes it: the text summary goes to
    // standard error instead.
    const bool stdoutTaken = ToStandardOutput(options.ObjPath) || ToStandardOutput(options.PointsPath);
    std::FILE* summary = stdoutTaken ? err : out;

    TRunFacts facts;
    const TModuleCall call{options.ModulePath, settings16, options.Rows, options.Cols, options.TimeoutSeconds};
    const TModuleOutcome outcome = RunChecked(call, err, facts.Name, facts.Surface, error);
    if (outcome != TModuleOutcome::Intact) {
        return Fail(err, outcome == TModuleOutcome::NotLoaded ? kExitModule : kExitBrokenRecord, error);
    }
    const TSurface& surface = facts.Surface;
    facts.Version = ModuleFileVersion(options.ModulePath);
    facts.Quads = QuadCount(surface);
    facts.Faces = FacesWithArea(surface);
    facts.Bounds = NonOriginBounds(surface);
    facts.Explained = options.Explain || options.Json || options.Strict;
    if (facts.Explained) facts.Explanation = Explain(options.SettingsPath, settings16, options.Rows, options.Cols);
    facts.SettingsStatus = SettingsStatus(settings16, facts.Explained ? &facts.Explanation : nullptr);

    // With --json nothing is printed until the document is whole.
    if (!options.Json) {
        std::fputs(SummaryText(options, facts).c_str(), summary);
        std::fflush(summary);
    }
    std::vector<TOutputDone> outputs;
    const auto done = [&](TOutputDone output) {
        if (!options.Json) {
            std::fputs(OutputLine(output).c_str(), summary);
            std::fflush(summary);
        }
        outputs.push_back(std::move(output));
    };

    const std::vector<TQuad> quads = SurfaceQuads(surface, options.KeepZeroArea);
    if (!options.ObjPath.empty()) {
        const std::vector<std::string> comment =
            ObjComment(facts.Name, options.SettingsPath, surface, options.KeepZeroArea);
        if (!WriteOutput(options.ObjPath, ObjText(surface, quads, comment), out, error)) {
            return Fail(err, kExitOutput, "cannot write " + ShownPath(options.ObjPath) + ": " + error);
        }
        done({"obj", options.ObjPath,
              CountText(static_cast<int64_t>(surface.Points.size()), "vertex", "vertices") + ", " + CountText(static_cast<int64_t>(quads.size()), "face", "faces"),
              {{"vertices", surface.Points.size()}, {"faces", quads.size()}}});
    }
    if (!options.PointsPath.empty()) {
        if (!WriteOutput(options.PointsPath, PointsText(surface), out, error)) {
            return Fail(err, kExitOutput, "cannot write " + ShownPath(options.PointsPath) + ": " + error);
        }
        done({"points", options.PointsPath, CountText(static_cast<int64_t>(surface.Points.size()), "point", "points"),
              {{"points", surface.Points.size()}}});
    }
    if (!options.PngPath.empty()) {
        const std::string base = PathToUtf8(PathFromUtf8(options.SettingsPath).filename());
        const std::string title = facts.Name + (base.empty() ? "" : "  -  " + base);
        if (!RenderPng(surface, quads, options, title, options.PngPath, error)) return Fail(err, kExitOutput, error);
        const char* style = options.Style == TPlotStyle::Mesh ? "mesh" : "shaded";
        done({"png", options.PngPath,
              std::to_string(options.Width) + " x " + std::to_string(options.Height) + ", " + style,
              {{"width", options.Width}, {"height", options.Height}, {"style", style}, {"faces", quads.size()}}});
    }
    if (options.Json) {
        const std::string document =
            SummaryJson(options, facts, outputs).dump(2, ' ', false, TJson::error_handler_t::replace) + "\n";
        if (!WriteOutput(options.JsonPath, document, out, error)) {
            return Fail(err, kExitOutput, "cannot write " + ShownPath(options.JsonPath) + ": " + error);
        }
    }
    // Told last, so that a run that fails says only why; under --strict the
    // one line of findings says it.
    const std::string findings = options.Strict ? StrictFindings(options, facts) : "";
    if (!findings.empty()) return Fail(err, kExitStrict, "--strict: " + findings);
    if (facts.SettingsStatus != TProfileFileStatus::Read) {
        std::fprintf(err, "gridhost: %s: the module runs on its defaults\n",
                     NotReadText(options.SettingsPath, facts.SettingsStatus).c_str());
    }
    return kExitDone;
}

}  // namespace

int RunGridHost(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    try {
        return Run(args, out, err);
    } catch (const std::exception& e) {
        return Fail(err, kExitInternal, std::string("internal error: ") + e.what());
    }
}
