/*
 * Parses gridhost's command line against two tables: kOptionTable for ordinary options and the
 * output table for options that name a file. HelpText is built from the same two tables, so the
 * help and the parser list the same options. ParseOptions resets the options, splits each
 * "--name=value", and tries the output rows before the ordinary ones. Each row's Apply lambda
 * checks and stores its value. After the loop it checks that every option with a Needs has its
 * output asked for, puts the outputs into table order and takes exactly two paths, MODULE and
 * SETTINGS.
 */
#include "options.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "host_grid.h"
#include "outputs.h"
#include "records.h"
#include "text.h"

namespace {

// Splits at the first 'x' and parses both sides as 64 to 8000: "800x600" gives 800 and 600, while
// "800" has no 'x' and fails. Neither output is touched unless both parts parse.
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

// Splits at the first comma: "55,25" gives 55 and 25. Both angles are range-checked before either
// is stored.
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

// One option of the command line other than an output (outputs.h has
// those). A flag has no Value; an option with a value takes it after "=" or
// as the next argument.
struct TOptionRow {
    const char* Name;   // "--rows"
    const char* Alias;  // "-h", or null
    const char* Value;  // the value's name in the help text, or null for a flag
    const char* Needs;  // the output whose making it changes, which must be asked for too, or null
    // The help text; its lines are indented under the first.
    std::initializer_list<const char*> Help;
    // Takes the value ("" for a flag or an optional value left out). On a
    // value it cannot take, returns what the value should be.
    const char* (*Apply)(std::string_view value, THostOptions& options);
};

// Follows Apply's contract: null on success, otherwise `what`, the description the error message
// quotes. The upper bound comes from the caller, and `count` keeps its old value on failure.
const char* ApplyCount(std::string_view value, int64_t high, int32_t& count, const char* what) {
    int64_t parsed = 0;
    if (!ParseInt(value, 0, high, parsed)) return what;
    count = static_cast<int32_t>(parsed);
    return nullptr;
}

// The table's order is the order of the help text. Needs names the output option that must also be
// given, or the option has nothing to change. Each Apply only assigns, so an option given twice
// keeps its last value.
const TOptionRow kOptionTable[] = {
    {"--rows", nullptr, "N", nullptr,
     {"RowCount the host sets before the call (0..4096; default 9);",
      "the record has room for N or 9 rows, whichever is more"},
     [](std::string_view v, THostOptions& o) {
         return ApplyCount(v, kMaxHostRows, o.Rows, "a row count from 0 to 4096");
     }},
    {"--cols", nullptr, "N", nullptr, {"ColCount the host sets before the call (0..257; default 129)"},
     [](std::string_view v, THostOptions& o) {
         return ApplyCount(v, kGridRowSlots, o.Cols, "a column count from 0 to 257");
     }},
    {"--keep-zero-area", nullptr, nullptr, nullptr, {"keep the quads without area in the OBJ and glTF files", "and the picture"},
     [](std::string_view, THostOptions& o) -> const char* {
         o.KeepZeroArea = true;
         return nullptr;
     }},
    {"--style", nullptr, "shaded|mesh", "--png", {"shaded faces (default) or a hidden-line mesh"},
     [](std::string_view v, THostOptions& o) -> const char* {
         // Only the exact, case-sensitive words are taken.
         if (v != "shaded" && v != "mesh") return "shaded or mesh";
         o.Style = v == "mesh" ? TPlotStyle::Mesh : TPlotStyle::Shaded;
         return nullptr;
     }},
    {"--size", nullptr, "WxH", "--png", {"picture size in pixels, each 64 to 8000 (default 800x600)"},
     [](std::string_view v, THostOptions& o) -> const char* {
         return ParseSize(v, o.Width, o.Height) ? nullptr : "WIDTHxHEIGHT, each 64 to 8000 pixels";
     }},
    {"--view", nullptr, "ROTX,ROTZ", "--png", {"gnuplot's view angles in degrees, 0 to 360 (default 55,25)"},
     [](std::string_view v, THostOptions& o) -> const char* {
         return ParseView(v, o.ViewRotX, o.ViewRotZ) ? nullptr : "two angles ROTX,ROTZ from 0 to 360";
     }},
    {"--gnuplot", nullptr, "PROGRAM", "--png", {"the gnuplot to run (default: gnuplot, found on PATH)"},
     [](std::string_view v, THostOptions& o) -> const char* {
         // An empty value can only come from "--gnuplot=" or an empty next argument.
         if (v.empty()) return "a program";
         o.Gnuplot = std::string(v);
         return nullptr;
     }},
    {"--timeout", nullptr, "SECONDS", nullptr,
     {"how long the module may take to load, run twice and unload,",
      "above 0 and at most 86400 (default 10); past it, it is ended",
      "and gridhost exits with 4"},
     [](std::string_view v, THostOptions& o) -> const char* {
         double seconds = 0;
         // 0 itself is refused and 86400 is allowed.
         if (!ParseDouble(v, seconds) || seconds <= 0 || seconds > 86400) return "a number of seconds, above 0 and at most 86400";
         o.TimeoutSeconds = seconds;
         return nullptr;
     }},
    {"--memory", nullptr, "MIB", nullptr,
     {"the address space the module's process may use, in MiB,",
      "from 64 to 1048576 (default 1024); a module that runs out",
      "of it is ended and gridhost exits with 4 (Linux)"},
     [](std::string_view v, THostOptions& o) -> const char* {
         int64_t mib = 0;
         if (!ParseInt(v, 64, 1048576, mib)) return "a number of MiB from 64 to 1048576";
         // Shifting by 20 turns MiB into bytes: the default 1024 gives 1 << 30, and the largest,
         // 1048576, gives 1 << 40, well inside uint64_t.
         o.MemoryBytes = static_cast<uint64_t>(mib) << 20;
         return nullptr;
     }},
    {"--explain", nullptr, nullptr, nullptr,
     {"say why each setting has its value (the line it came",
      "from, or why the default applies), warn about lines that",
      "are ignored or misread, and show where each shape went"},
     [](std::string_view, THostOptions& o) -> const char* {
         o.Explain = true;
         return nullptr;
     }},
    {"--strict", nullptr, nullptr, nullptr,
     {"fail with exit status 6 when the settings file is not", "read, on any warning, on any key that takes its",
      "default for a reason other than being missing, on any", "shape asked for that is not placed, and when the",
      "module's grid is not what gridhost's own copy of the", "rules gives"},
     [](std::string_view, THostOptions& o) -> const char* {
         o.Strict = true;
         return nullptr;
     }},
    {"--version", nullptr, nullptr, nullptr, {"print gridhost's version"},
     [](std::string_view, THostOptions& o) -> const char* {
         o.Version = true;
         return nullptr;
     }},
    {"--help", "-h", nullptr, nullptr, {"print this text"},
     [](std::string_view, THostOptions& o) -> const char* {
         o.Help = true;
         return nullptr;
     }},
};

const TOptionRow* FindOption(std::string_view name) {
    for (const TOptionRow& row : kOptionTable) {
        // A linear search where the first row whose Name or Alias matches exactly wins.
        if (name == row.Name || (row.Alias != nullptr && name == row.Alias)) return &row;
    }
    return nullptr;
}

// The option as the help text shows it: "-h, --help", "--rows N".
std::string OptionLabel(const TOptionRow& row) {
    // Alias first, so "-h" and "--help" show as "-h, --help", and a value's name follows after a
    // space.
    std::string label = row.Alias != nullptr ? std::string(row.Alias) + ", " + row.Name : row.Name;
    if (row.Value != nullptr) label += " " + std::string(row.Value);
    return label;
}

// An output as the help text shows it: "--obj FILE", "--json[=FILE]".
std::string OutputLabel(const TOutputRow& row) {
    // A document's file can only follow "=", so its label marks FILE as optional.
    return std::string(row.Option) + (row.Document ? "[=FILE]" : " FILE");
}

// Takes an output's path: a file name, or "-" where standard output may
// take the output. On a path it cannot take, returns what it should be.
// The names Linux gives standard output itself: writing "through" them would
// replace whatever file standard output is, or fail on a pipe; they mean "-".
bool NamesStandardOutput(std::string_view value) {
#if defined(_WIN32)
    (void)value;
    return false;
#else
    // On Windows no name is mapped, so only "-" itself means standard output.
    return value == "/dev/stdout" || value == "/dev/fd/1" || value == "/proc/self/fd/1";
#endif
}

// The order matters. Empty is refused first; that keeps every stored path non-empty, which
// OutputPath relies on. Then the device names become "-", so "/dev/stdout" for an output without
// StandardOutput gets the same refusal as "-". Duplicates are left to the caller.
const char* ApplyOutput(const TOutputRow& row, std::string_view value, THostOptions& options) {
    if (value.empty()) return "a file name";
    if (NamesStandardOutput(value)) value = kStandardOutput;
    if (!row.StandardOutput && value == kStandardOutput) {
        return "a file name (this output cannot go to standard output)";
    }
    options.Outputs.push_back({&row, std::string(value)});
    return nullptr;
}

// Appends the help lines of one row: the label, then the help indented
// under the first of its lines.
void AppendHelp(std::string& text, const std::string& label, std::initializer_list<const char*> help) {
    // Help text starts at column 22. "  --rows N" is 10 characters, padded to 22, then the first
    // help line follows. Each later line is flushed and replaced by 22 spaces. A label of 20
    // characters or more reaches the column, so it is flushed alone and its help starts on the
    // next line.
    constexpr std::size_t kHelpColumn = 22;
    std::string line = "  " + label;
    bool first = true;
    for (const char* words : help) {
        if (!first || line.size() >= kHelpColumn) {
            text += line + "\n";
            line.clear();
        }
        line.resize(kHelpColumn, ' ');
        line += words;
        first = false;
    }
    // Flushes the last line. With no help lines this is the label alone.
    text += line + "\n";
}

// The row's position in OutputTable, by pointer difference. The pointer has to point into that
// table.
std::size_t TableIndex(const TOutputRow* row) { return static_cast<std::size_t>(row - OutputTable().data()); }

}  // namespace

std::string OutputPath(const THostOptions& options, std::string_view option) {
    for (const TOutputRequest& request : options.Outputs) {
        // Returns the first request whose row has this option name. Since ApplyOutput refuses
        // empty paths, "" can only mean not asked for.
        if (option == request.Row->Option) return request.Path;
    }
    return "";
}

bool ParseOptions(const std::vector<std::string>& args, THostOptions& options, std::string& error) {
    // Reset first, so nothing from an earlier call or from the caller survives.
    options = THostOptions{};
    std::vector<std::string> paths;
    std::vector<const TOptionRow*> given;
    bool optionsEnded = false;  // by "--": what follows is a path, whatever it looks like
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // "-" is one character and so counts as a path; "--" counts as an option.
        const bool looksLikeOption = arg.size() >= 2 && arg[0] == '-';
        // Once a path has been seen, any option-like argument fails unless "--" came before it.
        // That includes "--" itself, which must also come before MODULE.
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
        // Splits at the first "=", so the value may itself contain "=": "--gnuplot=a=b" gives
        // "a=b".
        const bool hasInline = eq != std::string::npos;
        const std::string name = hasInline ? arg.substr(0, eq) : arg;
        std::string value = hasInline ? arg.substr(eq + 1) : "";
        if (const TOutputRow* output = FindOutputRow(name)) {
            // A second request for the same output shows up as a non-empty path already stored.
            if (!OutputPath(options, name).empty()) {
                error = "option " + name + " is given twice: each output is named once";
                return false;
            }
            // A document's FILE comes only after "=": "--json" alone is
            // standard output, and "--json=" names no file.
            if (output->Document && !hasInline) {
                value = kStandardOutput;
            } else if (!hasInline) {
                if (i + 1 >= args.size()) {
                    error = "option " + name + " needs a value";
                    return false;
                }
                value = args[++i];
            }
            // For example, "option --obj: '' is not a file name" for "--obj=".
            if (const char* expected = ApplyOutput(*output, value, options)) {
                error = "option " + name + ": '" + value + "' is not " + expected;
                return false;
            }
            continue;
        }
        const TOptionRow* row = FindOption(name);
        if (row == nullptr) {
            error = "unknown option " + name;
            return false;
        }
        // Recorded before the value is checked, for the Needs check after the loop.
        given.push_back(row);
        // "--strict=1" and even "--strict=" are refused.
        if (row->Value == nullptr && hasInline) {
            error = "option " + name + " takes no value";
            return false;
        }
        // The next argument is taken as it stands, whatever it looks like. "--rows=" instead hands
        // an empty value to Apply.
        if (row->Value != nullptr && !hasInline) {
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
    // Help and version return before the Needs, order and path checks, so "gridhost --help" works
    // without MODULE and SETTINGS.
    if (options.Help || options.Version) return true;
    for (const TOptionRow* row : given) {
        // For example, "--style mesh" without "--png" fails here, naming --png.
        if (row->Needs != nullptr && OutputPath(options, row->Needs).empty()) {
            error = std::string("option ") + row->Name + " changes " + row->Needs + "'s output, which is not asked for";
            return false;
        }
    }
    // Table order replaces command-line order, so "--json x --obj y" stores --obj first whenever
    // the output table puts it first.
    std::stable_sort(options.Outputs.begin(), options.Outputs.end(),
                     [](const TOutputRequest& a, const TOutputRequest& b) { return TableIndex(a.Row) < TableIndex(b.Row); });
    if (paths.size() != 2) {
        // The message depends on the count: too few names what is expected, too many quotes the
        // third path.
        error = paths.size() < 2 ? "expected MODULE and SETTINGS after the options"
                                 : "unexpected argument '" + paths[2] + "' after MODULE and SETTINGS";
        return false;
    }
    options.ModulePath = paths[0];
    options.SettingsPath = paths[1];
    // Only MODULE is refused when empty here.
    if (options.ModulePath.empty()) {
        error = "MODULE is an empty path";
        return false;
    }
    return true;
}

// Fixed text around two generated lists, one line group per table row.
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

The explanation (--explain, --json) follows gridhost's own copy of the
module's rules. gridhost runs that copy on the same settings and grid and
compares the grids: the explanation says whether it matches the loaded
module, and the summary names the first point where they part.

outputs (options naming a file, each given once):
)";
    // Outputs first, then the other options, each in its table's order.
    for (const TOutputRow& row : OutputTable()) AppendHelp(text, OutputLabel(row), row.Help);
    text += "\nother options (before MODULE and SETTINGS too):\n";
    for (const TOptionRow& row : kOptionTable) AppendHelp(text, OptionLabel(row), row.Help);
    text += R"(
An output named by an option is never one of the inputs nor another output;
one named - goes to standard output, and the summary then goes to standard
error.

A quad (four neighbouring points) has no area when every triangle made of three
of its corners has a cross product of exactly (0, 0, 0) in double arithmetic.

exit status:
  0  done
  1  internal error: an exception gridhost did not expect
  2  bad command line (an unknown option, a value out of its range, a
     missing MODULE or SETTINGS), an output that names an input or another
     output, or a settings path that cannot be handed to the module
  3  the module cannot be loaded (missing, not a regular file, built for
     another machine) or lacks an entry point
  4  the module broke its contract: it wrote outside its part of the record,
     left a point unwritten or not finite, gave two runs different results,
     returned no display string or one without its end, crashed, aborted or
     ended its process, did not return within --timeout, broke gridhost's
     channel, or (on Linux) tried something the sandbox refuses: writing a
     file, connecting, leaving its process group, signalling another process
  5  an output, the summary or this text could not be written (a full disk,
     a read-only file, a closed standard output or FIFO), or gnuplot failed
  6  --strict, and there was something to hear of (see --strict)
)";
    return text;
}
