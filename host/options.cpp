#include "options.h"

#include <string_view>

#include "records.h"
#include "text.h"

namespace {

// Splits "--name=value" into its two halves; a plain "--name" gives no value.
void SplitOption(std::string_view arg, std::string_view& name, std::string_view& value, bool& hasValue) {
    const std::size_t eq = arg.find('=');
    hasValue = eq != std::string_view::npos;
    name = hasValue ? arg.substr(0, eq) : arg;
    value = hasValue ? arg.substr(eq + 1) : std::string_view();
}

bool ParseSize(std::string_view text, int32_t& width, int32_t& height) {
    const std::size_t x = text.find('x');
    if (x == std::string_view::npos) return false;
    int64_t w = 0;
    int64_t h = 0;
    if (!ParseInt(text.substr(0, x), 64, 8000, w) || !ParseInt(text.substr(x + 1), 64, 8000, h)) return false;
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    return true;
}

bool ParseView(std::string_view text, double& rotX, double& rotZ) {
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) return false;
    double x = 0;
    double z = 0;
    if (!ParseDouble(text.substr(0, comma), x) || !ParseDouble(text.substr(comma + 1), z)) return false;
    // gnuplot's own limits for "set view".
    if (x < 0 || x > 360 || z < 0 || z > 360) return false;
    rotX = x;
    rotZ = z;
    return true;
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& args, THostOptions& options, std::string& error) {
    options = THostOptions{};
    std::vector<std::string> paths;
    bool optionsEnded = false;  // by "--": what follows is a path, whatever it looks like
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool looksLikeOption = arg.size() >= 2 && arg[0] == '-';
        if (!optionsEnded && looksLikeOption && !paths.empty()) {
            error = "option " + arg + " comes after MODULE: options go before MODULE and SETTINGS";
            return false;
        }
        if (optionsEnded || !looksLikeOption) {
            paths.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string_view name;
        std::string_view inlineValue;
        bool hasInline = false;
        SplitOption(arg, name, inlineValue, hasInline);

        const auto flag = [&]() {
            if (hasInline) error = "option " + std::string(name) + " takes no value";
            return !hasInline;
        };
        // The option's value: after "=" or in the next argument.
        std::string value;
        const auto takeValue = [&]() {
            if (hasInline) {
                value = std::string(inlineValue);
                return true;
            }
            if (i + 1 >= args.size()) {
                error = "option " + std::string(name) + " needs a value";
                return false;
            }
            value = args[++i];
            return true;
        };
        const auto bad = [&](const char* what) {
            error = "option " + std::string(name) + ": '" + value + "' is not " + what;
            return false;
        };

        if (name == "--help" || name == "-h") {
            if (!flag()) return false;
            options.Help = true;
        } else if (name == "--version") {
            if (!flag()) return false;
            options.Version = true;
        } else if (name == "--rows" || name == "--cols") {
            if (!takeValue()) return false;
            int64_t count = 0;
            const bool rows = name == "--rows";
            if (rows && !ParseInt(value, 0, kMaxEmulatedRows, count)) return bad("a row count from 0 to 4096");
            if (!rows && !ParseInt(value, 0, kGridRowSlots, count)) return bad("a column count from 0 to 257");
            (rows ? options.Rows : options.Cols) = static_cast<int32_t>(count);
        } else if (name == "--obj" || name == "--png" || name == "--points") {
            if (!takeValue()) return false;
            if (value.empty()) return bad("a file name");
            (name == "--obj" ? options.ObjPath : name == "--png" ? options.PngPath : options.PointsPath) = value;
        } else if (name == "--keep-zero-area") {
            if (!flag()) return false;
            options.KeepZeroArea = true;
        } else if (name == "--explain") {
            if (!flag()) return false;
            options.Explain = true;
        } else if (name == "--json") {
            if (!flag()) return false;
            options.Json = true;
        } else if (name == "--style") {
            if (!takeValue()) return false;
            if (value == "shaded") {
                options.Style = TPlotStyle::Shaded;
            } else if (value == "mesh") {
                options.Style = TPlotStyle::Mesh;
            } else {
                return bad("shaded or mesh");
            }
        } else if (name == "--size") {
            if (!takeValue()) return false;
            if (!ParseSize(value, options.Width, options.Height)) return bad("WIDTHxHEIGHT, each 64 to 8000 pixels");
        } else if (name == "--view") {
            if (!takeValue()) return false;
            if (!ParseView(value, options.ViewRotX, options.ViewRotZ)) return bad("two angles ROTX,ROTZ from 0 to 360");
        } else if (name == "--gnuplot") {
            if (!takeValue()) return false;
            if (value.empty()) return bad("a program");
            options.Gnuplot = value;
        } else {
            error = "unknown option " + std::string(name);
            return false;
        }
    }
    if (options.Help || options.Version) return true;
    if (paths.size() != 2) {
        error = paths.size() < 2 ? "expected MODULE and SETTINGS after the options"
                                 : "unexpected argument '" + paths[2] + "' after MODULE and SETTINGS";
        return false;
    }
    options.ModulePath = paths[0];
    options.SettingsPath = paths[1];
    if (options.ModulePath.empty()) {
        error = "MODULE is an empty path";
        return false;
    }
    return true;
}

std::string HelpText() {
    return R"(usage: gridhost [options] MODULE SETTINGS

Loads the plug-in module MODULE (a .so or .dll) by its path, calls its two
entry points as a host would, with the settings file SETTINGS, and checks that
the run wrote nothing of the grid record outside Kind, RowCount, ColCount and
the rows x columns points it declared. It runs the module twice, on records
whose other bytes hold two different fill values, and the two results must
agree. Then it prints a summary and writes the outputs asked for. A settings
file that does not exist is passed on all the same (as an absolute path): the
module then runs on its defaults.

options (before MODULE and SETTINGS):
  --rows N            RowCount the host sets before the call (0..4096; default 9);
                      the record has room for N or 9 rows, whichever is more
  --cols N            ColCount the host sets before the call (0..257; default 129)
  --obj FILE          write the surface as a Wavefront OBJ file
  --keep-zero-area    keep the quads without area in the OBJ file and picture
  --png FILE          draw the surface into a PNG picture with gnuplot
  --style shaded|mesh shaded faces (default) or a hidden-line mesh
  --size WxH          picture size in pixels (default 800x600)
  --view ROTX,ROTZ    gnuplot's view angles in degrees (default 55,25)
  --gnuplot PROGRAM   the gnuplot to run (default: gnuplot, found on PATH)
  --points FILE       write every point as "row column x y z", one per line
  --explain           say why each setting has its value (the line it came
                      from, or why the default applies), warn about lines that
                      are ignored or misread, and show where each shape went
  --json              print the summary and the explanation as one JSON
                      document instead of the text
  --version           print gridhost's version
  -h, --help          print this text

A quad (four neighbouring points) has no area when every triangle made of three
of its corners has a cross product of exactly (0, 0, 0) in double arithmetic.

exit status: 0 done; 1 internal error; 2 bad command line; 3 module not
loadable or lacking an entry point; 4 the module broke the record; 5 an output
could not be written.
)";
}
