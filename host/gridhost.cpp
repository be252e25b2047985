#include "gridhost.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include "files.h"
#include "mesh.h"
#include "module.h"
#include "options.h"
#include "plot.h"
#include "record.h"
#include "text.h"
#include "version.h"

namespace {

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

std::string SettingsLine(const std::string& path) {
    if (path.empty()) return "(an empty path: the module runs on its defaults)";
    std::error_code ec;
    const std::filesystem::path fsPath = PathFromUtf8(path);
    if (std::filesystem::is_regular_file(fsPath, ec)) return path + " (found)";
    if (std::filesystem::exists(fsPath, ec)) return path + " (not a file: the module runs on its defaults)";
    return path + " (not found: the module runs on its defaults)";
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

    THostModule module;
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
    std::fprintf(out, "module    %s\n", options.ModulePath.c_str());
    std::fprintf(out, "name      %s\n", name.c_str());
    std::fputs(ModuleVersionLine(options.ModulePath).c_str(), out);
    std::fprintf(out, "settings  %s\n", SettingsLine(options.SettingsPath).c_str());
    std::fprintf(out, "host grid %d x %d set before the call, %d rows allocated; record intact after two runs\n",
                 options.Rows, options.Cols, AllocatedRows(options.Rows));
    std::fprintf(out, "Kind      %u%s\n", static_cast<unsigned>(surface.Kind),
                 surface.Kind == 2 ? "" : " (the host expects 2)");
    std::fprintf(out, "grid      %d rows x %d columns, %zu points\n", surface.Rows, surface.Cols,
                 surface.Points.size());
    std::fprintf(out, "faces     %zu with area, of %zu quads\n", faces, quadCount);
    std::fprintf(out, "bounds    %s\n", BoundsLine(NonOriginBounds(surface)).c_str());
    std::fflush(out);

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
        std::fprintf(out, "obj       %s: %zu vertices, %zu faces\n", options.ObjPath.c_str(), surface.Points.size(),
                     quads.size());
    }
    if (!options.PointsPath.empty()) {
        if (!WriteWholeFile(options.PointsPath, PointsText(surface), error)) {
            return Fail(err, kExitOutput, "cannot write " + options.PointsPath + ": " + error);
        }
        std::fprintf(out, "points    %s: %zu points\n", options.PointsPath.c_str(), surface.Points.size());
    }
    if (!options.PngPath.empty()) {
        const std::string base = PathToUtf8(PathFromUtf8(options.SettingsPath).filename());
        const std::string title = name + (base.empty() ? "" : "  -  " + base);
        if (!RenderPng(surface, quads, options, title, options.PngPath, error)) return Fail(err, kExitOutput, error);
        std::fprintf(out, "png       %s: %d x %d, %s\n", options.PngPath.c_str(), options.Width, options.Height,
                     options.Style == TPlotStyle::Mesh ? "mesh" : "shaded");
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
