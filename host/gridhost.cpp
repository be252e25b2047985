#include "gridhost.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include "explain.h"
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

enum TExit : int {
    kExitDone = 0,
    kExitInternal = 1,
    kExitUsage = 2,
    kExitModule = 3,
    kExitBrokenRecord = 4,
    kExitOutput = 5,
};

int Fail(std::FILE* err, int status, const std::string& message) {
    std::fprintf(err, "gridhost: %s\n", message.c_str());
    return status;
}

// The settings path as the module gets it: absolute, since Windows' profile
// functions look for a bare name in the Windows folder rather than the current
// one. An empty path stays empty.
std::string AbsoluteSettingsPath(const std::string& path) {
    if (path.empty()) return path;
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(PathFromUtf8(path), ec);
    return ec ? path : PathToUtf8(full);
}

// How the module finds the settings file, found out by the module's own file
// code: read, or why every setting takes its default. An explanation has
// opened the file already, and its status is taken rather than opening it
// again.
std::string SettingsLine(const std::string& path, const std::u16string& path16, const TExplanation* explanation) {
    if (path.empty()) return "(an empty path: the module runs on its defaults)";
    TProfileFile file;
    const TProfileFileStatus status =
        explanation != nullptr ? explanation->Status : ProfileFileOpen(path16.c_str(), file);
    if (explanation == nullptr) ProfileFileClose(file);
    const std::string text = ProfileFileStatusText(status);
    if (status == TProfileFileStatus::Read) return path + " (" + text + ")";
    return path + " (" + text + ": the module runs on its defaults)";
}

std::string BoundsLine(const TBounds& bounds) {
    if (bounds.Count == 0) return "none: every point is the origin";
    std::string line;
    const char axes[3] = {'x', 'y', 'z'};
    for (int k = 0; k < 3; ++k) {
        line += std::string(k == 0 ? "" : "   ") + axes[k] + ' ' + FormatDouble(bounds.Min[k]) + " .. " +
                FormatDouble(bounds.Max[k]);
    }
    return line + "   (" + std::to_string(bounds.Count) + " points not at the origin)";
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
    std::u16string settings16;
    if (!Utf8ToUtf16(AbsoluteSettingsPath(options.SettingsPath), settings16)) {
        return Fail(err, kExitUsage, "the settings path is not valid UTF-8");
    }

    TLoadedModule module;
    if (!OpenModule(options.ModulePath, module, error)) return Fail(err, kExitModule, error);
    const std::string name = DisplayName(module);
    TSurface surface;
    const bool intact = RunChecked(module.Exec, settings16, options.Rows, options.Cols, surface, error);
    CloseModule(module);
    if (!intact) {
        return Fail(err, kExitBrokenRecord, "module " + options.ModulePath + " broke the host's record: " + error);
    }

    const std::size_t quadCount =
        surface.Rows > 1 && surface.Cols > 1
            ? static_cast<std::size_t>(surface.Rows - 1) * static_cast<std::size_t>(surface.Cols - 1)
            : 0;
    const std::size_t faces = FacesWithArea(surface);
    const TBounds bounds = NonOriginBounds(surface);
    const bool explain = options.Explain || options.Json;
    const TExplanation explanation =
        explain ? Explain(options.SettingsPath, settings16, options.Rows, options.Cols) : TExplanation{};
    // With --json nothing is printed until the document is whole.
    TJson doc;
    if (options.Json) {
        doc = {{"module", options.ModulePath},
               {"name", name},
               {"host_grid", {{"rows", options.Rows}, {"cols", options.Cols}, {"allocated_rows", AllocatedRows(options.Rows)}}},
               {"kind", surface.Kind},
               {"grid", {{"rows", surface.Rows}, {"cols", surface.Cols}, {"points", surface.Points.size()}}},
               {"faces", {{"with_area", faces}, {"quads", quadCount}}}};
        const std::string version = ModuleFileVersion(options.ModulePath);
        doc["module_version"] = version.empty() ? TJson(nullptr) : TJson(version);
        doc["bounds"] = bounds.Count == 0 ? TJson(nullptr)
                                          : TJson{{"min", bounds.Min}, {"max", bounds.Max}, {"points", bounds.Count}};
        doc.update(ExplanationJson(explanation));
        doc["outputs"] = TJson::object();
    } else {
        std::fprintf(out, "module    %s\n", options.ModulePath.c_str());
        std::fprintf(out, "name      %s\n", name.c_str());
        std::fputs(ModuleVersionLine(options.ModulePath).c_str(), out);
        std::fprintf(out, "settings  %s\n",
                     SettingsLine(options.SettingsPath, settings16, explain ? &explanation : nullptr).c_str());
        std::fprintf(out, "host grid %d x %d set before the call, %d rows allocated; record intact after two runs\n",
                     options.Rows, options.Cols, AllocatedRows(options.Rows));
        std::fprintf(out, "Kind      %u%s\n", static_cast<unsigned>(surface.Kind),
                     surface.Kind == 2 ? "" : " (the host expects 2)");
        std::fprintf(out, "grid      %d rows x %d columns, %zu points\n", surface.Rows, surface.Cols,
                     surface.Points.size());
        std::fprintf(out, "faces     %zu with area, of %zu quads\n", faces, quadCount);
        std::fprintf(out, "bounds    %s\n", BoundsLine(bounds).c_str());
        if (options.Explain) std::fputs(ExplanationText(explanation).c_str(), out);
        std::fflush(out);
    }
    // One line of the text summary, or one member of the document's outputs.
    const auto wrote = [&](const char* what, const std::string& path, const std::string& detail) {
        if (options.Json) {
            doc["outputs"][what] = path;
        } else {
            std::fprintf(out, "%-9s %s: %s\n", what, path.c_str(), detail.c_str());
        }
    };

    const std::vector<TQuad> quads = SurfaceQuads(surface, options.KeepZeroArea);
    if (!options.ObjPath.empty()) {
        const std::vector<std::string> comment = {
            "surface of " + name + " from gridhost",
            "settings " + options.SettingsPath,
            std::to_string(surface.Rows) + " rows x " + std::to_string(surface.Cols) +
                " columns; vertex r * columns + c + 1 is point (r, c)",
            options.KeepZeroArea ? "every quad, those without area included" : "quads without area left out",
        };
        if (!WriteWholeFile(options.ObjPath, ObjText(surface, quads, comment), error)) {
            return Fail(err, kExitOutput, "cannot write " + options.ObjPath + ": " + error);
        }
        wrote("obj", options.ObjPath,
              std::to_string(surface.Points.size()) + " vertices, " + std::to_string(quads.size()) + " faces");
    }
    if (!options.PointsPath.empty()) {
        if (!WriteWholeFile(options.PointsPath, PointsText(surface), error)) {
            return Fail(err, kExitOutput, "cannot write " + options.PointsPath + ": " + error);
        }
        wrote("points", options.PointsPath, std::to_string(surface.Points.size()) + " points");
    }
    if (!options.PngPath.empty()) {
        const std::string base = PathToUtf8(PathFromUtf8(options.SettingsPath).filename());
        const std::string title = name + (base.empty() ? "" : "  -  " + base);
        if (!RenderPng(surface, quads, options, title, options.PngPath, error)) return Fail(err, kExitOutput, error);
        wrote("png", options.PngPath,
              std::to_string(options.Width) + " x " + std::to_string(options.Height) + ", " +
                  (options.Style == TPlotStyle::Mesh ? "mesh" : "shaded"));
    }
    if (options.Json) {
        std::fputs(doc.dump(2, ' ', false, TJson::error_handler_t::replace).c_str(), out);
        std::fputs("\n", out);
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
