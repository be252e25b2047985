// The host's command line: gridhost [options] MODULE SETTINGS.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// How the picture draws the surface.
enum class TPlotStyle { Shaded, Mesh };

// A row of the output table (outputs.h).
struct TOutputRow;

// An output the command line asks for: its row, and its path, kStandardOutput
// for standard output.
struct TOutputRequest {
    const TOutputRow* Row;
    std::string Path;
};

struct THostOptions {
    bool Help = false;
    bool Version = false;
    std::string ModulePath;
    std::string SettingsPath;
    // The grid the host emulates: the RowCount and ColCount it sets before
    // the call.
    int32_t Rows = 9;
    int32_t Cols = 129;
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
    // The address space of the module's process, in bytes (Linux).
    uint64_t MemoryBytes = uint64_t{1} << 30;
};

// The name an output takes for standard output.
inline constexpr const char* kStandardOutput = "-";

// The path of the output `option` ("--obj") names, or "" when it is not asked for.
std::string OutputPath(const THostOptions& options, std::string_view option);

// Parses the arguments after the program name, by the same tables of options
// and outputs that HelpText lists. On failure returns false and sets `error`
// to one line without the program's name or a newline.
bool ParseOptions(const std::vector<std::string>& args, THostOptions& options, std::string& error);

// The text that --help prints: the options from the table, and the exit
// statuses.
std::string HelpText();
