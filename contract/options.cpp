// The command line read by the option and output tables, and the help made
// from them and the exit statuses' table.
#include "options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string_view>

#include "exit_status.h"
#include "host_grid.h"
#include "records.h"
#include "text.h"

namespace {

// A value within `range`'s bounds, for "integer" and "number".
bool InRange(const TValueRange& range, double value) {
    // MinExcluded makes the lower bound open. --timeout's range is 0 to 86400 with Min excluded,
    // so "0" is refused, "0.5" passes and "86400" passes.
    return (range.MinExcluded ? value > range.Min : value >= range.Min) && value <= range.Max;
}

bool ParseInRange(const TValueRange& range, std::string_view text, double& value) {
    // "integer" and "integers" both start with "integer", so each half of --size's pair is also
    // parsed as a whole number.
    if (std::string_view(range.Kind).starts_with("integer")) {
        int64_t parsed = 0;
        // The bounds are passed as integers, so "64.0" is refused for --size, because ParseInt
        // accepts digits only.
        if (!ParseInt(text, static_cast<int64_t>(range.Min), static_cast<int64_t>(range.Max), parsed)) return false;
        value = static_cast<double>(parsed);
        return true;
    }
    // Every other kind, "number" and "numbers", goes through ParseDouble, which takes only plain
    // decimal notation, and then through the range test.
    return ParseDouble(text, value) && InRange(range, value);
}

// Two values of the range with `separator` between them: "800x600", "55,25".
bool ParsePair(const TValueRange& range, std::string_view text, char separator, double& a, double& b) {
    // The split is at the first separator, so "800x600x1" leaves "600x1" for the second half,
    // which fails to parse.
    const std::size_t at = text.find(separator);
    if (at == std::string_view::npos) return false;
    return ParseInRange(range, text.substr(0, at), a) && ParseInRange(range, text.substr(at + 1), b);
}

// Flags share this body through a member pointer. Setting true twice changes nothing, and an empty
// string is the appliers' sign of success.
std::string Flag(bool THostOptions::*field, THostOptions& options) {
    options.*field = true;
    return "";
}

// Every flag's default reads "off" in the help, whatever the options hold.
std::string FlagDefault(const THostOptions&) { return "off"; }

// What a count option expects, in its error: "a row count from 0 to 4096".
std::string CountExpected(const TOptionRow& row, const char* what) {
    // NumberText prints whole bounds without a fraction, so the text reads "from 0 to 4096" rather
    // than "0.000000".
    return std::string("a ") + what + " count from " + NumberText(row.Range.Min) + " to " + NumberText(row.Range.Max);
}

std::string ApplyCount(const TOptionRow& row, std::string_view value, int32_t& count, const char* what) {
    double parsed = 0;
    if (!ParseInRange(row.Range, value, parsed)) return CountExpected(row, what);
    // The parse has already kept the value inside the row's integer range, so the cast keeps its
    // value.
    count = static_cast<int32_t>(parsed);
    return "";
}

// A flag's Kind is null, so ParseInRange is never reached for it. Rows with no Value are never
// given text to parse.
constexpr TValueRange kFlag{nullptr, 0, 0, false, {}};
constexpr double kMaxPixels = 8000;

// The table's order is the order in which FindOption searches and HelpText lists. Each row gives
// the name, alias, value placeholder, range, the output it needs, its conflicts, its help lines, a
// function that reads its default back from THostOptions, and its applier. An applier returns what
// was expected, or an empty string on success.
const TOptionRow kOptionTable[] = {
    {"--rows", nullptr, "N", {"integer", 0, kMaxHostRows, false, {}}, nullptr, {},
     {"RowCount the host sets before the call ({min}..{max}; default {default});",
      "the record has room for N or 9 rows, whichever is more"},
     [](const THostOptions& o) { return NumberText(o.Rows); },
     [](const TOptionRow& row, std::string_view v, THostOptions& o) { return ApplyCount(row, v, o.Rows, "row"); }},
    {"--cols", nullptr, "N", {"integer", 0, kGridRowSlots, false, {}}, nullptr, {},
     {"ColCount the host sets before the call ({min}..{max}; default {default})"},
     [](const THostOptions& o) { return NumberText(o.Cols); },
     [](const TOptionRow& row, std::string_view v, THostOptions& o) { return ApplyCount(row, v, o.Cols, "column"); }},
    {"--keep-zero-area", nullptr, nullptr, kFlag, nullptr, {},
     {"keep the quads without area in the OBJ and glTF files", "and the picture"}, FlagDefault,
     [](const TOptionRow&, std::string_view, THostOptions& o) { return Flag(&THostOptions::KeepZeroArea, o); }},
    {"--style", nullptr, "shaded|mesh", {"choice", 0, 0, false, {"shaded", "mesh"}}, "--png", {},
     {"shaded faces (default) or a hidden-line mesh"},
     [](const THostOptions& o) { return std::string(o.Style == TPlotStyle::Mesh ? "mesh" : "shaded"); },
     [](const TOptionRow&, std::string_view v, THostOptions& o) -> std::string {
         // Any other word, including "Mesh", is refused with the choices the error names.
         if (v != "shaded" && v != "mesh") return "shaded or mesh";
         o.Style = v == "mesh" ? TPlotStyle::Mesh : TPlotStyle::Shaded;
         return "";
     }},
    {"--size", nullptr, "WxH", {"integers", 64, kMaxPixels, false, {}}, "--png", {},
     {"picture size in pixels, each {min} to {max} (default {default})"},
     [](const THostOptions& o) { return NumberText(o.Width) + "x" + NumberText(o.Height); },
     [](const TOptionRow& row, std::string_view v, THostOptions& o) -> std::string {
         double w = 0;
         double h = 0;
         if (!ParsePair(row.Range, v, 'x', w, h)) {
             return "WIDTHxHEIGHT, each " + NumberText(row.Range.Min) + " to " + NumberText(row.Range.Max) + " pixels";
         }
         // "800x600" sets Width 800 and Height 600. "63x600" fails, because each half must lie
         // between 64 and kMaxPixels.
         o.Width = static_cast<int32_t>(w);
         o.Height = static_cast<int32_t>(h);
         return "";
     }},
    // gnuplot's own limits for "set view".
    {"--view", nullptr, "ROTX,ROTZ", {"numbers", 0, 360, false, {}}, "--png", {},
     {"gnuplot's view angles in degrees, {min} to {max} (default {default})"},
     [](const THostOptions& o) { return NumberText(o.ViewRotX) + "," + NumberText(o.ViewRotZ); },
     [](const TOptionRow& row, std::string_view v, THostOptions& o) -> std::string {
         double x = 0;
         double z = 0;
         // Both angles share one range of 0 to 360, so "60,400" is refused as a whole and neither
         // field changes.
         if (!ParsePair(row.Range, v, ',', x, z)) {
             return "two angles ROTX,ROTZ from " + NumberText(row.Range.Min) + " to " + NumberText(row.Range.Max);
         }
         o.ViewRotX = x;
         o.ViewRotZ = z;
         return "";
     }},
    {"--gnuplot", nullptr, "PROGRAM", {"text", 0, 0, false, {}}, "--png", {},
     {"the gnuplot to run (default: {default}, found on PATH)"}, [](const THostOptions& o) { return o.Gnuplot; },
     [](const TOptionRow&, std::string_view v, THostOptions& o) -> std::string {
         // An empty name, as in "--gnuplot=", is refused. Any other text is kept as given and not
         // checked here.
         if (v.empty()) return "a program";
         o.Gnuplot = std::string(v);
         return "";
     }},
    {"--timeout", nullptr, "SECONDS", {"number", 0, 86400, true, {}}, nullptr, {},
     {"how long the module may take to load, run twice and unload,",
      "above {min} and at most {max} (default {default}); past it, it is ended",
      "and gridhost exits with 4"},
     [](const THostOptions& o) { return NumberText(o.TimeoutSeconds); },
     [](const TOptionRow& row, std::string_view v, THostOptions& o) -> std::string {
         double seconds = 0;
         // Unlike the count options, the timeout takes fractions, such as "2.5".
         if (!ParseInRange(row.Range, v, seconds)) {
             return "a number of seconds, above " + NumberText(row.Range.Min) + " and at most " +
                    NumberText(row.Range.Max);
         }
         o.TimeoutSeconds = seconds;
         return "";
     }},
    // The document holds the explanation whatever the command line says, so
    // --explain beside it would change nothing.
    {"--explain", nullptr, nullptr, kFlag, nullptr, {"--json"},
     {"say why each setting has its value (the line it came",
      "from, or why the default applies), warn about lines that",
      "are ignored or misread, and show where each shape went"},
     FlagDefault, [](const TOptionRow&, std::string_view, THostOptions& o) { return Flag(&THostOptions::Explain, o); }},
    {"--strict", nullptr, nullptr, kFlag, nullptr, {},
     {"fail with exit status 6 when the settings file is not", "read, on any warning, on any key that takes its",
      "default for a reason other than being missing, on any", "shape asked for that is not placed, and when the",
      "module's grid is not what gridhost's own copy of the", "rules gives"},
     FlagDefault, [](const TOptionRow&, std::string_view, THostOptions& o) { return Flag(&THostOptions::Strict, o); }},
    // --help, --version and --schema each print one text and nothing else:
    // given together, all but one would be ignored.
    {"--schema", nullptr, nullptr, kFlag, nullptr, {"--help", "--version"},
     {"print the command line's, the settings' and the outputs'", "tables, the exit statuses and the limits as one",
      "JSON document"},
     FlagDefault, [](const TOptionRow&, std::string_view, THostOptions& o) { return Flag(&THostOptions::Schema, o); }},
    {"--version", nullptr, nullptr, kFlag, nullptr, {"--help"}, {"print gridhost's version"}, FlagDefault,
     [](const TOptionRow&, std::string_view, THostOptions& o) { return Flag(&THostOptions::Version, o); }},
    {"--help", "-h", nullptr, kFlag, nullptr, {}, {"print this text"}, FlagDefault,
     [](const TOptionRow&, std::string_view, THostOptions& o) { return Flag(&THostOptions::Help, o); }},
};

const TOptionRow* FindOption(std::string_view name) {
    for (const TOptionRow& row : kOptionTable) {
        // The alias is optional; only --help has one, "-h".
        if (name == row.Name || (row.Alias != nullptr && name == row.Alias)) return &row;
    }
    return nullptr;
}

// The option as the help text shows it: "-h, --help", "--rows N".
std::string OptionLabel(const TOptionRow& row) {
    // An alias comes first, as in "-h, --help". A placeholder follows after a space, as in "--rows
    // N".
    std::string label = row.Alias != nullptr ? std::string(row.Alias) + ", " + row.Name : row.Name;
    if (row.Value != nullptr) label += " " + std::string(row.Value);
    return label;
}

// An output as the help text shows it: "--obj FILE", "--json[=FILE]".
std::string OutputLabel(const TOutputRow& row) {
    // A document output takes its FILE only after "=", which the label shows as "[=FILE]".
    return std::string(row.Option) + (row.Document ? "[=FILE]" : " FILE");
}

// The names Linux gives standard output itself: writing "through" them would
// replace whatever file standard output is, or fail on a pipe; they mean "-".
bool NamesStandardOutput(std::string_view value) {
#if defined(_WIN32)
    (void)value;
    // On Windows no path is treated as a name for standard output.
    return false;
#else
    return value == "/dev/stdout" || value == "/dev/fd/1" || value == "/proc/self/fd/1";
#endif
}

// Takes an output's path: a file name, or "-" where standard output may
// take the output. On a path it cannot take, returns what it should be.
const char* ApplyOutput(const TOutputRow& row, std::string_view value, THostOptions& options) {
    if (value.empty()) return "a file name";
    // "/dev/fd/1" is stored as standard output itself, so the row's StandardOutput test below also
    // applies to it.
    if (NamesStandardOutput(value)) value = kStandardOutput;
    if (!row.StandardOutput && value == kStandardOutput) {
        return "a file name (this output cannot go to standard output)";
    }
    // The request keeps a pointer into the output table, which has static storage. An empty path
    // is never stored, and ParseOptions relies on that to notice an output given twice.
    options.Outputs.push_back({&row, std::string(value)});
    return nullptr;
}

// Appends the help lines of one row: the label, then the help indented
// under the first of its lines.
template <typename Words>
void AppendHelp(std::string& text, const std::string& label, std::initializer_list<const char*> help, Words words_of) {
    // Help text starts at column 22. A label shorter than that, such as "  --rows N" at ten
    // characters, is padded so its first help line follows on the same line.
    constexpr std::size_t kHelpColumn = 22;
    std::string line = "  " + label;
    bool first = true;
    for (const char* help_line : help) {
        const std::string words = words_of(help_line);
        // A label of 22 characters or more stands on its own line, and its help starts on the
        // next. Every help line after the first also gets its own line.
        if (!first || line.size() >= kHelpColumn) {
            text += line + "\n";
            line.clear();
        }
        line.resize(kHelpColumn, ' ');
        line += words;
        first = false;
    }
    text += line + "\n";
}

// This gives a row's position in the output table, from pointer arithmetic. It holds only for rows
// of that table, which every request stores.
std::size_t TableIndex(const TOutputRow* row) { return static_cast<std::size_t>(row - OutputTable().data()); }

// Whether `a` lists `b` among its conflicts, or `b` lists `a`: a pair is
// refused whichever of its rows names it.
bool ListsConflict(const char* a, const char* b) {
    // FindOption finds no option row for an output's name, so only the option side can list a
    // conflict with an output. For example, --explain lists "--json", which is refused from either
    // order on the command line.
    const auto lists = [](const char* row, const char* other) {
        const TOptionRow* found = FindOption(row);
        if (found == nullptr) return false;
        return std::any_of(found->Conflicts.begin(), found->Conflicts.end(),
                           [&](const char* name) { return std::string_view(name) == other; });
    };
    return lists(a, b) || lists(b, a);
}

// Output rows have no range or default to fill in, so their help lines are printed as written.
std::string Words(const char* text) { return text; }

}  // namespace

std::span<const TOptionRow> OptionTable() { return kOptionTable; }

std::string NumberText(double value) {
    char text[32];
    // Whole numbers below 1e15 print with no fraction, so 4096 gives "4096". Others use %g, so 0.5
    // gives "0.5" and 1e15 gives "1e+15".
    if (std::nearbyint(value) == value && std::fabs(value) < 1e15) {
        std::snprintf(text, sizeof text, "%.0f", value);
    } else {
        std::snprintf(text, sizeof text, "%g", value);
    }
    return text;
}

std::string HelpLine(const TOptionRow& row, const char* words) {
    std::string line = words;
    // {default} is read from a freshly constructed THostOptions, so the help shows the built-in
    // default, not what the command line set.
    const std::pair<const char*, std::string> fills[] = {
        {"{min}", NumberText(row.Range.Min)},
        {"{max}", NumberText(row.Range.Max)},
        {"{default}", row.Default != nullptr ? row.Default(THostOptions{}) : ""},
    };
    for (const auto& [mark, fill] : fills) {
        // The search restarts past the inserted text, so a fill that contains a mark is never
        // filled again.
        for (std::size_t at = line.find(mark); at != std::string::npos; at = line.find(mark, at + fill.size())) {
            line.replace(at, std::string_view(mark).size(), fill);
        }
    }
    return line;
}

std::string OutputPath(const THostOptions& options, std::string_view option) {
    for (const TOutputRequest& request : options.Outputs) {
        // The first request for the option decides the result. ParseOptions refuses a second one,
        // and an empty result means the output was not asked for.
        if (option == request.Row->Option) return request.Path;
    }
    return "";
}

bool ParseOptions(const std::vector<std::string>& args, THostOptions& options, std::string& error) {
    // The options are reset first, so nothing from an earlier parse remains, even when this one
    // fails partway.
    options = THostOptions{};
    std::vector<std::string> paths;
    std::vector<const TOptionRow*> given;
    // Every option and output named, by its row's name, for the conflicts.
    std::vector<const char*> named;
    bool optionsEnded = false;  // by "--": what follows is a path, whatever it looks like
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" is not an option. It is taken as a path, such as MODULE or SETTINGS.
        const bool looksLikeOption = arg.size() >= 2 && arg[0] == '-';
        // Once MODULE is seen, an option is an error unless it comes after "--". So "gridhost m.so
        // --rows 5 s.ini" is refused rather than read.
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
        std::string value = hasInline ? arg.substr(eq + 1) : "";
        if (const TOutputRow* output = FindOutputRow(name)) {
            // Stored paths are never empty, so a non-empty path means this output was already
            // given.
            if (!OutputPath(options, name).empty()) {
                error = "option " + name + " is given twice: each output is named once";
                return false;
            }
            // A document's FILE comes only after "=": "--json" alone is
            // standard output, and "--json=" names no file.
            if (output->Document && !hasInline) {
                // "--json" alone goes to standard output. "--json=" keeps its empty value, which
                // ApplyOutput refuses as not a file name.
                value = kStandardOutput;
            } else if (!hasInline) {
                if (i + 1 >= args.size()) {
                    error = "option " + name + " needs a value";
                    return false;
                }
                // The next argument is taken as it is, even one that starts with a dash: "--obj
                // --rows" names a file "--rows".
                value = args[++i];
            }
            if (const char* expected = ApplyOutput(*output, value, options)) {
                error = "option " + name + ": '" + value + "' is not " + expected;
                return false;
            }
            named.push_back(output->Option);
            continue;
        }
        const TOptionRow* row = FindOption(name);
        if (row == nullptr) {
            error = "unknown option " + name;
            return false;
        }
        // A row is recorded before its value is checked, but on any error the function returns at
        // once, so the records matter only when every argument parses.
        given.push_back(row);
        named.push_back(row->Name);
        // Flags take no "=": "--strict=1" is refused.
        if (row->Value == nullptr && hasInline) {
            error = "option " + name + " takes no value";
            return false;
        }
        if (row->Value != nullptr && !hasInline) {
            if (i + 1 >= args.size()) {
                error = "option " + name + " needs a value";
                return false;
            }
            value = args[++i];
        }
        // There is no check for an option given twice: each time is applied again, so the last
        // value stands.
        if (const std::string expected = row->Apply(*row, value, options); !expected.empty()) {
            error = "option " + name + ": '" + value + "' is not " + expected;
            return false;
        }
    }
    // Every pair is checked once. ListsConflict looks both ways, so the order on the command line
    // does not matter.
    for (std::size_t i = 0; i < named.size(); ++i) {
        for (std::size_t j = i + 1; j < named.size(); ++j) {
            if (ListsConflict(named[i], named[j])) {
                error = std::string("options ") + named[i] + " and " + named[j] + " conflict: give one of them";
                return false;
            }
        }
    }
    // --help, --version and --schema succeed without MODULE, SETTINGS or the outputs that other
    // options need.
    if (options.Help || options.Version || options.Schema) return true;
    for (const TOptionRow* row : given) {
        // An option with a Needs is refused when its output is absent. For example, --style
        // without --png gives "option --style changes --png's output".
        if (row->Needs != nullptr && OutputPath(options, row->Needs).empty()) {
            error = std::string("option ") + row->Name + " changes " + row->Needs + "'s output, which is not asked for";
            return false;
        }
    }
    // Outputs end up in the output table's order, whatever order the command line gave them in.
    std::stable_sort(options.Outputs.begin(), options.Outputs.end(),
                     [](const TOutputRequest& a, const TOutputRequest& b) { return TableIndex(a.Row) < TableIndex(b.Row); });
    if (paths.size() != 2) {
        error = paths.size() < 2 ? "expected MODULE and SETTINGS after the options"
                                 : "unexpected argument '" + paths[2] + "' after MODULE and SETTINGS";
        return false;
    }
    options.ModulePath = paths[0];
    options.SettingsPath = paths[1];
    // Only MODULE is refused when empty. An empty SETTINGS is kept as given.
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

The explanation (--explain, --json) follows gridhost's own copy of the
module's rules. gridhost runs that copy on the same settings and grid and
compares the grids: the explanation says whether it matches the loaded
module, and the summary names the first point where they part.

outputs (options naming a file, each given once):
)";
    // Outputs are listed in the output table's order, with their help printed as written.
    for (const TOutputRow& row : OutputTable()) AppendHelp(text, OutputLabel(row), row.Help, Words);
    text += "\nother options (before MODULE and SETTINGS too):\n";
    for (const TOptionRow& row : kOptionTable) {
        // Option help goes through HelpLine, so {min}, {max} and {default} show the row's range
        // and built-in default.
        AppendHelp(text, OptionLabel(row), row.Help, [&](const char* words) { return HelpLine(row, words); });
    }
    text += R"(
An output named by an option is never one of the inputs nor another output;
one named - goes to standard output, and the summary then goes to standard
error.

A quad (four neighbouring points) has no area when every triangle made of three
of its corners has a cross product of exactly (0, 0, 0) in double arithmetic.

exit status:
)";
    // The cause's later lines sit under its first.
    for (const TExitRow& row : ExitTable()) {
        bool first = true;
        for (const char* line : row.Cause) {
            // Both prefixes are five characters wide. A one-digit status in "  4  " leaves a
            // cause's later lines aligned under its first.
            text += (first ? "  " + std::to_string(static_cast<int>(row.Status)) + "  " : std::string(5, ' ')) + line + "\n";
            first = false;
        }
    }
    return text;
}
