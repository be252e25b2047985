// The host's command line: gridhost [options] MODULE SETTINGS.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "output_table.h"

// How the picture draws the surface.
enum class TPlotStyle { Shaded, Mesh };

// An output the command line asks for: its row, and its path, kStandardOutput
// for standard output.
struct TOutputRequest {
    const TOutputRow* Row;
    std::string Path;
};

// The grid gridhost emulates unless told otherwise: the one a run of Size 1
// makes, so that the default settings and the default host agree.
inline constexpr int32_t kDefaultHostRows = 9;
inline constexpr int32_t kDefaultHostCols = 129;

struct THostOptions {
    bool Help = false;
    bool Version = false;
    bool Schema = false;  // print the contract's tables as JSON
    std::string ModulePath;
    std::string SettingsPath;
    // The grid the host emulates: the RowCount and ColCount it sets before
    // the call.
    int32_t Rows = kDefaultHostRows;
    int32_t Cols = kDefaultHostCols;
    // The outputs asked for, in the output table's order, each once.
    std::vector<TOutputRequest> Outputs;
    bool KeepZeroArea = false;
    bool Explain = false;  // why each setting has its value, and the layout
    bool Strict = false;   // anything the user should hear of fails the run
    TPlotStyle Style = TPlotStyle::Shaded;
    int32_t Width = 800;
    int32_t Height = 600;
    // gnuplot's view: rotation about the x axis, then about the z axis, in degrees.
    double ViewRotX = 55;
    double ViewRotZ = 25;
    std::string Gnuplot = "gnuplot";
    // How long the module's whole call may take, in seconds.
    double TimeoutSeconds = 10;
};

// The values an option takes: numbers from Min to Max (above Min when
// MinExcluded) for Kind "integer" and "number", each of them for "integers"
// and "numbers" (written Value's way), one of Choices for "choice", any
// non-empty text for "text"; a flag's Kind is null.
struct TValueRange {
    const char* Kind;
    double Min;
    double Max;
    bool MinExcluded;
    std::initializer_list<const char*> Choices;
};

// One option of the command line other than an output (output_table.h has
// those). A flag has no Value; an option with a value takes it after "=" or
// as the next argument.
struct TOptionRow {
    const char* Name;   // "--rows"
    const char* Alias;  // "-h", or null
    const char* Value;  // the value's name in the help text, or null for a flag
    TValueRange Range;
    const char* Needs;  // the output whose making it changes, which must be asked for too, or null
    // Options and outputs that may not be given with it: one of the two
    // would be ignored, or undo the other.
    std::initializer_list<const char*> Conflicts;
    // The help text; its lines are indented under the first. "{min}",
    // "{max}" and "{default}" stand for Range's bounds and Default's text.
    std::initializer_list<const char*> Help;
    // The value THostOptions{} holds, as text, or null for none.
    std::string (*Default)(const THostOptions& options);
    // Takes the value ("" for a flag). On a value it cannot take, returns
    // what the value should be; otherwise "".
    std::string (*Apply)(const TOptionRow& row, std::string_view value, THostOptions& options);
};

// The options, in the order --help lists them.
std::span<const TOptionRow> OptionTable();

// A number of a range or a default as the help text writes it: "4096", "0.5".
std::string NumberText(double value);

// One line of help with "{min}", "{max}" and "{default}" filled in from `row`.
std::string HelpLine(const TOptionRow& row, const char* words);

// The name an output takes for standard output.
inline constexpr const char* kStandardOutput = "-";

// The path of the output `option` ("--obj") names, or "" when it is not asked for.
std::string OutputPath(const THostOptions& options, std::string_view option);

// Parses the arguments after the program name, by the same tables of options
// and outputs that HelpText lists. On failure returns false and sets `error`
// to one line without the program's name or a newline.
bool ParseOptions(const std::vector<std::string>& args, THostOptions& options, std::string& error);

// The text that --help prints: the outputs and the options from their
// tables, and the exit statuses from theirs.
std::string HelpText();
