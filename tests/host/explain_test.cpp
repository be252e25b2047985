// gridhost --explain and --json on a table of small settings files: the key
// facts of each explanation (values, reasons, warnings, shapes placed, the
// Level that would place them), read back from the JSON document and found
// again in the text. A second table explains bytes in this process with the
// values a profile API gave, so that what wine's API makes of a file's mark
// is checked on every platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "explain.h"
#include "explain_text.h"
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

// The largest Level that places every shape, when the level keeps one out.
constexpr int kNoLevelAdvice = -2;  // the level keeps no shape out
constexpr int kNoLevelFits = -1;    // it does, and no Level places them all

// What the explanation must say of a file.
struct TFacts {
    std::map<std::string, TKeyFact> Keys;
    std::vector<std::pair<int, std::string>> Warnings;  // line (0: none), kind
    std::vector<int> Placed = {0, 0, 0, 0};
    const char* OtherReason = "missing";  // of every key not in Keys
    // The keys whose value Windows itself reads otherwise than the module ran
    // on, and what it reads.
    std::map<std::string, TKeyFact> Windows = {};
};

struct TExplainCase {
    const char* Name;
    std::string Bytes;
    TFacts Facts;
    const char* Stopped = nullptr;
    int FittingLevel = kNoLevelAdvice;
    std::vector<std::string> Says = {};  // found in the text as written
    TPath Path = TPath::File;
    // Under wine, whose profile API reads a file with a UTF-8 or UTF-16BE
    // mark as the mark says where Windows does not: the module runs on
    // wine's values, and the explanation must say what they are.
    const TFacts* Wine = nullptr;
};

const std::map<std::string, int> kDefaults = {{"Boxes0Count", 0}, {"Boxes1Count", 0}, {"Boxes2Count", 0},
                                              {"Boxes3Count", 0}, {"Level", 2},       {"Crystallized", 0},
                                              {"Size", 1}};

const TFacts kWineUtf8 = {{{"Boxes0Count", {1, "", 2}}}, {{1, "utf8-mark"}}, {1, 0, 0, 0}, "missing",
                          {{"Boxes0Count", {0, "no section", 0}}}};
const TFacts kWineUtf16Be = {{{"Level", {5, "", 2}}}, {{1, "utf16be"}}, {0, 0, 0, 0}, "missing",
                             {{"Level", {2, "no section", 0}}}};

const TExplainCase kCases[] = {
    {"comment after a value", "[Setup]\nLevel = 3 ; three levels\n",
     {{{"Level", {2, "not an integer", 2}}}, {{2, "trailing-text"}}}},
    {"text after the digits", "[Setup]\nBoxes3Count=3 tiles\n",
     {{{"Boxes3Count", {0, "not an integer", 2}}}, {{2, "trailing-text"}}}},
    {"UTF-8 mark loses the header", "\xEF\xBB\xBF[Setup]\nBoxes0Count=1\n",
     {{}, {{1, "utf8-mark"}, {2, "key-outside-section"}}, {0, 0, 0, 0}, "no section"}, nullptr, kNoLevelAdvice,
     {"a header there is lost"}, TPath::File, &kWineUtf8},
    {"UTF-16BE", Utf16Be(u"[Setup]\r\nLevel=5\r\n"), {{}, {{1, "utf16be"}}, {0, 0, 0, 0}, "no section"}, nullptr,
     kNoLevelAdvice, {}, TPath::File, &kWineUtf16Be},
    {"UTF-16LE reads", Utf16Le(u"[Setup]\r\nLevel=1\r\n"), {{{"Level", {1, "", 2}}}, {}}},
    // Without its mark, Windows reads UTF-16LE a byte at a time: one warning
    // says so, and none about the lines it then seems to have.
    {"UTF-16LE without its mark", Utf16Le(u"[Setup] \r\nLevel=1\r\n", false),
     {{}, {{1, "utf16le-no-mark"}}, {0, 0, 0, 0}, "no section"}, nullptr, kNoLevelAdvice,
     {"the text looks like UTF-16LE without FF FE, and Windows reads it as Windows-1252"}},
    {"misspelt key", "[Setup]\nBoxe0Count=3\nlevle=1\n", {{}, {{2, "misspelt-key"}, {3, "misspelt-key"}}}},
    {"40 boxes asked, one fits", "[Setup]\nBoxes0Count=40\n", {{{"Boxes0Count", {40, "", 2}}}, {}, {1, 0, 0, 0}},
     "grid full", kNoLevelFits, {"no Level places every shape asked for"}},
    {"two boxes fit one Level lower", "[Setup]\nBoxes0Count=2\n", {{{"Boxes0Count", {2, "", 2}}}, {}, {1, 0, 0, 0}},
     "grid full", 1, {"Level 1 or lower places every shape asked for"}},
    {"every kind until the grid is full", "[Setup]\nBoxes0Count=1\nBoxes1Count=1\nBoxes3Count=30\nLevel=0\n",
     {{{"Boxes0Count", {1, "", 2}}, {"Boxes1Count", {1, "", 3}}, {"Boxes3Count", {30, "", 4}}, {"Level", {0, "", 5}}},
      {},
      {1, 1, 0, 21}},
     "grid full", kNoLevelAdvice, {"span 1 column per face section"}},
    {"repeated section and key", "[Setup]\nLevel=1\nLEVEL=3\n[Other]\nSize=0\n[setup]\nBoxes1Count=2\n",
     {{{"Level", {1, "", 2}}},
      {{3, "repeated-key"}, {5, "key-outside-section"}, {6, "repeated-section"}, {7, "key-outside-section"}}}},
    {"key before any header", "Level=1\n[Setup]\n", {{}, {{1, "key-outside-section"}}}},
    {"no section", "[Other]\nLevel=1\n", {{}, {{2, "key-outside-section"}}, {0, 0, 0, 0}, "no section"}},
    {"header text", "[Setup] ; the settings\nLevel=1\n[Other\n",
     {{{"Level", {1, "", 2}}}, {{1, "header-text"}, {3, "header-text"}}}},
    {"level too high", "[Setup]\nLevel=31\nBoxes0Count=1\n",
     {{{"Level", {31, "", 2}}, {"Boxes0Count", {1, "", 3}}}, {{2, "level-too-high"}}}, "level too high", 2},
    // The span stops growing at Level 31: a higher Level is said to act as
    // 31, at 31 nothing is said of it.
    {"level 99 acts as 31", "[Setup]\nLevel=99\nBoxes0Count=1\n",
     {{{"Level", {99, "", 2}}, {"Boxes0Count", {1, "", 3}}}, {{2, "level-too-high"}}}, "level too high", 2,
     {"span 2147483648 columns per face section (Level 99, which acts as 31: the span stops growing there)",
      "Level 99 (which acts as 31: the span stops growing there) makes one face 8589934592 columns wide"}},
    {"level 32 acts as 31", "[Setup]\nLevel=32\nBoxes0Count=1\n",
     {{{"Level", {32, "", 2}}, {"Boxes0Count", {1, "", 3}}}, {{2, "level-too-high"}}}, "level too high", 2,
     {"(Level 32, which acts as 31: the span stops growing there)"}},
    {"level 31 is itself", "[Setup]\nLevel=31\nBoxes0Count=1\n",
     {{{"Level", {31, "", 2}}, {"Boxes0Count", {1, "", 3}}}, {{2, "level-too-high"}}}, "level too high", 2,
     {"span 2147483648 columns per face section (Level 31); "}},
    // At 129 columns a face of Level 6 takes 256: not even a tile fits.
    {"level too high for a tile", "[Setup]\nLevel=6\nBoxes3Count=1\n",
     {{{"Level", {6, "", 2}}, {"Boxes3Count", {1, "", 3}}}, {{2, "level-too-high"}}}, "level too high", 5,
     {"Level 5 or lower places every shape asked for"}},
    {"Level 6 fits a tile in 257 columns", "[Setup]\nSize=0\nLevel=6\nBoxes3Count=1\n",
     {{{"Size", {0, "", 2}}, {"Level", {6, "", 3}}, {"Boxes3Count", {1, "", 4}}}, {}, {0, 0, 0, 1}}},
    {"Level 7 fits nothing in 257 columns", "[Setup]\nSize=0\nLevel=7\nBoxes3Count=1\n",
     {{{"Size", {0, "", 2}}, {"Level", {7, "", 3}}, {"Boxes3Count", {1, "", 4}}}, {{3, "level-too-high"}}},
     "level too high", 6},
    {"negative level", "[Setup]\nLevel=-2\nBoxes3Count=1\n",
     {{{"Level", {-2, "", 2}}, {"Boxes3Count", {1, "", 3}}}, {{2, "negative-level"}}, {0, 0, 0, 1}}, nullptr,
     kNoLevelAdvice, {"Level -2 acts as 0"}},
    {"negative count", "[Setup]\nBoxes2Count=-3\nBoxes3Count=2\n",
     {{{"Boxes2Count", {-3, "", 2}}, {"Boxes3Count", {2, "", 3}}}, {{2, "negative-count"}}, {0, 0, 0, 2}}},
    {"the widest values", "[Setup]\nBoxes1Count=2147483647\nBoxes2Count=-2147483648\n",
     {{{"Boxes1Count", {2147483647, "", 2}}, {"Boxes2Count", {-2147483647 - 1, "", 3}}},
      {{3, "negative-count"}},
      {0, 1, 0, 0}},
     "grid full", kNoLevelFits},
    {"empty value", "[Setup]\nSize=\n", {{{"Size", {1, "empty", 2}}}, {}}},
    {"out of range", "[Setup]\nBoxes3Count=2147483648\n", {{{"Boxes3Count", {0, "out of range", 2}}}, {}}},
    {"a word for a boolean", "[Setup]\nCrystallized=yes\n", {{{"Crystallized", {0, "not an integer", 2}}}, {}}},
    {"a boolean written as 2", "[Setup]\nCrystallized=2\n", {{{"Crystallized", {1, "", 2}}}, {}}},
    {"quoted value", "[Setup]\nLevel=\"1\"\n", {{{"Level", {1, "", 2}}}, {}}},
    {"no file", "", {{}, {}, {0, 0, 0, 0}, "no file"}, nullptr, kNoLevelAdvice, {}, TPath::Missing},
    {"a folder", "", {{}, {}, {0, 0, 0, 0}, "no file"}, nullptr, kNoLevelAdvice, {}, TPath::Folder},
#if !defined(_WIN32)
    {"not readable", "[Setup]\nLevel=1\n", {{}, {}, {0, 0, 0, 0}, "not readable"}, nullptr, kNoLevelAdvice, {},
     TPath::Locked},
#endif
};

void PrintTo(const TExplainCase& c, std::ostream* os) { *os << c.Name; }

// A case's name as a test's: letters and digits, the rest '_'.
template <class TCase>
std::string CaseName(const testing::TestParamInfo<TCase>& p) {
    std::string name;
    for (const char* c = p.param.Name; *c != '\0'; ++c) {
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    }
    return name;
}

// The key table's line of `key` in the text.
std::string KeyLine(const std::string& text, const std::string& key) {
    const std::size_t at = text.find("\n    " + key + " ");
    if (at == std::string::npos) return "";
    return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

// Where a key's value came from, or why the default applies, in the JSON and
// on the key's line of the text, which starts in the same column for every
// key whatever its value.
void CheckKeyFact(const TJson& k, const std::string& line, const TKeyFact& fact) {
    constexpr std::size_t kSourceColumn = 30;
    EXPECT_EQ(k["value"], fact.Value);
    EXPECT_EQ(k["default"], *fact.Reason != '\0');
    EXPECT_EQ(k["reason"], *fact.Reason != '\0' ? TJson(fact.Reason) : TJson(nullptr));
    EXPECT_EQ(k["line"], fact.Line != 0 ? TJson(fact.Line) : TJson(nullptr));
    if (*fact.Reason != '\0') {
        EXPECT_EQ(line.find("default (" + std::string(fact.Reason) + ")"), kSourceColumn) << line;
    } else {
        EXPECT_EQ(line.find("line " + std::to_string(fact.Line) + ": "), kSourceColumn) << line;
    }
    if (std::string(fact.Reason) == "missing") {
        EXPECT_NE(line.find("not set"), std::string::npos) << line;
    }
}

void CheckKeys(const TFacts& facts, const TJson& doc, const std::string& text) {
    for (const auto& [key, defaultValue] : kDefaults) {
        SCOPED_TRACE(key);
        const auto listed = facts.Keys.find(key);
        const TKeyFact fact = listed != facts.Keys.end() ? listed->second : TKeyFact{defaultValue, facts.OtherReason, 0};
        const TJson& k = doc["keys"][key];
        const std::string line = KeyLine(text, key);
        ASSERT_FALSE(line.empty()) << text;
        CheckKeyFact(k, line, fact);
        // The line under the key's, when Windows reads it otherwise.
        const auto windows = facts.Windows.find(key);
        ASSERT_EQ(k.contains("windows"), windows != facts.Windows.end()) << k;
        if (windows == facts.Windows.end()) continue;
        const std::size_t at = text.find(line + "\n") + line.size() + 1;
        const std::string next = text.substr(at, text.find('\n', at) - at);
        EXPECT_EQ(next.find("Windows itself reads " + std::to_string(windows->second.Value) + ": "), 30u) << next;
        EXPECT_EQ(k["windows"]["value"], windows->second.Value);
        EXPECT_EQ(k["windows"]["reason"], TJson(windows->second.Reason));
    }
}

void CheckWarnings(const TFacts& facts, const TJson& doc, const std::string& text) {
    std::set<std::pair<int, std::string>> warnings;
    for (const TJson& w : doc["warnings"]) {
        warnings.insert({w["line"].is_null() ? 0 : w["line"].get<int>(), w["kind"].get<std::string>()});
        EXPECT_FALSE(w["message"].get<std::string>().empty());
        // The text gives the same message.
        EXPECT_NE(text.find(w["kind"].get<std::string>() + ": " + w["message"].get<std::string>()),
                  std::string::npos)
            << w;
    }
    const std::set<std::pair<int, std::string>> expected(facts.Warnings.begin(), facts.Warnings.end());
    EXPECT_EQ(warnings, expected);
    for (const auto& [line, kind] : facts.Warnings) {
        const std::string where = line != 0 ? "line " + std::to_string(line) + ": " : "";
        EXPECT_NE(text.find("    " + where + kind + ": "), std::string::npos) << kind << " in:\n" << text;
    }
}

// The shapes placed, where the layout stopped, and the rows of shapes by
// name, in the JSON and the text alike.
void CheckLayout(const TExplainCase& c, const TFacts& facts, const TJson& doc, const std::string& text) {
    const TJson& layout = doc["layout"];
    const TJson& kinds = layout["kinds"];
    ASSERT_EQ(kinds.size(), std::size(kShapeKindTable));
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        EXPECT_EQ(kinds[k]["placed"], k < facts.Placed.size() ? facts.Placed[k] : 0) << kinds[k]["name"];
    }
    EXPECT_EQ(layout["stopped"], c.Stopped != nullptr ? TJson(c.Stopped) : TJson(nullptr));
    if (layout.contains("stopped_at")) {
        // Counted from 1, as the text counts.
        const TJson& at = layout["stopped_at"];
        const std::string shape = at["shape"].get<std::string>() + " " + std::to_string(at["index"].get<int>());
        EXPECT_NE(text.find("    stopped: " + shape + " of "), std::string::npos) << text;
    }
    for (std::size_t r = 0; r < layout["shape_rows"].size(); ++r) {
        std::string shapes;
        for (const TJson& shape : layout["shape_rows"][r]["shapes"]) {
            shapes += (shapes.empty() ? "" : ", ") + shape["shape"].get<std::string>() + " " +
                      std::to_string(shape["index"].get<int>());
        }
        EXPECT_NE(text.find("    row " + std::to_string(r + 1) + " at z "), std::string::npos) << text;
        EXPECT_NE(text.find(": " + shapes + "\n"), std::string::npos) << shapes << " in:\n" << text;
    }
    if (c.FittingLevel == kNoLevelAdvice) {
        EXPECT_FALSE(layout.contains("largest_fitting_level")) << layout;
    } else {
        EXPECT_EQ(layout["largest_fitting_level"], c.FittingLevel >= 0 ? TJson(c.FittingLevel) : TJson(nullptr));
        const std::string advice = c.FittingLevel >= 0
                                       ? "    Level " + std::to_string(c.FittingLevel) +
                                             " or lower places every shape asked for\n"
                                       : "    no Level places every shape asked for";
        EXPECT_NE(text.find(advice), std::string::npos) << text;
    }
}

// Runs gridhost on `path` with --json and with --explain and checks what
// both say against the case.
void CheckExplanation(const TExplainCase& c, const std::string& path, const std::string& module = BOXES_MODULE_PATH) {
    const THostResult json = RunInProcess({"--json", module, path});
    ASSERT_EQ(json.Exit, 0) << json.Err;
    const TJson doc = TJson::parse(json.Out);
    const THostResult text = RunInProcess({"--explain", module, path});
    ASSERT_EQ(text.Exit, 0) << text.Err;
#if defined(_WIN32)
    const TFacts& facts = c.Wine != nullptr ? *c.Wine : c.Facts;
#else
    const TFacts& facts = c.Facts;
#endif
    CheckKeys(facts, doc, text.Out);
    CheckWarnings(facts, doc, text.Out);
    CheckLayout(c, facts, doc, text.Out);
    // The words of the text are those of the file as Windows reads it.
    for (const std::string& words : c.Says) {
        if (&facts != &c.Facts) break;
        EXPECT_NE(text.Out.find(words), std::string::npos) << words << " in:\n" << text.Out;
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
            // root, on a copy of the module that it may load.
            TTestFolder modules;
            const std::string module = ModuleAnyoneCanLoad(modules, BOXES_MODULE_PATH);
            EXPECT_EXIT(
                {
                    if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::exit(2);
                    CheckExplanation(c, path, module);
                    std::exit(testing::Test::HasFailure() ? 1 : 0);
                },
                testing::ExitedWithCode(0), "");
            return;
        }
    }
#endif
    CheckExplanation(c, path);
}

INSTANTIATE_TEST_SUITE_P(Table, Explanation, testing::ValuesIn(kCases),
                         CaseName<TExplainCase>);

// The explanation over a file's bytes and the values a profile API gave, on
// every platform: the key is explained by the reading that gives the API's
// value, and where Windows' own rules read it otherwise, that is said too.
struct TApiCase {
    const char* Name;
    std::string Bytes;
    TSettingKey Key;
    std::u16string ApiText;  // the API's text for Key; every other key reads as Windows' rules read it
    TKeyFact Ran;            // what the module ran on
    bool ApiReadsMark;
    const char* Encoding;
    const TKeyFact* Windows;  // what Windows' rules give, where the value differs
    const char* Says;         // in the text
};

const TKeyFact kWindowsNoSectionZero = {0, "no section", 0};
const TKeyFact kWindowsNoSectionTwo = {2, "no section", 0};
const TKeyFact kWindowsLevelThree = {3, "", 2};

const TApiCase kApiCases[] = {
    {"a UTF-8 mark read as UTF-8", "\xEF\xBB\xBF[Setup]\nBoxes0Count=1\n", TSettingKey::Boxes0Count, u"1",
     {1, "", 2}, true, "utf-8", &kWindowsNoSectionZero, "Windows itself reads it as Windows-1252 text"},
    {"UTF-16BE read as such", Utf16Be(u"[Setup]\r\nLevel=5\r\n"), TSettingKey::Level, u"5", {5, "", 2}, true,
     "utf-16be", &kWindowsNoSectionTwo, "Windows itself reads it as Windows-1252 text full of NULs"},
    {"the API agrees", "[Setup]\nLevel=3\n", TSettingKey::Level, u"3", {3, "", 2}, false, "windows-1252", nullptr,
     "line 2: \"Level=3\""},
    {"a value no reading gives", "[Setup]\nLevel=3\n", TSettingKey::Level, u"4", {4, "", 0}, false, "windows-1252",
     &kWindowsLevelThree, "the profile API gives \"4\""},
};

class ExplanationOverBytes : public testing::TestWithParam<TApiCase> {};

void PrintTo(const TApiCase& c, std::ostream* os) { *os << c.Name; }

TEST_P(ExplanationOverBytes, ExplainsWhatTheModuleRanOn) {
    const TApiCase& c = GetParam();
    TMemorySource memory{reinterpret_cast<const unsigned char*>(c.Bytes.data()), c.Bytes.size()};
    TProfileValue windows[kSettingsKeyCount];
    ProfileLookup(MemoryByteSource(memory), kSettingsSection, kSettingsKeys, windows, kSettingsKeyCount);
    auto api = std::make_unique<TProfileValue[]>(kSettingsKeyCount);
    std::copy(windows, windows + kSettingsKeyCount, api.get());
    TProfileValue& value = api[SettingIndex(c.Key)];
    std::copy(c.ApiText.begin(), c.ApiText.end(), value.Text);
    value.Text[c.ApiText.size()] = 0;
    value.Length = c.ApiText.size();

    memory = {reinterpret_cast<const unsigned char*>(c.Bytes.data()), c.Bytes.size()};
    const TExplanation e = Explain(MemoryByteSource(memory), TProfileFileStatus::Read, "settings.ini", 9, 129, api.get());
    const TKeyExplanation& key = e.Keys[SettingIndex(c.Key)];
    EXPECT_EQ(key.Ran.Value, c.Ran.Value);
    EXPECT_EQ(key.Ran.Line, static_cast<std::size_t>(c.Ran.Line));
    EXPECT_STREQ(ReasonText(key.Ran.Reason).Name, c.Ran.Reason);
    EXPECT_EQ(SettingValue(e.Settings, c.Key), c.Ran.Value);
    EXPECT_EQ(e.ApiReadsMark, c.ApiReadsMark);
    EXPECT_STREQ(EncodingName(e), c.Encoding);
    ASSERT_EQ(key.WindowsDiffers, c.Windows != nullptr);
    if (c.Windows != nullptr) {
        EXPECT_EQ(key.Windows.Value, c.Windows->Value);
        EXPECT_EQ(key.Windows.Line, static_cast<std::size_t>(c.Windows->Line));
        EXPECT_STREQ(ReasonText(key.Windows.Reason).Name, c.Windows->Reason);
    }
    // Every other key is what both read alike.
    for (std::size_t k = 0; k < kSettingsKeyCount; ++k) {
        if (k == SettingIndex(c.Key)) continue;
        EXPECT_FALSE(e.Keys[k].WindowsDiffers) << k;
    }
    const std::string text = ExplanationText(e);
    EXPECT_NE(text.find(c.Says), std::string::npos) << text;
    // A mark the API read is no longer said to lose the header for this run.
    if (c.ApiReadsMark) {
        EXPECT_EQ(e.Warnings.size(), 1u);
        EXPECT_EQ(text.find("key-outside-section"), std::string::npos) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ExplanationOverBytes, testing::ValuesIn(kApiCases),
                         CaseName<TApiCase>);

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
    // The explanation says whose rules it follows: gridhost's copy, which
    // gives the loaded module's grid.
    EXPECT_NE(explained.Out.find("\nexplanation (gridhost "), std::string::npos) << explained.Out;
    EXPECT_NE(explained.Out.find("'s copy of the rules, which matches the loaded module)\n"), std::string::npos)
        << explained.Out;
    EXPECT_EQ(doc["rules"]["matches_module"], true);
    EXPECT_EQ(doc["rules"]["first_difference"], nullptr);
    EXPECT_EQ(doc["rules"]["explanation_by"].get<std::string>().rfind("gridhost ", 0), 0u);
}

}  // namespace
