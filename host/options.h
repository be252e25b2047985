// The host's command line: gridhost [options] MODULE SETTINGS.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// How the picture draws the surface.
enum class TPlotStyle { Shaded, Mesh };

struct THostOptions {
    bool Help = false;
    bool Version = false;
    std::string ModulePath;
    std::string SettingsPath;
    // The grid the host emulates: the RowCount and ColCount it sets before
    // the call.
    int32_t Rows = 9;
    int32_t Cols = 129;
    std::string ObjPath;     // empty: no OBJ file
    std::string PngPath;     // empty: no picture
    std::string PointsPath;  // empty: no table of points
    bool KeepZeroArea = false;
    bool Explain = false;  // why each setting has its value, and the layout
    bool Json = false;     // one JSON document on standard output instead of the text
    TPlotStyle Style = TPlotStyle::Shaded;
    int32_t Width = 800;
    int32_t Height = 600;
    // gnuplot's view: rotation about the x axis, then about the z axis, in degrees.
    double ViewRotX = 55;
    double ViewRotZ = 25;
    std::string Gnuplot = "gnuplot";
};

// The most rows gridhost emulates a host grid of: 4096 rows are 25 MB of record.
inline constexpr int32_t kMaxEmulatedRows = 4096;

// Parses the arguments after the program name. On failure returns false and
// sets `error` to one line without the program's name or a newline.
bool ParseOptions(const std::vector<std::string>& args, THostOptions& options, std::string& error);

// The text that --help prints.
std::string HelpText();
