#include "options.h"

#include <initializer_list>
#include <string_view>

#include "records.h"
#include "text.h"

namespace {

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

// One option of the command line. A flag has no Value; an option with a
// value takes it after "=" or as the next argument, except an optional one,
// which takes it only after "=".
struct TOptionRow {
    const char* Name;   // "--rows"
    const char* Alias;  // "-h", or null
    const char* Value;  // the value's name in the help text, or null for a flag
    bool ValueOptional;
    bool Output;        // names an output: given at most once
    // The help text; its lines are indented under the first.
    std::initializer_list<const char*> Help;
    // Takes the value ("" for a flag or an optional value left out). On a
    // value it cannot take, returns what the value should be.
    const char* (*Apply)(std::string_view value, THostOptions& options);
};

const char* ApplyCount(std::string_view value, int64_t high, int32_t& count, const char* what) {
    int64_t parsed = 0;
    if (!ParseInt(value, 0, high, parsed)) return what;
    count = static_cast<int32_t>(parsed);
    return nullptr;
}

// An output file: a name, or "-" for standard output where `toStdout`.
const char* ApplyOutput(std::string_view value, std::string& path, bool toStdout) {
    if (value.empty()) return "a file name";
    if (!toStdout && value == kStandardOutput) return "a file name (this output cannot go to standard output)";
    path = std::string(value);
    return nullptr;
}

const TOptionRow kOptionTable[] = {
    {"--rows", nullptr, "N", false, false,
     {"RowCount the host sets before the call (0..4096; default 9);",
      "the record has room for N or 9 rows, whichever is more"},
     [](std::string_view v, THostOptions& o) {
         return ApplyCount(v, kMaxEmulatedRows, o.Rows, "a row count from 0 to 4096");
     }},
    {"--cols", nullptr, "N", false, false, {"ColCount the host sets before the call (0..257; default 129)"},
     [](std::string_view v, THostOptions& o) {
         return ApplyCount(v, kGridRowSlots, o.Cols, "a column count from 0 to 257");
     }},
    {"--obj", nullptr, "FILE", false, true, {"write the surface as a Wavefront OBJ file", "(- for standard output)"},
     [](std::string_view v, THostOptions& o) { return ApplyOutput(v, o.ObjPath, true); }},
    {"--keep-zero-area", nullptr, nullptr, false, false, {"keep the quads without area in the OBJ file and picture"},
     [](std::string_view, THostOptions& o) -> const char* {
         o.KeepZeroArea = true;
         return nullptr;
     }},
    {"--png", nullptr, "FILE", false, true, {"draw the surface into a PNG picture with gnuplot"},
     [](std::string_view v, THostOptions& o) { return ApplyOutput(v, o.PngPath, false); }},
    {"--style", nullptr, "shaded|mesh", false, false, {"shaded faces (default) or a hidden-line mesh"},
     [](std::string_view v, THostOptions& o) -> const char* {
         if (v != "shaded" && v != "mesh") return "shaded or mesh";
         o.Style = v == "mesh" ? TPlotStyle::Mesh : TPlotStyle::Shaded;
         return nullptr;
     }},
    {"--size", nullptr, "WxH", false, false, {"picture size in pixels (default 800x600)"},
     [](std::string_view v, THostOptions& o) -> const char* {
         return ParseSize(v, o.Width, o.Height) ? nullptr : "WIDTHxHEIGHT, each 64 to 8000 pixels";
     }},
    {"--view", nullptr, "ROTX,ROTZ", false, false, {"gnuplot's view angles in degrees (default 55,25)"},
     [](std::string_view v, THostOptions& o) -> const char* {
         return ParseView(v, o.ViewRotX, o.ViewRotZ) ? nullptr : "two angles ROTX,ROTZ from 0 to 360";
     }},
    {"--gnuplot", nullptr, "PROGRAM", false, false, {"the gnuplot to run (default: gnuplot, found on PATH)"},
     [](std::string_view v, THostOptions& o) -> const char* {
         if (v.empty()) return "a program";
         o.Gnuplot = std::string(v);
         return nullptr;
     }},
    {"--points", nullptr, "FILE", false, true,
     {"write every point as \"row column x y z\", one per line", "(- for standard output)"},
     [](std::string_view v, THostOptions& o) { return ApplyOutput(v, o.PointsPath, true); }},
    {"--timeout", nullptr, "SECONDS", false, false,
     {"how long the module may take to load, run twice and unload",
      "(default 10); past it, it is ended and gridhost exits with 4"},
     [](std::string_view v, THostOptions& o) -> const char* {
         double seconds = 0;
         if (!ParseDouble(v, seconds) || seconds <= 0 || seconds > 86400) {
             return "a number of seconds, above 0 and at most 86400";
         }
         o.TimeoutSeconds = seconds;
         return nullptr;
     }},
    {"--explain", nullptr, nullptr, false, false,
     {"say why each setting has its value (the line it came",
      "from, or why the default applies), warn about lines that",
      "are ignored or misread, and show where each shape went"},
     [](std::string_view, THostOptions& o) -> const char* {
         o.Explain = true;
         return nullptr;
     }},
    {"--json", nullptr, "FILE", true, true,
     {"print the summary and the explanation as one JSON", "document instead of the text; --json=FILE writes it",
      "to FILE instead of standard output"},
     [](std::string_view v, THostOptions& o) -> const char* {
         o.Json = true;
         o.JsonPath = kStandardOutput;
         return v.empty() ? nullptr : ApplyOutput(v, o.JsonPath, true);
     }},
    {"--strict", nullptr, nullptr, false, false,
     {"fail with exit status 6 when the settings file is not", "read, on any warning, on any key that takes its",
      "default for a reason other than being missing, and on", "any shape asked for that is not placed"},
     [](std::string_view, THostOptions& o) -> const char* {
         o.Strict = true;
         return nullptr;
     }},
    {"--version", nullptr, nullptr, false, false, {"print gridhost's version"},
     [](std::string_view, THostOptions& o) -> const char* {
         o.Version = true;
         return nullptr;
     }},
    {"--help", "-h", nullptr, false, false, {"print this text"},
     [](std::string_view, THostOptions& o) -> const char* {
         o.Help = true;
         return nullptr;
     }},
};

const TOptionRow* FindOption(std::string_view name) {
    for (const TOptionRow& row : kOptionTable) {
        if (name == row.Name || (row.Alias != nullptr && name == row.Alias)) return &row;
    }
    return nullptr;
}

// The option as the help text shows it: "-h, --help", "--rows N", "--json[=FILE]".
std::string OptionLabel(const TOptionRow& row) {
    std::string label = row.Alias != nullptr ? std::string(row.Alias) + ", " + row.Name : row.Name;
    if (row.Value != nullptr) label += row.ValueOptional ? "[=" + std::string(row.Value) + "]" : " " + std::string(row.Value);
    return label;
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& args, THostOptions& options, std::string& error) {
    options = THostOptions{};
    std::vector<std::string> paths;
    std::vector<const TOptionRow*> given;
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
        // "--name=value" or "--name".
        const std::size_t eq = arg.find('=');
        const bool hasInline = eq != std::string::npos;
        const std::string name = hasInline ? arg.substr(0, eq) : arg;
        const TOptionRow* row = FindOption(name);
        if (row == nullptr) {
            error = "unknown option " + name;
            return false;
        }
        if (row->Output) {
            for (const TOptionRow* earlier : given) {
                if (earlier == row) {
                    error = "option " + name + " is given twice: each output is named once";
                    return false;
                }
            }
        }
        given.push_back(row);
        std::string value;
        if (row->Value == nullptr && hasInline) {
            error = "option " + name + " takes no value";
            return false;
        }
        if (hasInline) {
            value = arg.substr(eq + 1);
            // "--json=" names no file; "--json" alone is the one way to
            // leave an optional value out.
            if (row->ValueOptional && value.empty()) {
                error = "option " + name + ": '' is not a file name";
                return false;
            }
        } else if (row->Value != nullptr && !row->ValueOptional) {
            if (i + 1 >= args.size()) {
                error = "option " + name + " needs a value";
                return false;
            }
            value = args[++i];
        }
        if (const char* expected = row->Apply(value, options)) {
            error = "option " + name + ": '" + value + "' is not " + expected;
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
    std::string text = R"(usage: gridhost [options] MODULE SETTINGS

Loads the plug-in module MODULE (a .so or .dll) by its path, calls its two
entry points as a host would, with the settings file SETTINGS, and checks that
the run wrote nothing of the grid record outside Kind, RowCount, ColCount and
the rows x columns points it declared, and that every point is finite. It runs
the module twice, on records whose other bytes hold two different fill values,
and the two results must agree. Then it prints a summary and writes the outputs
asked for, each whole or not at all. A settings file that cannot be read is
passed on all the same (as an absolute path): the module then runs on its
defaults, and gridhost says so on standard error.

options (before MODULE and SETTINGS):
)";
    constexpr std::size_t kHelpColumn = 22;
    for (const TOptionRow& row : kOptionTable) {
        std::string line = "  " + OptionLabel(row);
        bool first = true;
        for (const char* help : row.Help) {
            if (!first || line.size() >= kHelpColumn) {
                text += line + "\n";
                line.clear();
            }
            line.resize(kHelpColumn, ' ');
            line += help;
            first = false;
        }
        text += line + "\n";
    }
    text += R"(
An output named by an option is never one of the inputs nor another output;
one named - goes to standard output, and the summary then goes to standard
error.

A quad (four neighbouring points) has no area when every triangle made of three
of its corners has a cross product of exactly (0, 0, 0) in double arithmetic.

exit status:
  0  done
  1  internal error
  2  bad command line, or an output that names an input or another output
  3  module not loadable or lacking an entry point
  4  the module broke the record, wrote a point that is not finite, or
     crashed
  5  an output could not be written, or gnuplot failed
  6  --strict, and there was something to hear of (see --strict)
)";
    return text;
}
