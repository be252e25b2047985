#include "plot.h"

#include <algorithm>
#include <cmath>

#include "scene.h"

#include "files.h"
#include "safe_write.h"
#include "process.h"
#include "temp_folder.h"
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
set label 101 "x" at XMID,YMIN,ZMIN center offset 0,-3.5
set label 102 "y" at XMAX,YMID,ZMIN left offset 6,-0.5
set label 103 "z" at XMIN,YMIN,ZMID right offset -7,0
set xtics 0.25 font ",8"
set ytics YSTART,0.25 font ",8"
set ztics ZSTART,0.25 font ",8"
unset key
unset colorbox
)";

// The axis names sit by the middle of their axes, beyond the tick labels:
// gnuplot's own axis labels drift away from the axes in a zoomed view. The
// y and z ticks start a step above their axes' lowest values, whose labels
// would fall on the x axis's at the corners the axes share.
constexpr double kTickStep = 0.25;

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

struct TPolygon {
    TGridPoint Corners[4];
};

TGridPoint Minus(const TGridPoint& a, const TGridPoint& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

double Dot(const TGridPoint& a, const TGridPoint& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// u and v point the same way, to within a billionth of a radian: a picture
// cannot show the difference, and the rounding of the interpolation along a
// straight edge stays far below it.
bool SameDirection(const TGridPoint& u, const TGridPoint& v) {
    const TGridPoint zero{0, 0, 0};
    const TGridPoint cross = CrossOfDifferences(zero, u, zero, v);
    const double uu = Dot(u, u);
    const double vv = Dot(v, v);
    return uu > 0 && vv > 0 && Dot(u, v) > 0 && Dot(cross, cross) <= 1e-18 * uu * vv;
}

// The quads of each column that follow one another down the rows, in one
// class, flat together and with straight sides, merged into one polygon
// each; every other quad is a polygon of its own.
template <typename TClassOf>
void MergeStrips(const TSurface& surface, const std::vector<TQuad>& quads, const TClassOf& classOf,
                  std::vector<std::vector<TPolygon>>& blocks) {
    const std::size_t cols = static_cast<std::size_t>(std::max(surface.Cols - 1, 0));
    const std::size_t rows = static_cast<std::size_t>(std::max(surface.Rows - 1, 0));
    // The class of each quad drawn, plus one; 0 for a quad not drawn.
    std::vector<int8_t> drawn(rows * cols, 0);
    for (const TQuad& q : quads) {
        drawn[static_cast<std::size_t>(q.Row) * cols + static_cast<std::size_t>(q.Col)] =
            static_cast<int8_t>(classOf(q) + 1);
    }
    const auto at = [&surface](std::size_t r, std::size_t c) -> const TGridPoint& {
        return PointAt(surface, static_cast<int32_t>(r), static_cast<int32_t>(c));
    };
    // Normal of the quad at row r: the cross product of its diagonals.
    const auto normal = [&](std::size_t r, std::size_t c) {
        return CrossOfDifferences(at(r, c), at(r + 1, c + 1), at(r, c + 1), at(r + 1, c));
    };
    for (std::size_t c = 0; c < cols; ++c) {
        for (std::size_t r = 0; r < rows; ++r) {
            const int8_t kind = drawn[r * cols + c];
            if (kind == 0) continue;
            const TGridPoint left = Minus(at(r + 1, c), at(r, c));
            const TGridPoint right = Minus(at(r + 1, c + 1), at(r, c + 1));
            const TGridPoint n = normal(r, c);
            std::size_t end = r;
            while (end + 1 < rows && drawn[(end + 1) * cols + c] == kind &&
                   SameDirection(left, Minus(at(end + 2, c), at(end + 1, c))) &&
                   SameDirection(right, Minus(at(end + 2, c + 1), at(end + 1, c + 1))) &&
                   SameDirection(n, normal(end + 1, c))) {
                ++end;
            }
            blocks[static_cast<std::size_t>(kind - 1)].push_back(
                {{at(r, c), at(r, c + 1), at(end + 1, c + 1), at(end + 1, c)}});
            r = end;
        }
    }
}

}  // namespace

std::string PlotData(const TSurface& surface, const std::vector<TQuad>& quads, const TColumnKinds& kinds,
                     bool merge, std::vector<const char*>& colours) {
    const auto quadClass = [&kinds](const TQuad& q) { return QuadClass(kinds, q); };
    std::vector<std::vector<TPolygon>> blocks(kColourClasses);
    if (merge) {
        MergeStrips(surface, quads, quadClass, blocks);
    } else {
        for (const TQuad& q : quads) {
            const std::array<const TGridPoint*, 4> c = QuadCorners(surface, q);
            blocks[static_cast<std::size_t>(quadClass(q))].push_back({{*c[0], *c[1], *c[2], *c[3]}});
        }
    }
    std::string out;
    colours.clear();
    for (std::size_t block = 0; block < blocks.size(); ++block) {
        if (blocks[block].empty()) continue;
        for (const TPolygon& polygon : blocks[block]) {
            for (const TGridPoint& p : polygon.Corners) {
                AppendPoint(out, p);
                out += '\n';
            }
            out += '\n';
        }
        out += '\n';
        colours.push_back(ClassColour(static_cast<int32_t>(block)));
    }
    return out;
}

bool Bordered(std::size_t quads, const THostOptions& options) {
    const double pixels = static_cast<double>(options.Width) * options.Height;
    return static_cast<double>(quads) * kBorderPixelsPerQuad <= pixels;
}

std::string PlotScript(const TSurface& surface, const std::vector<TQuad>& quads,
                       const std::vector<const char*>& colours, const THostOptions& options) {
    std::string script = kScriptHead;
    const bool mesh = options.Style == TPlotStyle::Mesh;
    if (quads.empty()) {
        script += kEmpty;
    } else {
        script += mesh ? kMesh : kShaded;
        ReplaceAll(script, "BORDER", Bordered(quads.size(), options) ? kShadedBorder : "noborder");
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
    const char* const names[3][4] = {
        {"XMIN", "XMAX", "XMID", "XSTART"}, {"YMIN", "YMAX", "YMID", "YSTART"}, {"ZMIN", "ZMAX", "ZMID", "ZSTART"}};
    for (int k = 0; k < 3; ++k) {
        const double from = low[k] - margin;
        const double to = high[k] + margin;
        ReplaceAll(script, names[k][3], FormatDouble((std::floor(from / kTickStep) + 1) * kTickStep));
        ReplaceAll(script, names[k][2], FormatDouble((from + to) / 2));
        ReplaceAll(script, names[k][0], FormatDouble(from));
        ReplaceAll(script, names[k][1], FormatDouble(to));
    }
    ReplaceAll(script, "ROTX", FormatDouble(options.ViewRotX));
    ReplaceAll(script, "ROTZ", FormatDouble(options.ViewRotZ));
    return script;
}

bool DrawPng(const TSurface& surface, const std::vector<TQuad>& quads, const TColumnKinds& kinds,
             const THostOptions& options, const std::string& title, TProgress& progress, std::string& picture,
             std::string& error) {
    TTempFolder temp;
    if (!MakeTempFolder(temp, "gridhost-png-", error)) return false;
    const std::string dataPath = PathToUtf8(temp.Path / "surface.dat");
    const std::string scriptPath = PathToUtf8(temp.Path / "plot.gp");
    const std::string picturePath = PathToUtf8(temp.Path / "picture.png");
    const std::string logPath = PathToUtf8(temp.Path / "gnuplot.log");

    ProgressStep(progress, "writing gnuplot's data");
    std::vector<const char*> colours;
    // Without borders the quads' edges do not show, and a strip of them that
    // is one flat quad is drawn as one: far fewer polygons on a tall grid.
    const std::string data = PlotData(surface, quads, kinds, !Bordered(quads.size(), options), colours);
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
