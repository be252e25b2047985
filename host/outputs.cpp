/*
 * Turns a run's facts into each output's bytes and writes them out. OutputMaker maps each output
 * id to a maker. Every maker reports its step to `progress`, sets `bytes` and, except MakeJson,
 * fills Detail and Counts of `done`. MakeJson is the only maker that reads `earlier`, the outputs
 * already written, to put them into its document. OutputClash checks the requested paths against
 * the inputs and against each other, and WriteOutput writes either a whole file or to the given
 * stream for "-".
 */
#include "outputs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "files.h"
#include "gltf.h"
#include "mesh.h"
#include "plot.h"
#include "text.h"
#include "utf.h"

namespace {

using TJson = nlohmann::ordered_json;

bool IsStandardOutput(const std::string& path) { return path == kStandardOutput; }

std::string Count(std::size_t n, const char* one, const char* many) {
    return CountText(static_cast<int64_t>(n), one, many);
}

// The OBJ gets every point of the surface as a vertex, but only the quads in Drawn as faces.
bool MakeObj(const TRunFacts& facts, const THostOptions& options, const std::vector<TOutputDone>&, TProgress& progress,
             std::string& bytes, TOutputDone& done, std::string&) {
    const TSurface& surface = facts.Surface;
    ProgressStep(progress, "writing " + Count(surface.Points.size(), "vertex", "vertices") + " and " +
                  Count(facts.Drawn.size(), "face", "faces"));
    bytes = ObjText(surface, facts.Drawn, ObjComment(facts.Name, options.SettingsPath, surface, options.KeepZeroArea));
    done.Detail = Count(surface.Points.size(), "vertex", "vertices") + ", " + Count(facts.Drawn.size(), "face", "faces");
    done.Counts = {{"vertices", surface.Points.size()}, {"faces", facts.Drawn.size()}};
    return true;
}

bool MakePoints(const TRunFacts& facts, const THostOptions&, const std::vector<TOutputDone>&, TProgress& progress,
                std::string& bytes, TOutputDone& done, std::string&) {
    // Counts every point of the surface, drawn or not.
    const std::size_t points = facts.Surface.Points.size();
    ProgressStep(progress, "writing " + Count(points, "point", "points"));
    bytes = PointsText(facts.Surface);
    done.Detail = Count(points, "point", "points");
    done.Counts = {{"points", points}};
    return true;
}

// The shape kind of each column, from the explanation's layout: the loaded
// module's, when it follows gridhost's copy of the rules. Otherwise the
// layout says nothing of the module's grid, and every quad takes the
// filler's colour.
TColumnKinds ColumnKinds(const TRunFacts& facts) {
    // When the loaded module's grid differs from gridhost's copy of the rules, every column gets
    // kind -1. A negative column count is clamped to 0, which gives an empty list.
    if (facts.Rules.FirstDifference != TRulesPart::None) {
        return TColumnKinds(static_cast<std::size_t>(std::max(facts.Surface.Cols, 0)), int8_t{-1});
    }
    return ColumnKinds(facts.Explanation.Layout, facts.Surface.Cols);
}

bool MakeGltf(const TRunFacts& facts, const THostOptions&, const std::vector<TOutputDone>&, TProgress& progress,
              std::string& bytes, TOutputDone& done, std::string&) {
    // Each drawn quad becomes two triangles: 10 quads give 20 triangles.
    const std::size_t triangles = 2 * facts.Drawn.size();
    ProgressStep(progress, "writing " + Count(triangles, "triangle", "triangles"));
    bytes = SurfaceGlb(facts.Surface, facts.Drawn, ColumnKinds(facts));
    done.Detail = Count(triangles, "triangle", "triangles");
    done.Counts = {{"triangles", triangles}};
    return true;
}

bool MakePng(const TRunFacts& facts, const THostOptions& options, const std::vector<TOutputDone>&, TProgress& progress,
             std::string& bytes, TOutputDone& done, std::string& error) {
    // Only the settings file's name goes into the title: "/a/b/run.ini" gives "Name  -  run.ini".
    // With no file name the title is the module's name alone.
    const std::string base = PathToUtf8(PathFromUtf8(options.SettingsPath).filename());
    const std::string title = facts.Name + (base.empty() ? "" : "  -  " + EscapedText(base));
    // On failure DrawPng's error is passed through, and `done` is left as it was.
    if (!DrawPng(facts.Surface, facts.Drawn, ColumnKinds(facts), options, title, progress, bytes, error)) return false;
    const char* style = options.Style == TPlotStyle::Mesh ? "mesh" : "shaded";
    done.Detail = std::to_string(options.Width) + " x " + std::to_string(options.Height) + ", " + style;
    done.Counts = {{"width", options.Width}, {"height", options.Height}, {"style", style}, {"faces", facts.Drawn.size()}};
    return true;
}

bool MakeJson(const TRunFacts& facts, const THostOptions& options, const std::vector<TOutputDone>& earlier,
              TProgress& progress, std::string& bytes, TOutputDone&, std::string&) {
    ProgressStep(progress, "writing the document");
    // Indent 2, non-ASCII kept as it is, and invalid UTF-8 replaced rather than thrown. This maker
    // sets neither Detail nor Counts.
    bytes = SummaryJson(options, facts, earlier).dump(2, ' ', false, TJson::error_handler_t::replace) + "\n";
    return true;
}

}  // namespace

TOutputMaker OutputMaker(TOutputId id) {
    switch (id) {
        case TOutputId::Obj: return MakeObj;
        case TOutputId::Points: return MakePoints;
        case TOutputId::Gltf: return MakeGltf;
        case TOutputId::Png: return MakePng;
        case TOutputId::Json: return MakeJson;
    }
    // Reached only for a value outside the enumerators.
    return nullptr;
}

const TOutputRequest* DocumentOutput(const THostOptions& options) {
    for (const TOutputRequest& request : options.Outputs) {
        // The first request whose row is a document.
        if (request.Row->Document) return &request;
    }
    return nullptr;
}

std::string OutputClash(const THostOptions& options) {
    const std::vector<TOutputRequest>& outputs = options.Outputs;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const std::string& path = outputs[i].Path;
        const std::string named = std::string(outputs[i].Row->Option) + " " + path;
        // Standard output skips the input checks. An empty settings path is not compared.
        if (!IsStandardOutput(path)) {
            if (SameFile(path, options.ModulePath)) return named + " is the module " + options.ModulePath;
            if (!options.SettingsPath.empty() && SameFile(path, options.SettingsPath)) {
                return named + " is the settings file " + options.SettingsPath;
            }
        }
        // Each pair is compared once (j > i), and the first clash found is the one reported.
        for (std::size_t j = i + 1; j < outputs.size(); ++j) {
            const std::string& other = outputs[j].Path;
            // A file and "-" never clash here; two "-" always do.
            if (IsStandardOutput(path) != IsStandardOutput(other)) continue;
            if (IsStandardOutput(path) || SameFile(path, other)) {
                return named + " and " + outputs[j].Row->Option + " " + other + " name the same " +
                       (IsStandardOutput(path) ? "standard output" : "file");
            }
        }
    }
    return "";
}

bool WriteOutput(const std::string& path, const std::string& bytes, std::FILE* out, std::string& error) {
    if (!IsStandardOutput(path)) return WriteWholeFile(path, bytes, error);
    // errno is cleared so a stale value is not reported. fwrite need not set it, hence the
    // fallback text. The flush makes a failure surface now, not at exit.
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fflush(out) != 0) {
        error = errno != 0 ? std::strerror(errno) : "the stream is in error";
        return false;
    }
    return true;
}
