// gridhost's pictures, drawn by gnuplot: each checked for being a PNG file of
// the size asked for, not pixel by pixel. Built only where gnuplot was found.
//
// Every test here runs gridhost's run function in this process
// (RunInProcess): they test its logic, the options of a picture, the file it
// writes and its error paths, and none depends on gridhost being a process of
// its own. gnuplot is one either way: the run function starts it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "host_test_support.h"

namespace {

// A PNG starts with its 8-byte signature and the IHDR chunk, whose data
// begins with the width and the height as big-endian 32-bit numbers.
void ExpectPng(const std::string& bytes, uint32_t width, uint32_t height) {
    ASSERT_GE(bytes.size(), 33u);
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
    EXPECT_EQ(bytes.substr(12, 4), "IHDR");
    const auto be32 = [&](std::size_t at) {
        uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    EXPECT_EQ(be32(8), 13u) << "IHDR length";
    EXPECT_EQ(be32(16), width);
    EXPECT_EQ(be32(20), height);
    // A picture of a scene is more than its header: a few kilobytes at least.
    EXPECT_GT(bytes.size(), 2000u);
}

struct TPictureCase {
    const char* Name;
    const char* Example;  // file in examples/
    std::vector<std::string> Options;
    uint32_t Width, Height;
};

void PrintTo(const TPictureCase& c, std::ostream* os) { *os << c.Name << ' ' << c.Example; }

class HostPicture : public testing::TestWithParam<TPictureCase> {};

TEST_P(HostPicture, IsAPngOfTheSizeAskedFor) {
    const TPictureCase& c = GetParam();
    TTestFolder folder;
    std::vector<std::string> args = {"--gnuplot", GNUPLOT_PATH, "--png", folder.File("p.png")};
    args.insert(args.end(), c.Options.begin(), c.Options.end());
    args.insert(args.end(), {BOXES_MODULE_PATH, std::string(EXAMPLES_DIR) + "/" + c.Example});
    const THostResult result = RunInProcess(args);
    ASSERT_EQ(result.Exit, 0) << result.Err;
    ExpectPng(folder.Read("p.png"), c.Width, c.Height);
}

INSTANTIATE_TEST_SUITE_P(
    Styles, HostPicture,
    testing::Values(TPictureCase{"shaded", "all-kinds-smooth.ini", {}, 800, 600},
                    TPictureCase{"mesh", "all-kinds-stepped.ini", {"--style", "mesh", "--size", "640x480"}, 640, 480},
                    TPictureCase{"view", "level-3-smooth.ini", {"--view", "80,300", "--keep-zero-area"}, 800, 600}),
    [](const testing::TestParamInfo<TPictureCase>& param) { return std::string(param.param.Name); });

TEST(HostPictureEdges, EmptySurfaceStillGivesAPicture) {
    TTestFolder folder;
    const THostResult result =
        RunInProcess({"--gnuplot", GNUPLOT_PATH, "--png", folder.File("empty.png"), BOXES_MODULE_PATH,
                      folder.File("none.ini")});
    ASSERT_EQ(result.Exit, 0) << result.Err;
    ExpectPng(folder.Read("empty.png"), 800, 600);
}

TEST(HostPictureEdges, QuotesAndSpacesInNamesReachGnuplotUntouched) {
    // The title comes from the settings file's name and the picture goes to a
    // path of the user's: neither is ever parsed as gnuplot code or by a shell.
    TTestFolder folder;
    const std::string settings = folder.Write("it's a \"scene\"; $(x).ini", "[Setup]\nBoxes3Count=2\nLevel=0\n");
    const std::string picture = folder.File("out 'quoted' \"pic\".png");
    const THostResult result = RunInProcess({"--gnuplot", GNUPLOT_PATH, "--png", picture, BOXES_MODULE_PATH, settings});
    ASSERT_EQ(result.Exit, 0) << result.Err;
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(picture, bytes));
    ExpectPng(bytes, 800, 600);
}

TEST(HostPictureEdges, UnwritablePicturePath) {
    TTestFolder folder;
    const std::string path = folder.File("no-such-folder/p.png");
    ExpectOneLineError(RunInProcess({"--gnuplot", GNUPLOT_PATH, "--png", path, BOXES_MODULE_PATH,
                                     std::string(EXAMPLES_DIR) + "/all-kinds-smooth.ini"}),
                       5, "cannot write " + path);
}

TEST(HostPictureEdges, GnuplotThatFails) {
    // A "gnuplot" that exits with status 1 and draws nothing.
    TTestFolder folder;
    ExpectOneLineError(RunInProcess({"--gnuplot", "false", "--png", folder.File("p.png"), BOXES_MODULE_PATH,
                                     folder.File("none.ini")}),
                       5, "false failed (exit status 1)");
    EXPECT_FALSE(std::filesystem::exists(folder.Folder.Path / "p.png"));
}

#if !defined(_WIN32)
// The script gridhost hands gnuplot, caught by a stand-in that keeps it and
// draws nothing (so the run fails with status 5, as it should).
std::string PlotScriptFor(const TTestFolder& folder, const std::string& settings) {
    const std::string keeper = folder.Write("keeper.sh", "#!/bin/sh\ncp \"$2\" \"$(dirname \"$0\")/plot.gp\"\nexit 1\n");
    EXPECT_EQ(::chmod(keeper.c_str(), 0755), 0);
    const THostResult result =
        RunInProcess({"--gnuplot", keeper, "--png", folder.File("p.png"), BOXES_MODULE_PATH, settings});
    EXPECT_EQ(result.Exit, 5) << result.Err;
    return folder.Read("plot.gp");
}

// The numbers after `prefix` on the script's line that starts with it, split
// at commas and colons.
std::vector<double> Numbers(const std::string& script, const std::string& prefix) {
    const std::size_t at = script.find("\n" + prefix);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no line " << prefix << " in:\n" << script;
        return {};
    }
    std::size_t from = at + 1 + prefix.size();
    const std::string line = script.substr(from, script.find('\n', from) - from);
    std::vector<double> numbers;
    for (std::size_t i = 0; i < line.size();) {
        char* end = nullptr;
        const double value = std::strtod(line.c_str() + i, &end);
        if (end == line.c_str() + i) {
            if (line[i] == ' ' && !numbers.empty()) break;
            ++i;
            continue;
        }
        numbers.push_back(value);
        i = static_cast<std::size_t>(end - line.c_str());
    }
    return numbers;
}

class HostPictureAxes : public testing::TestWithParam<const char*> {};

// Each axis's name sits by the middle of its axis (x along the front, y
// along the right, z up the left), and the y and z ticks start above their
// lowest values, so that no two tick labels meet at a corner the axes share.
TEST_P(HostPictureAxes, NamesSitByTheirAxesAndTicksDoNotMeet) {
    TTestFolder folder;
    const std::string settings = folder.Write("s.ini", GetParam());
    const std::string script = PlotScriptFor(folder, settings);
    EXPECT_EQ(script.find("set xlabel"), std::string::npos);
    EXPECT_EQ(script.find("set ylabel"), std::string::npos);
    const std::vector<double> x = Numbers(script, "set xrange [");
    const std::vector<double> y = Numbers(script, "set yrange [");
    const std::vector<double> z = Numbers(script, "set zrange [");
    ASSERT_EQ(x.size(), 2u);
    ASSERT_EQ(y.size(), 2u);
    ASSERT_EQ(z.size(), 2u);
    EXPECT_EQ(Numbers(script, "set label 101 \"x\" at "), (std::vector<double>{(x[0] + x[1]) / 2, y[0], z[0]}));
    EXPECT_EQ(Numbers(script, "set label 102 \"y\" at "), (std::vector<double>{x[1], (y[0] + y[1]) / 2, z[0]}));
    EXPECT_EQ(Numbers(script, "set label 103 \"z\" at "), (std::vector<double>{x[0], y[0], (z[0] + z[1]) / 2}));
    for (const auto& [tics, range] : {std::pair{"set ytics ", y}, std::pair{"set ztics ", z}}) {
        const std::vector<double> start = Numbers(script, tics);
        ASSERT_GE(start.size(), 2u) << tics;
        EXPECT_GT(start[0], range[0]) << tics;
        EXPECT_LE(start[0] - start[1], range[0]) << tics;
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, HostPictureAxes,
                         testing::Values("[Setup]\nBoxes0Count=1\nBoxes1Count=1\nBoxes2Count=1\nBoxes3Count=3\nLevel=1\nSize=0\n",
                                         "[Setup]\n", "[Setup]\nBoxes3Count=15\nLevel=0\n",
                                         "[Setup]\nBoxes0Count=1\nLevel=0\nCrystallized=1\n"));
#endif

}  // namespace
