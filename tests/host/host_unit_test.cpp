// gridhost's parts on their own: the zero-area rule, the command line, and
// the text conversions its outputs rely on.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>

#include "files.h"
#include "safe_write.h"
#include "mesh.h"
#include "options.h"
#include "plot.h"
#include "progress.h"
#include "scene.h"
#include "text.h"
#include "test_files.h"
#include "utf.h"

namespace {

// --- The zero-area rule ---------------------------------------------------------

struct TQuadCase {
    const char* Name;
    TGridPoint A, B, C, D;
    bool HasArea;
};

void PrintTo(const TQuadCase& c, std::ostream* os) { *os << c.Name; }

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const TQuadCase kQuadCases[] = {
    {"unit square", {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, true},
    {"upright square", {0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}, true},
    {"bent quad", {1, 0, 0}, {2, 0, 0}, {2, 1, 0.5}, {1, 1, 0}, true},
    {"one triangle, a corner repeated", {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 0}, true},
    // Split along a-c both halves are zero; split along b-d they are not.
    {"opposite corners coincide", {0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 1, 0}, true},
    {"all four at one point", {2, 3, 4}, {2, 3, 4}, {2, 3, 4}, {2, 3, 4}, false},
    {"two columns collapsed to points", {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 0, 0}, false},
    {"four points on one axis line", {0, 0, 0}, {0, 0, 0.25}, {0, 0, 0.75}, {0, 0, 1}, false},
    {"three corners at one point", {1, 1, 0}, {1, 1, 0}, {1, 2, 0}, {1, 1, 0}, false},
    {"-0 and 0 are one point", {-0.0, 0, 0}, {0, -0.0, 0}, {0, 0, -0.0}, {0, 0, 0}, false},
    {"points on a slanted line", {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}, false},
    {"a NaN corner", {0, 0, 0}, {0, 0, 0}, {kNaN, 0, 0}, {0, 0, 0}, true},
};

class ZeroAreaRule : public testing::TestWithParam<TQuadCase> {};

TEST_P(ZeroAreaRule, HoldsFromEveryCornerAndDirection) {
    const TQuadCase& c = GetParam();
    EXPECT_EQ(QuadHasArea(c.A, c.B, c.C, c.D), c.HasArea);
    // The rule does not depend on which corner the quad is read from, nor
    // on the direction it is walked.
    EXPECT_EQ(QuadHasArea(c.B, c.C, c.D, c.A), c.HasArea);
    EXPECT_EQ(QuadHasArea(c.D, c.C, c.B, c.A), c.HasArea);
}

// "one triangle, a corner repeated" becomes OneTriangleACornerRepeated.
std::string CaseName(const char* words) {
    std::string name;
    bool upper = true;
    for (const char* c = words; *c != '\0'; ++c) {
        const bool alnum = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
        if (!alnum) {
            upper = true;
            continue;
        }
        name += upper && *c >= 'a' && *c <= 'z' ? static_cast<char>(*c - 'a' + 'A') : *c;
        upper = false;
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Table, ZeroAreaRule, testing::ValuesIn(kQuadCases),
                         [](const testing::TestParamInfo<TQuadCase>& p) { return CaseName(p.param.Name); });

TEST(ZeroAreaRuleOnSurfaces, SurfaceQuadsAndFaceCountAgree) {
    // A 2 x 3 strip: the left quad is a square, the right one collapses onto
    // the column between them.
    TSurface surface;
    surface.Rows = 2;
    surface.Cols = 3;
    surface.Points = {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 1, 0}};
    const std::vector<TQuad> kept = SurfaceQuads(surface, false);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].Row, 0);
    EXPECT_EQ(kept[0].Col, 0);
    EXPECT_EQ(SurfaceQuads(surface, true).size(), 2u);
    EXPECT_EQ(FacesWithArea(surface), 1u);
}

TEST(ZeroAreaRuleOnSurfaces, DegenerateGridsHaveNoQuads) {
    TSurface oneRow;
    oneRow.Rows = 1;
    oneRow.Cols = 3;
    oneRow.Points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    EXPECT_TRUE(SurfaceQuads(oneRow, true).empty());
    const TSurface none;
    EXPECT_TRUE(SurfaceQuads(none, true).empty());
    EXPECT_EQ(NonOriginBounds(none).Count, 0u);
}

// The script of a picture: zoomed in on the quads, or with none the layout's
// whole box at the plain scale, so that the box and its tick labels fit,
// and the words that say why it is empty.
TEST(Picture, ScriptFramesTheQuadsOrTheWholeBox) {
    TSurface surface;
    surface.Rows = 2;
    surface.Cols = 2;
    surface.Points = {{0, 0, 0}, {0.5, 0, 0}, {0, 0.5, 0}, {0.5, 0.5, 0.25}};
    const THostOptions options;
    const std::string empty = PlotScript(surface, {}, {}, options);
    for (const char* line : {"set view 55,25,1,1\n", "set xrange [-1:1]\n", "set yrange [-1:1]\n",
                             "set zrange [-1:1]\n", "\"no faces with area\""}) {
        EXPECT_NE(empty.find(line), std::string::npos) << line << " in\n" << empty;
    }
    const std::string drawn = PlotScript(surface, SurfaceQuads(surface, false), {"#c8553d"}, options);
    for (const char* line : {"set view 55,25,1.9,1\n", "set xrange [-0.0625:0.5625]\n",
                             "set zrange [-0.0625:0.3125]\n"}) {
        EXPECT_NE(drawn.find(line), std::string::npos) << line << " in\n" << drawn;
    }
    EXPECT_EQ(drawn.find("no faces with area"), std::string::npos);
}

// Each quad takes the colour of the kind whose shape takes both its columns,
// the filler's where none does or two kinds meet; gnuplot gets one block per
// colour that occurs, and one splot that draws them all.
TEST(Picture, QuadsAreColouredByTheirShapesKind) {
    TSurface surface;
    surface.Rows = 2;
    surface.Cols = 4;
    surface.Points = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {3, 1, 0}};
    const std::vector<TQuad> quads = SurfaceQuads(surface, false);
    ASSERT_EQ(quads.size(), 3u);
    // Columns 0 and 1 are a tile's, 2 a closed box's, 3 nobody's.
    const TColumnKinds kinds = {kTileKind, kTileKind, kClosedBoxKind, -1};
    std::vector<const char*> colours;
    const std::string data = PlotData(surface, quads, kinds, false, colours);
    ASSERT_EQ(colours.size(), 2u);
    EXPECT_STREQ(colours[0], kShapeKindTable[kTileKind].Colour);
    EXPECT_STREQ(colours[1], kFillerColour);
    EXPECT_EQ(data, "0 0 0\n1 0 0\n1 1 0\n0 1 0\n\n\n"
                    "1 0 0\n2 0 0\n2 1 0\n1 1 0\n\n2 0 0\n3 0 0\n3 1 0\n2 1 0\n\n\n");
    THostOptions options;
    const std::string script = PlotScript(surface, quads, colours, options);
    const std::string splot = std::string("splot ARG1 index 0 with polygons fc rgb \"") +
                              kShapeKindTable[kTileKind].Colour + "\", ARG1 index 1 with polygons fc rgb \"" +
                              kFillerColour + "\"\n";
    EXPECT_NE(script.find(splot), std::string::npos) << script;
    options.Style = TPlotStyle::Mesh;
    EXPECT_NE(PlotScript(surface, quads, colours, options).find("index 1 with polygons fc rgb \"white\""),
              std::string::npos);
}

// On a picture without borders a strip of quads down the rows that is one
// flat quad is drawn as one polygon; a bend, a turn or another kind ends it.
TEST(Picture, FlatStripsDownTheRowsAreOnePolygon) {
    TSurface surface;
    surface.Rows = 4;
    surface.Cols = 2;
    // Rows 0 to 2 lie in z = 0 along y; row 3 bends up.
    surface.Points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 2, 0}, {1, 2, 0}, {0, 2, 1}, {1, 2, 1}};
    const std::vector<TQuad> quads = SurfaceQuads(surface, false);
    ASSERT_EQ(quads.size(), 3u);
    const TColumnKinds kinds = {kTileKind, kTileKind};
    std::vector<const char*> colours;
    EXPECT_EQ(PlotData(surface, quads, kinds, true, colours),
              "0 0 0\n1 0 0\n1 2 0\n0 2 0\n\n0 2 0\n1 2 0\n1 2 1\n0 2 1\n\n\n");
    // Unmerged, every quad is its own.
    EXPECT_EQ(SplitLines(PlotData(surface, quads, kinds, false, colours)).size(), 3u * 5u + 1u);
}

// Borders show where a quad has pixels to spare for them: on a large grid
// they would cover the faces.
TEST(Picture, BordersOnlyWhereQuadsAreLargeEnough) {
    TSurface surface;
    surface.Rows = 2;
    surface.Cols = 2;
    surface.Points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    THostOptions options;
    options.Width = 64;
    options.Height = 64;
    const std::vector<TQuad> one = SurfaceQuads(surface, false);
    EXPECT_NE(PlotScript(surface, one, {"#c8553d"}, options).find("depthorder border lc"), std::string::npos);
    // 64 quads on 64 x 64 pixels leave each 64 pixels: still bordered; 65 not.
    const std::vector<TQuad> many(65, one[0]);
    EXPECT_NE(PlotScript(surface, many, {"#c8553d"}, options).find("depthorder noborder"), std::string::npos);
    const std::vector<TQuad> enough(64, one[0]);
    EXPECT_NE(PlotScript(surface, enough, {"#c8553d"}, options).find("depthorder border lc"), std::string::npos);
}

// Progress shows on a terminal only: a step is shown once the output has
// run a second, or at once when it is known to be slow, on one line that the
// next overwrites and the end clears.
TEST(Progress, OneLineOnATerminalNothingElsewhere) {
    const TTestFolder folder;
    std::string error;
    std::FILE* err = OpenForWrite(folder.File("err"), error);
    ASSERT_NE(err, nullptr) << error;
    TProgress quiet = ProgressStart(err, false, "--png p.png");
    ProgressStep(quiet, "gnuplot is drawing", true);
    ProgressEnd(quiet);
    TProgress shown = ProgressStart(err, true, "--png p.png");
    ProgressStep(shown, "writing gnuplot's data");  // within the first second: not shown
    ProgressStep(shown, "gnuplot is drawing 9 faces", true);
    ProgressStep(shown, "writing", true);
    ProgressEnd(shown);
    std::fclose(err);
    const std::string first = "gridhost: --png p.png: gnuplot is drawing 9 faces (0 s so far)";
    const std::string second = "gridhost: --png p.png: writing (0 s so far)";
    EXPECT_EQ(folder.Read("err"), "\r" + first + "\r" + second + std::string(first.size() - second.size(), ' ') + "\r" +
                                      std::string(second.size(), ' ') + "\r");
}

// --- Command line ---------------------------------------------------------------

TEST(Options, DefaultsAndEveryOption) {
    THostOptions o;
    std::string error;
    ASSERT_TRUE(ParseOptions({"m.so", "s.ini"}, o, error)) << error;
    EXPECT_EQ(o.ModulePath, "m.so");
    EXPECT_EQ(o.SettingsPath, "s.ini");
    EXPECT_EQ(o.Rows, 9);
    EXPECT_EQ(o.Cols, 129);
    EXPECT_TRUE(o.Outputs.empty());

    ASSERT_TRUE(ParseOptions({"--rows", "5", "--cols=257", "--obj", "a.obj", "--png=b.png", "--points", "c.txt",
                              "--keep-zero-area", "--style", "mesh", "--size", "640x480", "--view=30,200.5",
                              "--gnuplot", "/opt/gp", "m.so", ""},
                             o, error))
        << error;
    EXPECT_EQ(o.Rows, 5);
    EXPECT_EQ(o.Cols, 257);
    EXPECT_EQ(OutputPath(o, "--obj"), "a.obj");
    EXPECT_EQ(OutputPath(o, "--png"), "b.png");
    EXPECT_EQ(OutputPath(o, "--points"), "c.txt");
    // The outputs are written in the table's order, whatever the command
    // line's: the picture after the points.
    ASSERT_EQ(o.Outputs.size(), 3u);
    EXPECT_EQ(o.Outputs[1].Path, "c.txt");
    EXPECT_EQ(o.Outputs[2].Path, "b.png");
    EXPECT_TRUE(o.KeepZeroArea);
    EXPECT_EQ(o.Style, TPlotStyle::Mesh);
    EXPECT_EQ(o.Width, 640);
    EXPECT_EQ(o.Height, 480);
    EXPECT_EQ(o.ViewRotX, 30);
    EXPECT_EQ(o.ViewRotZ, 200.5);
    EXPECT_EQ(o.Gnuplot, "/opt/gp");
    // An empty settings path is a path: the module then finds no file.
    EXPECT_EQ(o.SettingsPath, "");

    // "-" is standard output; --json writes there unless given a file.
    ASSERT_TRUE(ParseOptions({"--obj", "-", "--points=-", "--json=out.json", "--strict", "m.so", "s.ini"}, o, error))
        << error;
    EXPECT_EQ(OutputPath(o, "--obj"), kStandardOutput);
    EXPECT_EQ(OutputPath(o, "--points"), kStandardOutput);
    EXPECT_EQ(OutputPath(o, "--json"), "out.json");
    EXPECT_TRUE(o.Strict);
    ASSERT_TRUE(ParseOptions({"--json", "m.so", "s.ini"}, o, error)) << error;
    EXPECT_EQ(OutputPath(o, "--json"), kStandardOutput);
    EXPECT_FALSE(o.Strict);

    // After "--" a path may start with a dash.
    ASSERT_TRUE(ParseOptions({"--", "-m.so", "-s.ini"}, o, error)) << error;
    EXPECT_EQ(o.ModulePath, "-m.so");
    EXPECT_EQ(o.SettingsPath, "-s.ini");

    ASSERT_TRUE(ParseOptions({"--help"}, o, error));
    EXPECT_TRUE(o.Help);
    EXPECT_FALSE(o.Version);

    // --version needs no MODULE nor SETTINGS.
    ASSERT_TRUE(ParseOptions({"--version"}, o, error)) << error;
    EXPECT_TRUE(o.Version);
    EXPECT_FALSE(o.Help);
}

struct TNonsenseCase {
    const char* Name;
    std::vector<std::string> Args;
    const char* Message;
};

void PrintTo(const TNonsenseCase& c, std::ostream* os) { *os << c.Name; }

const TNonsenseCase kNonsenseCases[] = {
    {"RowsNotANumber", {"--rows", "abc", "m", "s"}, "option --rows: 'abc' is not a row count from 0 to 4096"},
    {"RowsNegative", {"--rows", "-1", "m", "s"}, "is not a row count"},
    {"RowsAboveTheLimit", {"--rows", "4097", "m", "s"}, "is not a row count"},
    {"RowsBeyond64Bits", {"--rows", "99999999999999999999999", "m", "s"}, "is not a row count"},
    {"RowsEmpty", {"--rows", "", "m", "s"}, "is not a row count"},
    {"ColsAboveARow", {"--cols", "258", "m", "s"}, "is not a column count from 0 to 257"},
    {"ColsWithASpace", {"--cols", " 5", "m", "s"}, "is not a column count"},
    {"StyleUnknown", {"--style", "flat", "--png", "p.png", "m", "s"}, "is not shaded or mesh"},
    {"SizeWithoutHeight", {"--size", "640", "--png", "p.png", "m", "s"}, "is not WIDTHxHEIGHT"},
    {"SizeTooSmall", {"--size", "10x10", "--png", "p.png", "m", "s"}, "is not WIDTHxHEIGHT"},
    {"ViewBeyond360", {"--view", "400,0", "--png", "p.png", "m", "s"}, "is not two angles"},
    {"ViewNaN", {"--view", "nan,0", "--png", "p.png", "m", "s"}, "is not two angles"},
    {"ViewHex", {"--view", "0x1E,0", "--png", "p.png", "m", "s"}, "is not two angles"},
    // The picture's options change nothing without a picture.
    {"StyleWithoutPng", {"--style", "mesh", "m", "s"}, "option --style changes --png's output, which is not asked for"},
    {"SizeWithoutPng", {"--size", "640x480", "--obj", "a.obj", "m", "s"}, "option --size changes --png's output"},
    {"ViewWithoutPng", {"--view", "30,20", "m", "s"}, "option --view changes --png's output"},
    {"GnuplotWithoutPng", {"--gnuplot", "gp", "m", "s"}, "option --gnuplot changes --png's output"},
    {"ObjEmpty", {"--obj", "", "m", "s"}, "is not a file name"},
    {"HelpWithAValue", {"--help=yes"}, "option --help takes no value"},
    {"VersionWithAValue", {"--version=2"}, "option --version takes no value"},
    {"VersionAfterModule", {"m", "s", "--version"}, "option --version comes after MODULE"},
    {"FlagWithAValue", {"--keep-zero-area=1", "m", "s"}, "takes no value"},
    {"UnknownOption", {"--frobnicate", "m", "s"}, "unknown option --frobnicate"},
    {"OutputAfterModule", {"m", "s", "--obj", "x"}, "option --obj comes after MODULE"},
    {"ThirdPath", {"m", "s", "extra"}, "unexpected argument 'extra'"},
    {"NoSettings", {"m"}, "expected MODULE and SETTINGS"},
    {"NothingAtAll", {}, "expected MODULE and SETTINGS"},
    {"EmptyModule", {"", "s"}, "MODULE is an empty path"},
    {"PngAfterModule", {"m", "s", "--png"}, "comes after MODULE"},
    {"PngWithoutItsFile", {"--png"}, "option --png needs a value"},
    // Each output is named once.
    {"PngTwice", {"--png", "a.png", "--png", "b.png", "m", "s"}, "option --png is given twice"},
    {"ObjTwice", {"--obj", "a.obj", "--obj=b.obj", "m", "s"}, "option --obj is given twice"},
    {"PointsTwice", {"--points", "-", "--points", "-", "m", "s"}, "option --points is given twice"},
    {"JsonTwice", {"--json", "--json=a.json", "m", "s"}, "option --json is given twice"},
    // A picture never goes to standard output.
    {"PngToStandardOutput", {"--png", "-", "m", "s"}, "this output cannot go to standard output"},
    {"JsonEmptyFile", {"--json=", "m", "s"}, "is not a file name"},
    {"StrictWithAValue", {"--strict=1", "m", "s"}, "option --strict takes no value"},
    // --json takes its file only after "=".
    {"JsonFileAsNextArgument", {"--json", "out.json", "m", "s"}, "unexpected argument 's'"},
};

class OptionsNonsense : public testing::TestWithParam<TNonsenseCase> {};

TEST_P(OptionsNonsense, IsRefusedWithItsReason) {
    const TNonsenseCase& c = GetParam();
    THostOptions o;
    std::string error;
    EXPECT_FALSE(ParseOptions(c.Args, o, error));
    EXPECT_NE(error.find(c.Message), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, OptionsNonsense, testing::ValuesIn(kNonsenseCases),
                         [](const testing::TestParamInfo<TNonsenseCase>& p) { return std::string(p.param.Name); });

// --- Text -----------------------------------------------------------------------

TEST(Text, Utf8ToUtf16TakesWellFormedTextOnly) {
    std::u16string out;
    ASSERT_TRUE(Utf8ToUtf16("a\xC3\xBC\xE2\x82\xAC\xF0\x9F\x93\xA6", out));
    EXPECT_EQ(out, u"a\u00fc\u20ac\U0001F4E6");
    const char* const refused[] = {
        "\xC0\x80",          // overlong NUL
        "\xE0\x80\xAF",      // overlong slash
        "\xED\xA0\x80",      // a surrogate
        "\xF4\x90\x80\x80",  // past U+10FFFF
        "\xC3",              // cut short
        "\x80",              // a stray continuation byte
        "\xFF",
    };
    for (const char* text : refused) {
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        EXPECT_FALSE(Utf8ToUtf16(text, out));
    }
}

TEST(Text, Utf16ToUtf8ReplacesUnpairedSurrogates) {
    EXPECT_EQ(Utf16ToUtf8(u"Boxes,4"), "Boxes,4");
    EXPECT_EQ(Utf16ToUtf8(u"\u00fc\U0001F4E6"), "\xC3\xBC\xF0\x9F\x93\xA6");
    EXPECT_EQ(Utf16ToUtf8(std::u16string{u'a', char16_t(0xD800), u'b'}), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(Utf16ToUtf8(std::u16string{char16_t(0xDC00)}), "\xEF\xBF\xBD");
}

TEST(Text, FormatDoubleReadsBackExactly) {
    const double values[] = {0.1, 1.0 / 3, -0.9375, 0.0625, DBL_MAX, DBL_MIN, 4.9406564584124654e-324, 1e22,
                             -123456.789};
    for (const double v : values) {
        const std::string text = FormatDouble(v);
        SCOPED_TRACE(text);
        const double back = std::strtod(text.c_str(), nullptr);
        EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0);
    }
    EXPECT_EQ(FormatDouble(-0.0), "-0");
    EXPECT_EQ(FormatDouble(-0.9375), "-0.9375");
    EXPECT_EQ(FormatDouble(0.1), "0.1");  // the shortest text, not 0.10000000000000001
    EXPECT_EQ(FormatDouble(std::numeric_limits<double>::quiet_NaN()), "nan");
    EXPECT_EQ(FormatDouble(-std::numeric_limits<double>::infinity()), "-inf");
}

#if defined(_WIN32)
// A system message is one line with its inserts filled or left out, never a
// raw placeholder.
TEST(Text, WindowsMessagesShowNoRawInserts) {
    const std::string filled = WindowsErrorText(ERROR_BAD_EXE_FORMAT, "junk.dll");
    EXPECT_NE(filled.find("junk.dll"), std::string::npos) << filled;
    for (const std::string& text : {filled, WindowsErrorText(ERROR_BAD_EXE_FORMAT), WindowsErrorText(ERROR_FILE_NOT_FOUND),
                                    WindowsErrorText(ERROR_DISK_FULL)}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(text.find('%'), std::string::npos);
        EXPECT_EQ(text.find('\n'), std::string::npos);
        EXPECT_EQ(text.find("  "), std::string::npos);
        EXPECT_FALSE(text.empty());
        EXPECT_NE(text.back(), '.');
    }
}
#endif

#if !defined(_WIN32)
// A safe write replaces the file a link points to, not the link, and the new
// file keeps the old one's permissions.
TEST(Files, SafeWriteKeepsLinksAndPermissions) {
    TTestFolder folder;
    const std::string target = folder.Write("target.txt", "old");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    const std::string link = folder.File("link.txt");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    std::string error;
    ASSERT_TRUE(WriteWholeFile(link, "new", error)) << error;
    EXPECT_TRUE(std::filesystem::is_symlink(PathFromUtf8(link)));
    EXPECT_EQ(folder.Read("target.txt"), "new");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}
#endif

TEST(Text, ObjCommentsStayOneLineEach) {
    TSurface surface;
    surface.Rows = 1;
    surface.Cols = 1;
    surface.Points = {{1, 2, 3}};
    EXPECT_EQ(ObjText(surface, {}, {"settings a\nb.ini"}), "# settings a?b.ini\nv 1 2 3\n");
}

}  // namespace
