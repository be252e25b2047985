// gridhost's pictures, drawn by gnuplot: each checked for being a PNG file of
// the size asked for, not pixel by pixel. Built only where gnuplot was found.
//
// Every test here runs gridhost's run function in this process
// (RunInProcess): they test its logic, the options of a picture, the file it
// writes and its error paths, and none depends on gridhost being a process of
// its own. gnuplot is one either way: the run function starts it.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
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

}  // namespace
