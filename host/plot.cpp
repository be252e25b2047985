#include "plot.h"

#include <cmath>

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

const char* const kShaded = R"(set palette defined (0 "#e6862e", 1 "#3f8fd2", 2 "#5cb85c")
set cbrange [0:2]
set pm3d depthorder border lc rgb "#202020" lw 0.6
set pm3d lighting primary 0.55 specular 0.15
splot ARG1 using 1:2:3:4 with pm3d
)";

const char* const kMesh = R"(set hidden3d front
splot ARG1 using 1:2:3 with lines lc rgb "#1f4e79" lw 0.8
)";

// With nothing to draw, gnuplot would stop at an empty data file: the picture
// says so instead, over empty axes.
const char* const kEmpty = R"(set label 1 "no faces with area" at screen 0.5, 0.5 center
splot 1/0
)";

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

std::string DataText(const TSurface& surface, const std::vector<TQuad>& quads) {
    // Each quad is a surface of its own, two scans of two points separated by a
    // blank line, and the quads by two blank lines: gnuplot then draws exactly
    // these quads and no strip between one quad and the next.
    std::string out;
    for (const TQuad& q : quads) {
        const std::array<const TGridPoint*, 4> c = QuadCorners(surface, q);
        const std::string colour = std::to_string(FacingAxis(*c[0], *c[1], *c[2], *c[3]));
        // Corners 0, 1 make the first scan, 3, 2 the second.
        const TGridPoint* scans[2][2] = {{c[0], c[1]}, {c[3], c[2]}};
        for (const auto& scan : scans) {
            for (const TGridPoint* p : scan) {
                AppendPoint(out, *p);
                out += ' ' + colour + '\n';
            }
            out += '\n';
        }
        out += '\n';
    }
    return out;
}

}  // namespace

int FacingAxis(const TGridPoint& a, const TGridPoint& b, const TGridPoint& c, const TGridPoint& d) {
    // The cross product of the diagonals is normal to a flat quad and a fair
    // average normal of a bent one.
    const TGridPoint cross = CrossOfDifferences(a, c, b, d);
    const double n[3] = {std::fabs(cross.x), std::fabs(cross.y), std::fabs(cross.z)};
    if (n[2] >= n[0] && n[2] >= n[1]) return 2;
    return n[1] >= n[0] ? 1 : 0;
}

std::string PlotScript(const TSurface& surface, const std::vector<TQuad>& quads, const THostOptions& options) {
    std::string script = kScriptHead;
    script += quads.empty() ? kEmpty : options.Style == TPlotStyle::Mesh ? kMesh : kShaded;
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

bool RenderPng(const TSurface& surface, const std::vector<TQuad>& quads, const THostOptions& options,
               const std::string& title, const std::string& pngPath, std::string& error) {
    TTempFolder temp;
    if (!MakeTempFolder(temp, "gridhost-", error)) return false;
    const std::string dataPath = PathToUtf8(temp.Path / "surface.dat");
    const std::string scriptPath = PathToUtf8(temp.Path / "plot.gp");
    const std::string picturePath = PathToUtf8(temp.Path / "picture.png");
    const std::string logPath = PathToUtf8(temp.Path / "gnuplot.log");

    const std::string script = PlotScript(surface, quads, options);
    if (!WriteWholeFile(dataPath, DataText(surface, quads), error) ||
        !WriteWholeFile(scriptPath, script, error)) {
        error = "cannot write gnuplot's input in " + PathToUtf8(temp.Path) + ": " + error;
        return false;
    }
    int exitCode = 0;
    if (!RunProgram({options.Gnuplot, "-c", scriptPath, dataPath, picturePath, title}, logPath, "", exitCode,
                    error)) {
        error += std::string(" (gnuplot draws the picture; ") + kGnuplotAdvice + ")";
        return false;
    }
    std::string log;
    ReadWholeFile(logPath, log);
    std::string picture;
    if (exitCode != 0 || !ReadWholeFile(picturePath, picture) || picture.empty()) {
        const std::string reason = LastLine(log);
        error = options.Gnuplot + " failed (exit status " + std::to_string(exitCode) + ")" +
                (reason.empty() ? "" : ": " + reason);
        return false;
    }
    if (!WriteWholeFile(pngPath, picture, error)) {
        error = "cannot write " + pngPath + ": " + error;
        return false;
    }
    return true;
}
