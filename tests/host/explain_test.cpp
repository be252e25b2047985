// gridhost --explain and --json on a table of small settings files: the key
// facts of each explanation (values, reasons, warnings, shapes placed), read
// back from the JSON document and found again in the text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "host_test_support.h"
#include "module.h"
#include "test_files.h"

namespace {

using TJson = nlohmann::json;

enum class TPath { File, Missing, Folder, Locked };

// What the explanation must say of one key; keys not listed are missing
// from a found section and keep their defaults.
struct TKeyFact {
    int Value;
    const char* Reason;  // "" when the value was read
    int Line;            // 0: not found
};

struct TExplainCase {
    const char* Name;
    std::string Bytes;
    std::map<std::string, TKeyFact> Keys;
    std::vector<std::pair<int, std::string>> Warnings;  // line, kind
    std::vector<int> Placed = {0, 0, 0, 0};
    const char* Stopped = nullptr;
    TPath Path = TPath::File;
    const char* OtherReason = "missing";  // of every key not in Keys
    // Wine's profile API reads this file otherwise than Windows (a UTF-8 or
    // UTF-16BE mark): under wine the module runs on wine's values, and the
    // explanation must say that the API differs.
    bool WineDiffers = false;
};

const std::map<std::string, int> kDefaults = {{"Boxes0Count", 0}, {"Boxes1Count", 0}, {"Boxes2Count", 0},
                                              {"Boxes3Count", 0}, {"Level", 2},       {"Crystallized", 0},
                                              {"Size", 1}};

const TExplainCase kCases[] = {
    {"comment after a value", "[Setup]\nLevel = 3 ; three levels\n",
     {{"Level", {2, "not an integer", 2}}}, {{2, "trailing-text"}}},
    {"text after the digits", "[Setup]\nBoxes3Count=3 tiles\n",
     {{"Boxes3Count", {0, "not an integer", 2}}}, {{2, "trailing-text"}}},
    {"UTF-8 mark loses the header", "\xEF\xBB\xBF[Setup]\nBoxes0Count=1\n", {},
     {{1, "utf8-mark"}, {2, "key-outside-section"}}, {0, 0, 0, 0}, nullptr, TPath::File, "no section", true},
    {"UTF-16BE", Utf16Be(u"[Setup]\r\nLevel=5\r\n"), {}, {{1, "utf16be"}}, {0, 0, 0, 0}, nullptr, TPath::File,
     "no section", true},
    {"UTF-16LE reads", Utf16Le(u"[Setup]\r\nLevel=1\r\n"), {{"Level", {1, "", 2}}}, {}},
    {"misspelt key", "[Setup]\nBoxe0Count=3\nlevle=1\n", {}, {{2, "misspelt-key"}, {3, "misspelt-key"}}},
    {"40 boxes asked, one fits", "[Setup]\nBoxes0Count=40\n", {{"Boxes0Count", {40, "", 2}}}, {}, {1, 0, 0, 0},
     "grid full"},
    {"every kind until the grid is full", "[Setup]\nBoxes0Count=1\nBoxes1Count=1\nBoxes3Count=30\nLevel=0\n",
     {{"Boxes0Count", {1, "", 2}}, {"Boxes1Count", {1, "", 3}}, {"Boxes3Count", {30, "", 4}}, {"Level", {0, "", 5}}},
     {}, {1, 1, 0, 21}, "grid full"},
    {"repeated section and key",
     "[Setup]\nLevel=1\nLEVEL=3\n[Other]\nSize=0\n[setup]\nBoxes1Count=2\n",
     {{"Level", {1, "", 2}}},
     {{3, "repeated-key"}, {5, "key-outside-section"}, {6, "repeated-section"}, {7, "key-outside-section"}}},
    {"key before any header", "Level=1\n[Setup]\n", {}, {{1, "key-outside-section"}}},
    {"no section", "[Other]\nLevel=1\n", {}, {{2, "key-outside-section"}}, {0, 0, 0, 0}, nullptr, TPath::File,
     "no section"},
    {"header text", "[Setup] ; the settings\nLevel=1\n[Other\n", {{"Level", {1, "", 2}}},
     {{1, "header-text"}, {3, "header-text"}}},
    {"level too high", "[Setup]\nLevel=31\nBoxes0Count=1\n",
     {{"Level", {31, "", 2}}, {"Boxes0Count", {1, "", 3}}}, {{2, "level-too-high"}}, {0, 0, 0, 0},
     "level too high"},
    {"negative count", "[Setup]\nBoxes2Count=-3\nBoxes3Count=2\n",
     {{"Boxes2Count", {-3, "", 2}}, {"Boxes3Count", {2, "", 3}}}, {{2, "negative-count"}}, {0, 0, 0, 2}},
    {"empty value", "[Setup]\nSize=\n", {{"Size", {1, "empty", 2}}}, {}},
    {"out of range", "[Setup]\nBoxes3Count=2147483648\n", {{"Boxes3Count", {0, "out of range", 2}}}, {}},
    {"a word for a boolean", "[Setup]\nCrystallized=yes\n", {{"Crystallized", {0, "not an integer", 2}}}, {}},
    {"a boolean written as 2", "[Setup]\nCrystallized=2\n", {{"Crystallized", {1, "", 2}}}, {}},
    {"quoted value", "[Setup]\nLevel=\"1\"\n", {{"Level", {1, "", 2}}}, {}},
    {"no file", "", {}, {}, {0, 0, 0, 0}, nullptr, TPath::Missing, "no file"},
    {"a folder", "", {}, {}, {0, 0, 0, 0}, nullptr, TPath::Folder, "no file"},
#if !defined(_WIN32)
    {"not readable", "[Setup]\nLevel=1\n", {}, {}, {0, 0, 0, 0}, nullptr, TPath::Locked, "not readable"},
#endif
};

void PrintTo(const TExplainCase& c, std::ostream* os) { *os << c.Name; }

// Runs gridhost on `path` with --json and with --explain and checks what
// both say against the case.
void CheckExplanation(const TExplainCase& c, const std::string& path) {
    const THostResult json = RunInProcess({"--json", BOXES_MODULE_PATH, path});
    ASSERT_EQ(json.Exit, 0) << json.Err;
    const TJson doc = TJson::parse(json.Out);
    const THostResult text = RunInProcess({"--explain", BOXES_MODULE_PATH, path});
    ASSERT_EQ(text.Exit, 0) << text.Err;
#if defined(_WIN32)
    const bool underWine = c.WineDiffers;
#else
    const bool underWine = false;
#endif
    for (const auto& [key, defaultValue] : kDefaults) {
        SCOPED_TRACE(key);
        const auto listed = c.Keys.find(key);
        const TKeyFact fact = listed != c.Keys.end() ? listed->second : TKeyFact{defaultValue, c.OtherReason, 0};
        const TJson& k = doc["keys"][key];
        if (underWine) {
            if (k["value"] != fact.Value) {
                EXPECT_TRUE(k.contains("api_text")) << k;
            }
        } else {
            EXPECT_EQ(k["value"], fact.Value);
        }
        EXPECT_EQ(k["default"], *fact.Reason != '\0');
        EXPECT_EQ(k["reason"], *fact.Reason != '\0' ? TJson(fact.Reason) : TJson(nullptr));
        EXPECT_EQ(k["line"], fact.Line != 0 ? TJson(fact.Line) : TJson(nullptr));
        // The key's own line of the text says the same.
        const std::size_t at = text.Out.find("\n    " + key + " ");
        ASSERT_NE(at, std::string::npos) << text.Out;
        const std::string line = text.Out.substr(at + 1, text.Out.find('\n', at + 1) - at - 1);
        if (*fact.Reason != '\0') {
            EXPECT_NE(line.find("default (" + std::string(fact.Reason) + ")"), std::string::npos) << line;
        } else {
            EXPECT_NE(line.find("line " + std::to_string(fact.Line) + ": "), std::string::npos) << line;
        }
    }

    std::set<std::pair<int, std::string>> warnings;
    for (const TJson& w : doc["warnings"]) {
        warnings.insert({w["line"].get<int>(), w["kind"].get<std::string>()});
        EXPECT_FALSE(w["message"].get<std::string>().empty());
    }
    const std::set<std::pair<int, std::string>> expected(c.Warnings.begin(), c.Warnings.end());
    EXPECT_EQ(warnings, expected);
    for (const auto& [line, kind] : c.Warnings) {
        EXPECT_NE(text.Out.find("line " + std::to_string(line) + ": " + kind + ": "), std::string::npos)
            << kind << " in:\n" << text.Out;
    }

    const TJson& kinds = doc["layout"]["kinds"];
    ASSERT_EQ(kinds.size(), 4u);
    for (std::size_t k = 0; k < 4 && !underWine; ++k) EXPECT_EQ(kinds[k]["placed"], c.Placed[k]) << kinds[k]["name"];
    EXPECT_EQ(doc["layout"]["stopped"], c.Stopped != nullptr ? TJson(c.Stopped) : TJson(nullptr));
    if (c.Stopped != nullptr) {
        EXPECT_NE(text.Out.find("    stopped: "), std::string::npos) << text.Out;
    }
}

class Explanation : public testing::TestWithParam<TExplainCase> {};

TEST_P(Explanation, GivesTheKeyFactsInTextAndJson) {
    const TExplainCase& c = GetParam();
    TTestFolder folder;
    std::string path = folder.File("settings.ini");
    if (c.Path == TPath::File || c.Path == TPath::Locked) folder.Write("settings.ini", c.Bytes);
    if (c.Path == TPath::Folder) path = PathToUtf8(folder.Folder.Path);
#if !defined(_WIN32)
    if (c.Path == TPath::Locked) {
        ASSERT_EQ(::chmod(path.c_str(), 0), 0);
        if (::geteuid() == 0) {
            // Root reads any file: the check runs in a child that has given up
            // root. The module stays loaded from here, so that the child
            // needs no access to its file.
            TLoadedModule keep;
            std::string error;
            ASSERT_TRUE(OpenModule(BOXES_MODULE_PATH, keep, error)) << error;
            EXPECT_EXIT(
                {
                    if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::exit(2);
                    CheckExplanation(c, path);
                    std::exit(testing::Test::HasFailure() ? 1 : 0);
                },
                testing::ExitedWithCode(0), "");
            CloseModule(keep);
            return;
        }
    }
#endif
    CheckExplanation(c, path);
}

INSTANTIATE_TEST_SUITE_P(Table, Explanation, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TExplainCase>& p) {
                             std::string name;
                             for (const char* c = p.param.Name; *c != '\0'; ++c) {
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });

// The document holds the summary as well, and the file's facts; the text
// summary is unchanged by --explain but for the explanation after it.
TEST(ExplanationJson, HoldsTheSummaryAndTheFile) {
    TTestFolder folder;
    const std::string path = folder.Write("settings.ini", "[Setup]\nBoxes0Count=1\nSize=0\nLevel=0\n");
    const THostResult json = RunInProcess({"--json", "--points", folder.File("points.txt"), BOXES_MODULE_PATH, path});
    ASSERT_EQ(json.Exit, 0) << json.Err;
    const TJson doc = TJson::parse(json.Out);
    EXPECT_EQ(doc["name"], "Boxes,4");
    EXPECT_EQ(doc["kind"], 2);
    EXPECT_EQ(doc["grid"]["rows"], 5);
    EXPECT_EQ(doc["grid"]["cols"], 257);
    EXPECT_EQ(doc["file"]["status"], "read");
    EXPECT_EQ(doc["file"]["encoding"], "windows-1252");
    EXPECT_EQ(doc["file"]["path"], path);
    EXPECT_EQ(doc["layout"]["span"], 1);
    EXPECT_EQ(doc["layout"]["columns"], 257);
    EXPECT_EQ(doc["layout"]["kinds"][0]["columns_each"], 24);
    EXPECT_EQ(doc["layout"]["origin_columns"], 233);
    EXPECT_EQ(doc["outputs"]["points"]["path"], folder.File("points.txt"));
    EXPECT_EQ(doc["outputs"]["points"]["points"], 5 * 257);

    const THostResult plain = RunInProcess({BOXES_MODULE_PATH, path});
    const THostResult explained = RunInProcess({"--explain", BOXES_MODULE_PATH, path});
    ASSERT_EQ(explained.Out.rfind(plain.Out, 0), 0u) << "the summary comes first, as it is without --explain";
    EXPECT_NE(explained.Out.find("\nexplanation\n"), std::string::npos);
}

}  // namespace
