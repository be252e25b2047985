// The settings reader: the integer read, the profile-file rules, and the
// settings a file gives.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "ini_file.h"
#include "profile_text.h"
#include "settings.h"
#include "temp_file.h"
#include "text_files.h"

namespace {

using namespace std::string_literals;

// IntegerCase is one text for ParseIniInteger, whether it should parse, and the value it should
// give; value is checked only when parses is true.
struct IntegerCase {
    std::u16string text;
    bool parses;
    int32_t value;
};

// The table sets the integer rules: any number of U+0020 spaces, one optional sign, then decimal
// digits or a hex prefix (0x, 0X, x, X or $) and digits up to the end. Hex reads as 32 bits, so
// "$FFFFFFFF" gives -1 and "-$FFFFFFFF" gives 1, while "-$80000000" stays INT32_MIN. Leading zeros
// don't count toward the range in either base. Decimal must fit int32: "2147483648" fails but
// "-2147483648" parses.
const IntegerCase kIntegerCases[] = {
    {u"0", true, 0},
    {u"-0", true, 0},
    {u"12", true, 12},
    {u"+12", true, 12},
    {u"-12", true, -12},
    {u"0012", true, 12},
    {u"0000000000000000000000012", true, 12},
    {u"  12", true, 12},
    {u" -12", true, -12},
    {u"\t12", false, 0},       // only U+0020 is skipped
    {u"\u00A012", false, 0},
    {u"12 ", false, 0},        // digits must run to the end
    {u"12abc", false, 0},
    {u"12.5", false, 0},
    {u"1e3", false, 0},
    {u"", false, 0},
    {u"-", false, 0},
    {u"+", false, 0},
    {u"- 12", false, 0},
    {u"--12", false, 0},
    {u"+-12", false, 0},
    {u"\uFF11\uFF12", false, 0},  // fullwidth digits are not digits
    {u"2147483647", true, INT32_MAX},
    {u"2147483648", false, 0},
    {u"-2147483648", true, INT32_MIN},
    {u"-2147483649", false, 0},
    {u"00000000000000002147483648", false, 0},
    {u"99999999999999999999999999", false, 0},
    {u"0x10", true, 16},
    {u"0X10", true, 16},
    {u"x10", true, 16},
    {u"X10", true, 16},
    {u"$10", true, 16},
    {u"$ff", true, 255},
    {u"$fF", true, 255},
    {u" 0x10", true, 16},
    {u" $10", true, 16},
    {u"-0x10", true, -16},
    {u"+$10", true, 16},
    {u"0x", false, 0},
    {u"$", false, 0},
    {u"x", false, 0},
    {u"0x 10", false, 0},
    {u"0x-5", false, 0},
    {u"$1G", false, 0},
    {u"0x0x10", false, 0},
    {u"$FFFFFFFF", true, -1},
    {u"-$FFFFFFFF", true, 1},
    {u"$000000001", true, 1},
    {u"$100000000", false, 0},
    {u"$80000000", true, INT32_MIN},
    {u"-$80000000", true, INT32_MIN},
    {u"$7FFFFFFF", true, INT32_MAX},
};

TEST(ParseIniInteger, TableOfTexts) {
    for (const IntegerCase& c : kIntegerCases) {
        // 777 is the sentinel: every failing text must leave the output untouched, which the
        // second expectation checks.
        int32_t value = 777;
        const bool parses = ParseIniInteger(c.text, value);
        // Each char16_t is narrowed to char for the failure message only, so non-ASCII characters
        // show garbled.
        std::string shown(c.text.begin(), c.text.end());
        EXPECT_EQ(parses, c.parses) << "text \"" << shown << "\"";
        EXPECT_EQ(value, c.parses ? c.value : 777) << "text \"" << shown << "\"";
    }
}

// A profile file's bytes and the value of one key of section "Setup".
struct ProfileCase {
    // name labels a failure; bytes holds the raw file, which may carry NULs, so those cases build
    // it with the s suffix to keep the full length.
    const char* name;
    std::string bytes;
    std::u16string expected;
    // Key looked up in section "Setup"; only a few cases name another, such as "#Level" or "Le".
    std::u16string key = u"Level";
};

// Values are cut at 2047 characters, so an unquoted value of 2049 comes back as its first 2047;
// the quoted cases pin how the cut and the quote removal meet.
const std::string k2047(2047, '7');
const std::u16string k2047u(2047, u'7');

// The rules the table sets: lines end at LF, CR or CR LF, and a NUL also ends the line. Names
// match ignoring case. Only the first section called Setup is searched, and the first matching key
// wins. Space, tab, VT, FF and Ctrl-Z are trimmed, but a no-break space is not. ';' starts a
// comment only at the start of a line. One matching pair of quotes is removed. Bytes are read as
// Windows-1252 unless the file opens with a UTF-16LE mark.
const ProfileCase kProfileCases[] = {
    {"plain LF", "[Setup]\nLevel=5\n", u"5"},
    {"CR LF", "[Setup]\r\nLevel=5\r\n", u"5"},
    {"CR alone", "[Setup]\rLevel=5\rSize=0", u"5"},
    {"no final line end", "[Setup]\nLevel=5", u"5"},
    {"empty file", "", u""},
    {"names ignore case", "[sEtUp]\nlEvEl=5\n", u"5"},
    {"whitespace kinds trimmed", "[Setup]\n \t\v\fLevel \t\v= \f 5 \t\v\f\n", u"5"},
    {"no-break space is text", "[Setup]\nLevel=\xA0" "5\n", u"\u00A0" "5"},
    {"inner spaces kept", "[Setup]\nLevel= 5  6 \n", u"5  6"},
    {"empty value", "[Setup]\nLevel=\nLevel=5\n", u""},
    {"header name trimmed", "[ \tSetup\t ]\nLevel=5\n", u"5"},
    {"header name trimmed of every whitespace", "[\v\f\x1ASetup\t\x1A]\nLevel=5\n", u"5"},
    {"Ctrl-Z is whitespace", "[Setup]\n\x1ALevel\x1A=\x1A" "5\x1A\n", u"5"},
    {"other controls are text", "[Setup]\nLevel=\x1C" "5\n", u"\x1C" "5"},
    {"indented header", " \t\v[Setup]\nLevel=5\n", u"5"},
    {"text after ] ignored", "[Setup]junk\nLevel=5\n", u"5"},
    {"name ends at first ]", "[Setup]x]\nLevel=5\n", u"5"},
    {"name cut at first ]", "[Set]up]\nLevel=5\n", u""},
    {"key on header line not found", "[Setup] Level=5\n", u""},
    {"header without ]", "[Setup\nLevel=5\n", u"5"},
    {"key before any header", "Level=5\n[Setup]\nSize=0\n", u""},
    {"key in another section", "[Other]\nLevel=5\n[Setup]\nSize=0\n", u""},
    {"section ends at next header", "[Setup]\nSize=0\n[Other]\nLevel=5\n", u""},
    {"only the first section of the name", "[Setup]\nSize=0\n[Other]\n[SETUP]\nLevel=5\n", u""},
    {"first section even if empty", "[Setup]\n[Setup]\nLevel=5\n", u""},
    {"first key wins", "[Setup]\nLevel=5\nLEVEL=6\n", u"5"},
    {"line without = is a key without value", "[Setup]\nLevel\nLevel=6\n", u""},
    {"other lines without =", "[Setup]\nnonsense\nLevel=6\n", u"6"},
    {"comment line", "[Setup]\n;Level=5\nLevel=6\n", u"6"},
    {"indented comment", "[Setup]\n  ;Level=5\nLevel=6\n", u"6"},
    {"hash is ordinary", "[Setup]\n#Level=5\nLevel=6\n", u"6"},
    {"hash key found", "[Setup]\n#Level=5\n", u"5", u"#Level"},
    {"no comment after a value", "[Setup]\nLevel=5 ;five # 5\n", u"5 ;five # 5"},
    {"equals inside the value", "[Setup]\nLevel=a=b\n", u"a=b"},
    {"space inside key", "[Setup]\nLe vel=5\n", u""},
    {"double quotes", "[Setup]\nLevel=\"5\"\n", u"5"},
    {"single quotes", "[Setup]\nLevel='5'\n", u"5"},
    {"quotes after trimming", "[Setup]\nLevel=  \" 5 \"  \n", u" 5 "},
    {"one pair only", "[Setup]\nLevel=\"\"5\"\"\n", u"\"5\""},
    {"mixed quotes kept", "[Setup]\nLevel=\"5'\n", u"\"5'"},
    {"lone quote kept", "[Setup]\nLevel=\"\n", u"\""},
    {"empty quotes", "[Setup]\nLevel=\"\"\n", u""},
    {"NUL ends the line", "[Setup]\nLevel=5\0" "6\nSize=0\n"s, u"5"},
    {"NUL ends the key", "[Setup]\nLe\0vel=5\nLevel=6\n"s, u"6"},
    {"key up to its NUL", "[Setup]\nLe\0vel=5\n"s, u"5", u"Le"},
    {"NUL before the equals sign", "[Setup]\nLevel\0x=5\n"s, u"5"},
    {"trimmed before the NUL cut", "[Setup]\nLevel=5 \0 x\n"s, u"5 "},
    {"quotes seen after the NUL cut", "[Setup]\nLevel=\"5\"\0x\n"s, u"5"},
    {"NUL inside header", "[Set\0up]\nLevel=5\n"s, u""},
    {"NUL line then value", "[Setup]\n\0Level=5\nLevel=6\n"s, u"6"},
    {"value cut to 2047", "[Setup]\nLevel=" + k2047 + "89\n", k2047u},
    {"2047 after trimming", "[Setup]\nLevel=   " + k2047 + "   \n", k2047u},
    {"quoted 2046 kept whole", "[Setup]\nLevel=\"" + k2047.substr(1) + "\"\n", k2047u.substr(1)},
    {"quoted 2047 gives 2046", "[Setup]\nLevel=\"" + k2047 + "\"\n", k2047u.substr(1)},
    {"quoted 2048 cut to 2047", "[Setup]\nLevel=\"" + k2047 + "8\"\n", k2047u},
    {"UTF-16LE", Utf16Le(u"[Setup]\r\nLevel=5\r\n", true), u"5"},
    {"UTF-16LE text", Utf16Le(u"[Setup]\r\nLevel=\u00E9\u20AC\r\n", true), u"\u00E9\u20AC"},
    {"UTF-16LE odd last byte", Utf16Le(u"[Setup]\nLevel=5", true) + "\x36", u"56"},
    {"UTF-16LE without mark", Utf16Le(u"[Setup]\r\nLevel=5\r\n", false), u""},
    {"UTF-16BE", Utf16Be(u"[Setup]\r\nLevel=5\r\n"), u""},
    {"UTF-8 mark hides the first header", "\xEF\xBB\xBF[Setup]\nLevel=5\n", u""},
    {"UTF-8 mark on an empty line", "\xEF\xBB\xBF\n[Setup]\nLevel=5\n", u"5"},
    {"UTF-8 read as Windows-1252", "[Setup]\nLevel=\xC3\xA9\n", u"\u00C3\u00A9"},
    {"Windows-1252 high bytes", "[Setup]\nLevel=\x80\x81\x9F\xFF\n", u"\u20AC\u0081\u0178\u00FF"},
};

TEST(ProfileGetString, TableOfFiles) {
    for (const ProfileCase& c : kProfileCases) {
        // kProfileBufferChars sizes the output the way ProfileGetString expects.
        char16_t out[kProfileBufferChars];
        const auto* data = reinterpret_cast<const unsigned char*>(c.bytes.data());
        // The returned length is the count of characters written. The next check needs a zero just
        // after them, so even an empty or missing value leaves a terminated buffer.
        const std::size_t length = ProfileGetString(data, c.bytes.size(), u"Setup", c.key, out);
        EXPECT_EQ(std::u16string(out, length), c.expected) << c.name;
        EXPECT_EQ(out[length], 0) << c.name;
    }
}

// Each test gets a fresh temporary folder, removed again in TearDown.
class SettingsFile : public testing::Test {
protected:
    void SetUp() override { folder_ = MakeTempFolder(); }
    void TearDown() override { RemoveTempFolder(folder_); }

    TBoxSettings Load(const std::string& text) {
        // Load writes the text as settings.ini. The u16string temporary lives to the end of the
        // full expression, so c_str stays valid for the whole LoadSettings call.
        return LoadSettings(WriteFile(folder_, "settings.ini", text).u16string().c_str());
    }

    TTempFolder folder_;
};

TEST_F(SettingsFile, ReadsEveryKey) {
    // Every key at a value unlike its default, so a key read into the wrong field shows.
    const TBoxSettings s = Load(
        "[Setup]\nBoxes0Count=1\nBoxes1Count=2\nBoxes2Count=3\nBoxes3Count=4\nLevel=5\nCrystallized=1\nSize=0\n");
    EXPECT_EQ(s.Boxes0Count, 1);
    EXPECT_EQ(s.Boxes1Count, 2);
    EXPECT_EQ(s.Boxes2Count, 3);
    EXPECT_EQ(s.Boxes3Count, 4);
    EXPECT_EQ(s.Level, 5);
    EXPECT_TRUE(s.Crystallized);
    EXPECT_EQ(s.Size, 0);
}

// Each key left out, or unparsable, takes its own default whatever the others hold.
TEST_F(SettingsFile, EachMissingKeyTakesItsOwnDefault) {
    // keys and values are parallel. The index missing picks the key under test, and every other
    // key keeps a value unlike its default.
    const char* keys[] = {"Boxes0Count", "Boxes1Count", "Boxes2Count", "Boxes3Count", "Level", "Crystallized", "Size"};
    const char* values[] = {"11", "12", "13", "14", "15", "1", "0"};
    for (int missing = 0; missing < 7; ++missing) {
        // "" leaves the key out of the file altogether, and "junk" writes it with a value that
        // doesn't parse. Both must give the same default.
        for (const char* replacement : {"", "junk"}) {
            std::string text = "[Setup]\n";
            for (int k = 0; k < 7; ++k) {
                // For example, missing = 4 with "" drops the Level line. Level then comes back as
                // 2 while the other keys keep 11 to 14, 1 and 0.
                const bool absent = k == missing && *replacement == '\0';
                if (!absent) text += std::string(keys[k]) + "=" + (k == missing ? replacement : values[k]) + "\n";
            }
            const TBoxSettings s = Load(text);
            SCOPED_TRACE(std::string(keys[missing]) + " given as \"" + replacement + "\"");
            // The defaults are 0 for the counts, 2 for Level, false for Crystallized and 1 for
            // Size. Since Level and Size have nonzero defaults, a missing key can't simply fall to
            // zero.
            EXPECT_EQ(s.Boxes0Count, missing == 0 ? 0 : 11);
            EXPECT_EQ(s.Boxes1Count, missing == 1 ? 0 : 12);
            EXPECT_EQ(s.Boxes2Count, missing == 2 ? 0 : 13);
            EXPECT_EQ(s.Boxes3Count, missing == 3 ? 0 : 14);
            EXPECT_EQ(s.Level, missing == 4 ? 2 : 15);
            EXPECT_EQ(s.Crystallized, missing != 5);
            EXPECT_EQ(s.Size, missing == 6 ? 1 : 0);
        }
    }
}

TEST_F(SettingsFile, CrystallizedIsAnIntegerThatIsNotZero) {
    // Crystallized is read with the integer rules and means any nonzero value, so "$10" and "-1"
    // are true. Words and "1.0" don't parse and take the default false.
    const std::pair<const char*, bool> cases[] = {
        {"2", true}, {"-1", true}, {"$10", true}, {"1", true},   {"0", false},    {"$0", false},
        {"", false}, {"true", false}, {"yes", false}, {"on", false}, {"1.0", false},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(Load(std::string("[Setup]\nCrystallized=") + text + "\n").Crystallized, expected) << text;
    }
}

TEST_F(SettingsFile, NoFileOrNoSectionGivesTheDefaults) {
    // No settings come from a file that doesn't exist, a file without a Setup section, or an empty
    // path. Each gives the same defaults as missing keys.
    const TBoxSettings none = LoadSettings((folder_.Path / "missing.ini").u16string().c_str());
    const TBoxSettings other = Load("[Other]\nLevel=5\nSize=0\n");
    const TBoxSettings empty = LoadSettings(u"");
    for (const TBoxSettings& s : {none, other, empty}) {
        // Of the counts, only Boxes0Count and Boxes3Count are checked here.
        EXPECT_EQ(s.Boxes0Count, 0);
        EXPECT_EQ(s.Boxes3Count, 0);
        EXPECT_EQ(s.Level, 2);
        EXPECT_FALSE(s.Crystallized);
        EXPECT_EQ(s.Size, 1);
    }
}

}  // namespace
