#include "plot.h"

#include <cmath>

#include "scene.h"

#include "files.h"
#include "mesh.h"
#include "text.h"

namespace {

// gnuplot -c SCRIPT DATA OUTPUT TITLE: the three strings arrive as ARG1 to
// ARG3, so no file name or title is ever parsed as gnuplot code. The rest of
// the script is fixed text and numbers the host formatted itself.
const char* const kScriptHead = R"(# Written by gridhost for one picture.
if (strstrt(GPVAL_TERMINALS, "pngcairo") > 0) {
    set terminal pngcairo size WIDTH,HEIGHT font "sans,10" noenhanced
} else {
    set terminal png size WIDTH,HEIGHT noenhanced
}
set output ARG2
set title ARG3 noenhanced
set view ROTX,ROTZ,SCALE,1
set xrange [XMIN:XMAX]
set yrange [YMIN:YMAX]
set zrange [ZMIN:ZMAX]
set view equal xyz
set xyplane relative 0
set xlabel "x"
set ylabel "y"
set zlabel "z"
set xtics 0.25 font ",8"
set ytics 0.25 font ",8"
set ztics 0.25 font ",8"
unset key
unset colorbox
)";

// Every quad is a polygon of its block, filled with the block's colour and
// lit, all drawn in one pass so that gnuplot sorts them by depth together.
// Borders are drawn where the quads are large enough to show them: at 64
// pixels a quad or fewer (8 x 8) they would cover the faces.
const char* const kShaded = R"(set style fill solid 1.0
set pm3d depthorder BORDER
set pm3d lighting primary 0.55 specular 0.15
)";
const char* const kShadedBorder = R"(border lc rgb "#202020" lw 0.6)";
constexpr double kBorderPixelsPerQuad = 64;

// A hidden-line mesh: the polygons filled with the background, which hides
// what lies behind them, and their borders drawn.
const char* const kMesh = R"(set style fill solid 1.0
set pm3d depthorder border lc rgb "#1f4e79" lw 0.8
)";

// With nothing to draw, gnuplot would stop at an empty data file: the picture
// says so instead, over empty axes.
const char* const kEmpty = R"(set label 1 "no faces with area" at screen 0.5, 0.5 center
splot 1/0
)";

// gnuplot 5.4 drew 196,560 polygons of a 4096 x 257 grid in 2.5 s on an
// ordinary machine, about 80,000 a second: beyond that many, its step is
// announced at once rather than after a second.
constexpr std::size_t kQuadsGnuplotDrawsInASecond = 80000;

#if defined(_WIN32)
const char* const kGnuplotAdvice =
    "install gnuplot for Windows and add its bin folder to PATH, or name gnuplot.exe with --gnuplot";
#else
const char* const kGnuplotAdvice = "install it, e.g. Debian's gnuplot-nox, or name it with --gnuplot";
#endif

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// The last line of gnuplot's messages that says something, for a one-line error.
std::string LastLine(const std::string& text) {
    std::string last;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        std::size_t first = line.find_first_not_of(" ^");
        if (first != std::string::npos) last = line.substr(first);
        start = end + 1;
    }
    return last;
}

}  // namespace

std::string PlotData(const TSurface& surface, const std::vector<TQuad>& quads, const TColumnKinds& kinds,
                     std::vector<const char*>& colours) {
    // A quad's class: its kind's index, or kShapeKinds for the filler.
    const auto quadClass = [&kinds](const TQuad& q) {
        const std::size_t col = static_cast<std::size_t>(q.Col);
        const int8_t kind = col + 1 < kinds.size() ? kinds[col] : int8_t{-1};
        return kind >= 0 && kinds[col + 1] == kind ? static_cast<int32_t>(kind) : kShapeKinds;
    };
    std::string out;
    colours.clear();
    for (int32_t block = 0; block <= kShapeKinds; ++block) {
        const std::size_t start = out.size();
        for (const TQuad& q : quads) {
            if (quadClass(q) != block) continue;
            for (const TGridPoint* p : QuadCorners(surface, q)) {
                AppendPoint(out, *p);
                out += '\n';
            }
            out += '\n';
        }
        if (out.size() == start) continue;
        out += '\n';
        colours.push_back(block < kShapeKinds ? kShapeKindTable[block].Colour : kFillerColour);
    }
    return out;
}

std::string PlotScript(const TSurface& surface, const std::vector<TQuad>& quads,
                       const std::vector<const char*>& colours, const THostOptions& options) {
    std::string script = kScriptHead;
    const bool mesh = options.Style == TPlotStyle::Mesh;
    if (quads.empty()) {
        script += kEmpty;
    } else {
        script += mesh ? kMesh : kShaded;
        const double pixels = static_cast<double>(options.Width) * options.Height;
        const bool border = static_cast<double>(quads.size()) * kBorderPixelsPerQuad <= pixels;
        ReplaceAll(script, "BORDER", border ? kShadedBorder : "noborder");
        std::string plot = "splot";
        for (std::size_t block = 0; block < colours.size(); ++block) {
            plot += std::string(block == 0 ? " " : ", ") + "ARG1 index " + std::to_string(block) +
                    " with polygons fc rgb \"" + (mesh ? "white" : colours[block]) + "\"";
        }
        script += plot + "\n";
    }
    ReplaceAll(script, "WIDTH", std::to_string(options.Width));
    ReplaceAll(script, "HEIGHT", std::to_string(options.Height));
    // The axes hug the drawn quads, a sixteenth of a unit around them, so that
    // the picture is filled with the scene rather than with empty axes, and
    // the view is zoomed in on them. With nothing to draw the picture shows
    // the layout's whole box, -1 to 1 on each axis, at the plain scale, so
    // that the box and its ticks fit.
    double low[3] = {-1, -1, -1};
    double high[3] = {1, 1, 1};
    ReplaceAll(script, "SCALE", quads.empty() ? "1" : "1.9");
    const double margin = quads.empty() ? 0 : 0.0625;
    bool first = true;
    for (const TQuad& q : quads) {
        for (const TGridPoint* p : QuadCorners(surface, q)) {
            const double coords[3] = {p->x, p->y, p->z};
            for (int k = 0; k < 3; ++k) {
                if (!std::isfinite(coords[k])) continue;
                low[k] = first || coords[k] < low[k] ? coords[k] : low[k];
                high[k] = first || coords[k] > high[k] ? coords[k] : high[k];
            }
            first = false;
        }
    }
    const char* const names[3][2] = {{"XMIN", "XMAX"}, {"YMIN", "YMAX"}, {"ZMIN", "ZMAX"}};
    for (int k = 0; k < 3; ++k) {
        ReplaceAll(script, names[k][0], FormatDouble(low[k] - margin));
        ReplaceAll(script, names[k][1], FormatDouble(high[k] + margin));
    }
    ReplaceAll(script, "ROTX", FormatDouble(options.ViewRotX));
    ReplaceAll(script, "ROTZ", FormatDouble(options.ViewRotZ));
    return script;
}

bool DrawPng(const TSurface& surface, const std::vector<TQuad>& quads, const TColumnKinds& kinds,
             const THostOptions& options, const std::string& title, TProgress& progress, std::string& picture,
             std::string& error) {
    TTempFolder temp;
    if (!MakeTempFolder(temp, "gridhost-", error)) return false;
    const std::string dataPath = PathToUtf8(temp.Path / "surface.dat");
    const std::string scriptPath = PathToUtf8(temp.Path / "plot.gp");
    const std::string picturePath = PathToUtf8(temp.Path / "picture.png");
    const std::string logPath = PathToUtf8(temp.Path / "gnuplot.log");

    ProgressStep(progress, "writing gnuplot's data");
    std::vector<const char*> colours;
    const std::string data = PlotData(surface, quads, kinds, colours);
    const std::string script = PlotScript(surface, quads, colours, options);
    if (!WriteWholeFile(dataPath, data, error) || !WriteWholeFile(scriptPath, script, error)) {
        error = "cannot write gnuplot's input in " + PathToUtf8(temp.Path) + ": " + error;
        return false;
    }
    ProgressStep(progress, "gnuplot is drawing " + CountText(static_cast<int64_t>(quads.size()), "face", "faces"),
                 quads.size() > kQuadsGnuplotDrawsInASecond);
    int exitCode = 0;
    if (!RunProgram({options.Gnuplot, "-c", scriptPath, dataPath, picturePath, title}, logPath, "", exitCode,
                    error)) {
        error += std::string(" (gnuplot draws the picture; ") + kGnuplotAdvice + ")";
        return false;
    }
    std::string log;
    ReadWholeFile(logPath, log);
    if (exitCode != 0 || !ReadWholeFile(picturePath, picture) || picture.empty()) {
        const std::string reason = LastLine(log);
        error = options.Gnuplot + " failed (exit status " + std::to_string(exitCode) + ")" +
                (reason.empty() ? "" : ": " + reason);
        return false;
    }
    return true;
}
