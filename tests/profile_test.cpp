// The settings reader: the integer read, the profile-file rules, and the
// settings a file gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>
#include <string>

#if !defined(_WIN32)
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "chunked_source.h"
#include "profile_file.h"
#include "profile_values.h"
#include "profile_lookup.h"
#include "profile_reader.h"
#include "settings.h"
#include "test_files.h"
#include "utf.h"

namespace {

using namespace std::string_literals;

// A test's name from a text: letters and digits as they are, a space as '_',
// and every other character as a word, so that each case of a table can be
// run alone (--gtest_filter).
std::string CaseName(std::u16string_view text) {
    if (text.empty()) return "empty";
    std::string name;
    for (const char16_t c : text) {
        if ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) {
            name += static_cast<char>(c);
        } else if (c == u' ') {
            name += '_';
        } else if (c == u'-') {
            name += "minus";
        } else if (c == u'+') {
            name += "plus";
        } else if (c == u'$') {
            name += "dollar";
        } else if (c == u'.') {
            name += "point";
        } else if (c == u';') {
            name += "semicolon";
        } else if (c == u'\t') {
            name += "tab";
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "u%04X", static_cast<unsigned>(c));
            name += hex;
        }
    }
    return name;
}

std::string CaseName(std::string_view text) { return CaseName(std::u16string(text.begin(), text.end())); }

struct IntegerCase {
    std::u16string text;
    bool parses;
    int32_t value;
};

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

class IntegerText : public testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerText, ParsesOrLeavesTheValue) {
    const IntegerCase& c = GetParam();
    int32_t value = 777;
    const bool parses = ProfileParseInteger(c.text, value) == TProfileInteger::Parsed;
    EXPECT_EQ(parses, c.parses);
    EXPECT_EQ(value, c.parses ? c.value : 777);
}

INSTANTIATE_TEST_SUITE_P(Table, IntegerText, testing::ValuesIn(kIntegerCases),
                         [](const testing::TestParamInfo<IntegerCase>& param) { return CaseName(param.param.text); });

// Why a text gives the default: what the explanation tells a user.
using WhyCase = std::pair<std::u16string, TProfileInteger>;

const WhyCase kWhyCases[] = {
    {u"", TProfileInteger::Empty},
    {u" ", TProfileInteger::NotInteger},
    {u"-", TProfileInteger::NotInteger},
    {u"0x", TProfileInteger::NotInteger},
    {u"\t12", TProfileInteger::NotInteger},
    {u"yes", TProfileInteger::NotInteger},
    {u"3 ; three", TProfileInteger::TrailingText},
    {u"3 boxes", TProfileInteger::TrailingText},
    {u"12.5", TProfileInteger::TrailingText},
    {u"$1G", TProfileInteger::TrailingText},
    {u"99999999999 boxes", TProfileInteger::TrailingText},
    {u"2147483648", TProfileInteger::OutOfRange},
    {u"-2147483649", TProfileInteger::OutOfRange},
    {u"$100000000", TProfileInteger::OutOfRange},
    {u"99999999999999999999999999999999", TProfileInteger::OutOfRange},
    {u"-2147483648", TProfileInteger::Parsed},
};

class IntegerVerdict : public testing::TestWithParam<WhyCase> {};

TEST_P(IntegerVerdict, SaysWhyATextIsNotAnInteger) {
    int32_t value = 0;
    EXPECT_EQ(ProfileParseInteger(GetParam().first, value), GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Table, IntegerVerdict, testing::ValuesIn(kWhyCases),
                         [](const testing::TestParamInfo<WhyCase>& param) { return CaseName(param.param.first); });

// A profile file's bytes and the value of one key of section "Setup".
struct ProfileCase {
    const char* name;
    std::string bytes;
    std::u16string expected;
    std::u16string key = u"Level";
};

const std::string k2047(2047, '7');
const std::u16string k2047u(2047, u'7');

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
    {"runs of NULs", "[Setup]\nLe\0\0\0\0vel=5\nLevel=\0\0\0\0\0x\nSize=0\n"s, u""},
    {"UTF-16 runs of NULs", Utf16Le(u"[Setup]\nLevel=7\0\0\0\0\0\0\0\0x\n"s), u"7"},
};

class ProfileBytes : public testing::TestWithParam<ProfileCase> {};

TEST_P(ProfileBytes, GetStringGivesTheValue) {
    const ProfileCase& c = GetParam();
    char16_t out[kProfileBufferChars];
    const auto* data = reinterpret_cast<const unsigned char*>(c.bytes.data());
    const std::size_t length = ProfileGetString(data, c.bytes.size(), u"Setup", c.key, out);
    EXPECT_EQ(std::u16string(out, length), c.expected);
    EXPECT_EQ(out[length], 0);
}

// Sources that hand the same bytes out differently: a few at a time, or with
// every even run of zero bytes from an even offset shortened to two, as a
// sparse file's holes are. Every one must give the values memory gives.
std::u16string LookupThrough(const std::string& bytes, std::size_t chunk, bool shorten, std::u16string_view key) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    TMemorySource memory{data, bytes.size()};
    TChunkedSource source;
    StartChunked(source, MemoryByteSource(memory), data, bytes.size(), &chunk, 1, 0, shorten);
    TProfileValue value;
    ProfileLookup(ChunkedByteSource(source), u"Setup", &key, &value, 1);
    return std::u16string(value.Text, value.Length);
}

TEST_P(ProfileBytes, SameValueHoweverTheSourceHandsOutTheBytes) {
    const ProfileCase& c = GetParam();
    for (const std::size_t chunk : {1u, 2u, 3u, 7u, 4096u}) {
        for (const bool shorten : {false, true}) {
            EXPECT_EQ(LookupThrough(c.bytes, chunk, shorten, c.key), c.expected)
                << chunk << " bytes a call" << (shorten ? ", zero runs shortened" : "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ProfileBytes, testing::ValuesIn(kProfileCases),
                         [](const testing::TestParamInfo<ProfileCase>& param) { return CaseName(param.param.name); });

// A value read as an integer as it streams past, keeping no text, reads as
// the value's text does: random values of every shape the rules turn on
// (blanks inside and around, quotes of either kind, NULs, signs, prefixes,
// leading zeros, lengths around the 2047-character cut), in both encodings,
// handed out in pieces of several sizes, against ProfileLookup's texts read
// by ProfileParseInteger.
std::u16string RandomValue(std::mt19937_64& engine) {
    const auto draw = [&](std::size_t n) { return static_cast<std::size_t>(engine() % n); };
    const char16_t* pieces[] = {u" ", u"\t", u"\x1A", u"\"", u"'", u"0", u"7", u"-", u"+", u"x", u"0x", u"$",
                                u"F", u"a", u"\u0080", u"\u00A0"};
    const std::size_t lengths[] = {0, 1, 2, 3, 5, 9, 2044, 2045, 2046, 2047, 2048, 2049, 2050, 3000};
    const std::size_t target = lengths[draw(std::size(lengths))];
    std::u16string v;
    // Long values are mostly zeros, so that they may still parse.
    const char16_t* fill = draw(4) != 0 ? u"0" : pieces[draw(6)];
    while (v.size() < target) {
        v += draw(4) == 0 ? pieces[draw(std::size(pieces))] : (target > 20 ? fill : pieces[draw(std::size(pieces))]);
    }
    v.resize(target);
    // A few units where the cut and the quotes fall, which decide what the
    // long values read as.
    const char16_t marks[] = {u'1', u' ', u'"', u'\'', u'x', u'\t'};
    for (std::size_t i = draw(4); i > 0 && target > 20; --i) v[target - 1 - draw(5)] = marks[draw(std::size(marks))];
    if (draw(3) == 0 && !v.empty()) v[draw(v.size())] = u'1';
    if (draw(5) == 0) v.insert(draw(v.size() + 1), 1, u'\0');
    if (draw(3) == 0) {
        const char16_t quote = draw(2) == 0 ? u'"' : u'\'';
        v = quote + v + quote;
        if (draw(4) == 0) v.pop_back();
    }
    if (draw(2) == 0) v = u" \t"s.substr(0, draw(3)) + v + u"\t  "s.substr(0, draw(4));
    return v;
}

// Every value of zeros 2043 to 2051 units long with one unit changed near its
// end, bare or quoted, with a blank or a NUL after it: where the cut and the
// quote rule fall, one unit decides the reading.
std::vector<std::u16string> ValuesAtTheCut() {
    std::vector<std::u16string> values;
    for (std::size_t length = 2043; length <= 2051; ++length) {
        for (std::size_t back = 1; back <= 3; ++back) {
            for (const char16_t mark : {u'1', u' '}) {
                for (const char16_t* quote : {u"", u"\"", u"'"}) {
                    for (const char16_t* after : {u"", u" ", u"\0 9"}) {
                        std::u16string zeros(length, u'0');
                        zeros[length - back] = mark;
                        values.push_back(quote + zeros + quote + after);
                    }
                }
            }
        }
    }
    return values;
}

TEST(ProfileLookupIntegers, ReadsEachValueAsItsTextReads) {
    std::mt19937_64 engine(0x1a7e6e5);
    static constexpr std::u16string_view keys[] = {u"Level", u"Size", u"Boxes0Count"};
    const std::vector<std::u16string> atTheCut = ValuesAtTheCut();
    for (std::size_t n = 0; n < atTheCut.size() + 3000; ++n) {
        const std::u16string level = n < atTheCut.size() ? atTheCut[n] : RandomValue(engine);
        const std::u16string size = RandomValue(engine);
        const std::u16string text = u"[Other]\r\nLevel=9\r\n[Setup]\r\nLevel=" + level + u"\nSize=" + size +
                                    u"\r\nLevel=8\r\n";
        const bool wide = engine() % 2 == 0;
        std::string bytes;
        if (wide) {
            bytes = Utf16Le(text, true);
        } else {
            for (const char16_t c : text) bytes += static_cast<char>(c);
        }
        SCOPED_TRACE(testing::Message() << "case " << n << (wide ? ", UTF-16LE" : ", windows-1252") << ", lengths "
                                        << level.size() << " and " << size.size());
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        TProfileValue texts[std::size(keys)];
        TMemorySource memory{data, bytes.size()};
        ProfileLookup(MemoryByteSource(memory), u"Setup", keys, texts, std::size(keys));
        const std::size_t chunks[] = {1, 3, 4096};
        const std::size_t chunk = chunks[engine() % std::size(chunks)];
        TMemorySource again{data, bytes.size()};
        TChunkedSource source;
        StartChunked(source, MemoryByteSource(again), data, bytes.size(), &chunk, 1, 0, false);
        TProfileIntegerValue integers[std::size(keys)];
        ProfileLookupIntegers(ChunkedByteSource(source), u"Setup", ProfileDistinctKeys<keys>(), integers);
        for (std::size_t k = 0; k < std::size(keys); ++k) {
            const TProfileIntegerValue want =
                ProfileIntegerValueOf(std::u16string_view(texts[k].Text, texts[k].Length), texts[k].Line);
            EXPECT_EQ(integers[k].Status, want.Status) << "key " << k;
            EXPECT_EQ(integers[k].Value, want.Value) << "key " << k;
            EXPECT_EQ(integers[k].Line, want.Line) << "key " << k;
        }
        if (HasFailure()) return;
    }
}

// A run's look-up gives a line to the first key it names, which needs its
// keys to be distinct: a table of keys is proved so as the program is
// compiled (ProfileDistinctKeys), by the same comparison a line's name is
// looked up with.
constexpr std::u16string_view kTwiceIgnoringCase[] = {u"Level", u"size", u"LEVEL"};
constexpr std::u16string_view kPrefixes[] = {u"Lev", u"Level", u"Levels", u""};
static_assert(ProfileNamesDistinct(kSettingsKeys, kSettingsKeyCount));
static_assert(!ProfileNamesDistinct(kTwiceIgnoringCase, std::size(kTwiceIgnoringCase)));
static_assert(ProfileNamesDistinct(kPrefixes, std::size(kPrefixes)));

// One pass for several keys gives each what a look-up of it alone gives,
// and says where it found it.
TEST(ProfileLookup, SeveralKeysInOnePass) {
    const std::string bytes =
        "Size=9\n[Setup]\n; comment\nlevel = 3\nSize=0\nLEVEL=4\nBoxes0Count\n[Other]\nBoxes1Count=1\n";
    const std::u16string_view keys[] = {u"Level", u"Size", u"Boxes0Count", u"Boxes1Count", u"Level"};
    TProfileValue values[5];
    TMemorySource memory{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
    const TProfileLookupResult result = ProfileLookup(MemoryByteSource(memory), u"Setup", keys, values, 5);
    EXPECT_TRUE(result.SectionFound);
    const std::pair<std::u16string, std::size_t> expected[] = {{u"3", 4}, {u"0", 5}, {u"", 7}, {u"", 0}, {u"3", 4}};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(std::u16string(values[i].Text, values[i].Length), expected[i].first) << i;
        EXPECT_EQ(values[i].Line, expected[i].second) << i;
    }
}

// Each line an observer is told has only its own name and value: a line
// with no name (blank, comment) or no value (a header, a key without '=')
// keeps nothing of the entry before it, whose name and value are long and
// cut at a NUL, and of the header before that.
TEST(ProfileLookup, EachLineHasOnlyItsOwnNameAndValue) {
    const std::string bytes = "[Setup x]\nKey\0Name = \"a value\"\n\n; comment\nKey\0Name=va\0lue\n[S]\n"
                              "Key\0Name=value\nLevel\n=value\nSize=\n"s;
    struct TSeen {
        TProfileLineKind Kind;
        std::u16string Name;
        bool NameCut;
        bool HasEquals;
        std::u16string Value;
    };
    const TSeen expected[] = {
        {TProfileLineKind::Header, u"Setup x", false, false, u""},
        {TProfileLineKind::Entry, u"Key", true, true, u"a value"},
        {TProfileLineKind::Blank, u"", false, false, u""},
        {TProfileLineKind::Comment, u"", false, false, u""},
        {TProfileLineKind::Entry, u"Key", true, true, u"va"},
        {TProfileLineKind::Header, u"S", false, false, u""},
        {TProfileLineKind::Entry, u"Key", true, true, u"value"},
        {TProfileLineKind::Entry, u"Level", false, false, u""},
        {TProfileLineKind::Entry, u"", false, true, u"value"},
        {TProfileLineKind::Entry, u"Size", false, true, u""},
        {TProfileLineKind::Blank, u"", false, false, u""},
    };
    std::vector<TSeen> seen;
    const TProfileObserver observer{&seen, [](void* context, const TProfileLine& line, TProfilePlace, int, bool) {
                                        static_cast<std::vector<TSeen>*>(context)->push_back(
                                            {line.Kind, std::u16string(line.Name.Units, line.Name.Kept), line.NameCut,
                                             line.HasEquals, std::u16string(line.Value.Units, line.Value.Kept)});
                                    }};
    const std::u16string_view keys[] = {u"Level"};
    TProfileValue values[1];
    TMemorySource memory{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
    ProfileLookup(MemoryByteSource(memory), u"Setup", keys, values, 1, &observer);
    ASSERT_EQ(seen.size(), std::size(expected));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].Kind, expected[i].Kind) << "line " << i + 1;
        EXPECT_EQ(seen[i].Name, expected[i].Name) << "line " << i + 1;
        EXPECT_EQ(seen[i].NameCut, expected[i].NameCut) << "line " << i + 1;
        EXPECT_EQ(seen[i].HasEquals, expected[i].HasEquals) << "line " << i + 1;
        EXPECT_EQ(seen[i].Value, expected[i].Value) << "line " << i + 1;
    }
}

// Names compare without regard to ASCII case at every length and every
// place, the places where the comparison goes a few units at a time
// included: a name matches itself with any of its letters' case changed, and
// no name with one unit changed to another character (another letter, a
// digit, a letter beyond ASCII whose case does not count).
TEST(ProfileSameName, IgnoresAsciiCaseAndNothingElse) {
    std::mt19937 random(20261215);
    const std::u16string letters = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_ \u00e9\u00c9";
    const auto flipCase = [](char16_t c) -> char16_t {
        if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
        if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
        return c;
    };
    const auto kept = [](std::u16string_view name) {
        TProfileText<kProfileNameChars> text{};
        std::copy(name.begin(), name.end(), text.Units);
        text.Kept = name.size();
        text.Length = name.size();
        return text;
    };
    for (std::size_t length = 0; length <= 20; ++length) {
        for (int round = 0; round < 50; ++round) {
            std::u16string name;
            for (std::size_t i = 0; i < length; ++i) name += letters[random() % letters.size()];
            std::u16string cased = name;
            for (char16_t& c : cased) {
                if (random() % 2 != 0) c = flipCase(c);
            }
            EXPECT_TRUE(ProfileSameName(kept(cased), name)) << length;
            EXPECT_FALSE(ProfileSameName(kept(cased + u"x"), name)) << length;
            for (std::size_t at = 0; at < length; ++at) {
                std::u16string other = cased;
                char16_t c = other[at];
                while (c == other[at] || flipCase(c) == other[at]) c = letters[random() % letters.size()];
                other[at] = c;
                EXPECT_FALSE(ProfileSameName(kept(other), name)) << length << " at " << at;
            }
        }
    }
    // A name longer than the reader keeps matches nothing.
    TProfileText<kProfileNameChars> cut = kept(u"Size");
    cut.Length = kProfileNameChars + 1;
    EXPECT_FALSE(ProfileSameName(cut, u"Size"));
}

// A value of any length streams through: only what the 2047-character cut
// keeps is held, while trimming and the quote rule see its true end.
std::size_t ReadGenerated(void* context, unsigned char* buffer, std::size_t capacity) {
    auto& parts = *static_cast<std::vector<std::pair<char, uint64_t>>*>(context);
    std::size_t n = 0;
    while (n < capacity && !parts.empty()) {
        auto& [c, count] = parts.front();
        const std::size_t take = static_cast<std::size_t>(std::min<uint64_t>(count, capacity - n));
        std::memset(buffer + n, c, take);
        n += take;
        count -= take;
        if (count == 0) parts.erase(parts.begin());
    }
    return n;
}

struct LongValueCase {
    const char* name;
    std::vector<std::pair<char, uint64_t>> value;  // runs of one character
    std::u16string expected;
};

constexpr uint64_t k100MB = 100'000'000;
constexpr uint64_t k10MB = 10'000'000;

const LongValueCase kLongValueCases[] = {
    {"quoted 100 MB", {{'"', 1}, {'7', k100MB}, {'"', 1}}, k2047u},
    {"quoted 10 MB and spaces", {{'"', 1}, {'7', k10MB}, {'"', 1}, {' ', k10MB}}, k2047u},
    {"10 MB of spaces then quotes", {{' ', k10MB}, {'"', 1}, {'5', 1}, {'"', 1}}, u"5"},
    {"quote unmatched after 10 MB", {{'"', 1}, {'7', k10MB}, {'\'', 1}}, u"\"" + k2047u.substr(1)},
    {"quoted 2047 after 10 MB of spaces", {{' ', k10MB}, {'"', 1}, {'7', 2047}, {'"', 1}}, k2047u.substr(1)},
};

class LongValue : public testing::TestWithParam<LongValueCase> {};

TEST_P(LongValue, StreamsThrough) {
    const LongValueCase& c = GetParam();
    std::vector<std::pair<char, uint64_t>> parts = {{'[', 1}, {'S', 1}, {']', 1}, {'\n', 1}};
    // "[S]" then the key: the section of the look-up is "S".
    for (char k : std::string("Level=")) parts.push_back({k, 1});
    parts.insert(parts.end(), c.value.begin(), c.value.end());
    parts.push_back({'\n', 1});
    const std::u16string_view key = u"Level";
    TProfileValue value;
    ProfileLookup({&parts, ReadGenerated}, u"S", &key, &value, 1);
    EXPECT_EQ(std::u16string(value.Text, value.Length), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, LongValue, testing::ValuesIn(kLongValueCases),
                         [](const testing::TestParamInfo<LongValueCase>& param) { return CaseName(param.param.name); });

// A pass that asks for headers only skips the lines between them a block at a
// time; it must hand over the headers, numbered alike, that a pass reading
// every line finds. The files mix every line end, whitespace, '[' inside and
// at the start of lines, and NULs, at lengths that put line ends and '['
// everywhere in a block and across blocks and reads.
struct THeaderSeen {
    std::size_t Number;
    std::u16string Name;
    bool operator==(const THeaderSeen&) const = default;
};

struct THeaders {
    TProfileNext Ask;
    std::vector<THeaderSeen> Seen;
};

TProfileNext CollectHeader(void* context, const TProfileLine& line) {
    THeaders& h = *static_cast<THeaders*>(context);
    if (line.Kind == TProfileLineKind::Header) {
        h.Seen.push_back({line.Number, std::u16string(line.Name.Units, line.Name.Kept)});
    }
    return h.Ask;
}

std::vector<THeaderSeen> HeadersOf(const std::string& bytes, TProfileNext ask, std::u16string_view wanted,
                                   std::size_t chunk) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    TMemorySource memory{data, bytes.size()};
    TChunkedSource source;
    StartChunked(source, MemoryByteSource(memory), data, bytes.size(), &chunk, 1, 0, false);
    THeaders headers{ask, {}};
    ProfilePass(ChunkedByteSource(source), {&headers, CollectHeader}, ask, wanted, false);
    return headers.Seen;
}

// Lines of pieces drawn by a fixed generator: a seed gives the same file on
// every platform.
std::string GeneratedLines(uint32_t seed, std::size_t lines, bool wide) {
    const char* const pieces[] = {"[Setup]", "[setup] x", " \t[Setup", "[Item7]", "[ S ]", "[", "x[Setup]",
                                  "Level=[5]", "Name=\"a b\"", "; [Setup]", "  ", "\v\f", "=", "s", "S",
                                  "0123456789abcdef", "\x1A[S]"};
    const char* const ends[] = {"\n", "\r\n", "\r", "\n\r", "\r\r\n", ""};
    std::string text;
    uint32_t state = seed;
    const auto next = [&](uint32_t n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    };
    for (std::size_t i = 0; i < lines; ++i) {
        for (uint32_t k = next(4); k > 0; --k) text += pieces[next(sizeof pieces / sizeof pieces[0])];
        if (next(16) == 0) text += '\0';
        text += ends[next(sizeof ends / sizeof ends[0])];
    }
    if (!wide) return text;
    std::string bytes("\xFF\xFE");
    for (char c : text) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

struct HeaderCase {
    uint32_t seed;
    bool wide;
};

class HeadersOnly : public testing::TestWithParam<HeaderCase> {};

TEST_P(HeadersOnly, FindTheHeadersEveryLineFinds) {
    const std::string bytes = GeneratedLines(GetParam().seed, 3000, GetParam().wide);
    const std::vector<THeaderSeen> every = HeadersOf(bytes, TProfileNext::EveryLine, u"", kProfileReadBytes);
    ASSERT_GT(every.size(), 100u);
    std::vector<THeaderSeen> setup;
    for (const THeaderSeen& h : every) {
        std::u16string folded = h.Name;
        for (char16_t& c : folded) c = ProfileFoldCase(c);
        if (folded == u"SETUP") setup.push_back(h);
    }
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, kProfileReadBytes}) {
        EXPECT_EQ(HeadersOf(bytes, TProfileNext::HeadersOnly, u"", chunk), every) << chunk << " bytes a call";
        // Passed over or not, a header of another name is no matter.
        std::vector<THeaderSeen> named;
        for (const THeaderSeen& h : HeadersOf(bytes, TProfileNext::HeadersOnly, u"Setup", chunk)) {
            if (std::find(setup.begin(), setup.end(), h) != setup.end()) named.push_back(h);
        }
        EXPECT_EQ(named, setup) << chunk << " bytes a call";
    }
}

const HeaderCase kHeaderCases[] = {{1, false}, {2, false}, {3, false}, {1, true}, {2, true}};

INSTANTIATE_TEST_SUITE_P(Generated, HeadersOnly, testing::ValuesIn(kHeaderCases),
                         [](const testing::TestParamInfo<HeaderCase>& param) {
                             return std::string(param.param.wide ? "utf16_seed" : "seed") +
                                    std::to_string(param.param.seed);
                         });

class SettingsFile : public testing::Test {
protected:
    void SetUp() override { MakeTestFolder(folder_); }

    TBoxSettings Load(const std::string& text) {
        return LoadSettings(WriteTestFile(folder_, "settings.ini", text).u16string().c_str());
    }

    TTempFolder folder_;
};

TEST_F(SettingsFile, ReadsEveryKey) {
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

// Each key of the settings table left out, or unparsable, takes its own
// default whatever the others hold: every other key is given a value of its
// own, unlike its default.
struct MissingKeyCase {
    std::size_t key;
    const char* given;  // in place of its value; null: the key is left out
};

class MissingKey : public SettingsFile, public testing::WithParamInterface<MissingKeyCase> {};

int32_t ValueGiven(std::size_t k) {
    if (kSettings[k].Kind == TSettingKind::Boolean) return kSettings[k].Default != 0 ? 0 : 1;
    return 11 + static_cast<int32_t>(k);
}

TEST_P(MissingKey, TakesItsOwnDefault) {
    const auto [missing, given] = GetParam();
    std::string text = "[Setup]\n";
    for (std::size_t k = 0; k < kSettingsKeyCount; ++k) {
        if (k == missing && given == nullptr) continue;
        const std::u16string_view name = kSettings[k].Name;
        text += std::string(name.begin(), name.end()) + "=" + (k == missing ? given : std::to_string(ValueGiven(k))) +
                "\n";
    }
    const TBoxSettings s = Load(text);
    for (std::size_t k = 0; k < kSettingsKeyCount; ++k) {
        const std::u16string_view name = kSettings[k].Name;
        EXPECT_EQ(SettingValue(s, static_cast<TSettingKey>(k)), k == missing ? kSettings[k].Default : ValueGiven(k))
            << std::string(name.begin(), name.end());
    }
}

std::vector<MissingKeyCase> MissingKeyCases() {
    std::vector<MissingKeyCase> cases;
    for (std::size_t k = 0; k < kSettingsKeyCount; ++k) {
        for (const char* given : {static_cast<const char*>(nullptr), "", "junk"}) cases.push_back({k, given});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryKey, MissingKey, testing::ValuesIn(MissingKeyCases()),
                         [](const testing::TestParamInfo<MissingKeyCase>& param) {
                             const std::u16string_view name = kSettings[param.param.key].Name;
                             const char* given = param.param.given;
                             return std::string(name.begin(), name.end()) +
                                    (given == nullptr ? "_left_out" : *given == 0 ? "_empty" : "_junk");
                         });

using CrystallizedCase = std::pair<const char*, bool>;

class Crystallized : public SettingsFile, public testing::WithParamInterface<CrystallizedCase> {};

TEST_P(Crystallized, IsAnIntegerThatIsNotZero) {
    EXPECT_EQ(Load(std::string("[Setup]\nCrystallized=") + GetParam().first + "\n").Crystallized, GetParam().second);
}

const CrystallizedCase kCrystallizedCases[] = {
    {"2", true}, {"-1", true}, {"$10", true}, {"1", true},   {"0", false},    {"$0", false},
    {"", false}, {"true", false}, {"yes", false}, {"on", false}, {"1.0", false},
};

INSTANTIATE_TEST_SUITE_P(Table, Crystallized, testing::ValuesIn(kCrystallizedCases),
                         [](const testing::TestParamInfo<CrystallizedCase>& param) {
                             return CaseName(std::string_view(param.param.first));
                         });

TEST_F(SettingsFile, NoFileOrNoSectionGivesTheDefaults) {
    const TBoxSettings none = LoadSettings((folder_.Path / "missing.ini").u16string().c_str());
    const TBoxSettings other = Load("[Other]\nLevel=5\nSize=0\n");
    const TBoxSettings empty = LoadSettings(u"");
    for (const TBoxSettings& s : {none, other, empty}) {
        EXPECT_EQ(s.Boxes0Count, 0);
        EXPECT_EQ(s.Boxes3Count, 0);
        EXPECT_EQ(s.Level, 2);
        EXPECT_FALSE(s.Crystallized);
        EXPECT_EQ(s.Size, 1);
    }
}

// The conversions into a buffer, as a run converts its settings path: a text
// fits with its NUL or is refused whole, and an unpaired surrogate is refused
// or replaced as asked.
TEST(Utf, ConversionsIntoABuffer) {
    char bytes[8];
    std::size_t length = 99;
    const std::u16string lone = {u'a', char16_t(0xD800), u'b'};
    EXPECT_EQ(Utf16ToUtf8(lone, TUnpairedSurrogate::Refuse, bytes, sizeof bytes, length), TUtfResult::Malformed);
    EXPECT_EQ(length, 0u);
    EXPECT_STREQ(bytes, "");
    EXPECT_EQ(Utf16ToUtf8(lone, TUnpairedSurrogate::Replace, bytes, sizeof bytes, length), TUtfResult::Done);
    EXPECT_EQ(std::string(bytes, length), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(bytes[length], '\0');
    // U+1F4E6 takes 4 bytes and the NUL a fifth.
    EXPECT_EQ(Utf16ToUtf8(u"\U0001F4E6", TUnpairedSurrogate::Refuse, bytes, 5, length), TUtfResult::Done);
    EXPECT_EQ(std::string(bytes, length), "\xF0\x9F\x93\xA6");
    EXPECT_EQ(Utf16ToUtf8(u"\U0001F4E6", TUnpairedSurrogate::Refuse, bytes, 4, length), TUtfResult::TooLong);
    EXPECT_EQ(length, 0u);
    EXPECT_STREQ(bytes, "");
    EXPECT_EQ(Utf16ToUtf8(u"", TUnpairedSurrogate::Refuse, bytes, 0, length), TUtfResult::TooLong);
    EXPECT_EQ(Utf16ToUtf8(u"\u00fc\U0001F4E6", TUnpairedSurrogate::Refuse, nullptr, 0, length), TUtfResult::Done);
    EXPECT_EQ(length, 6u);

    char16_t units[3];
    EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x93\xA6", units, 3, length), TUtfResult::Done);
    EXPECT_EQ(std::u16string(units, length), u"\U0001F4E6");
    EXPECT_EQ(units[2], u'\0');
    EXPECT_EQ(Utf8ToUtf16("a\xF0\x9F\x93\xA6", units, 3, length), TUtfResult::TooLong);
    EXPECT_EQ(units[0], u'\0');
    EXPECT_EQ(Utf8ToUtf16("a\xC3", units, 3, length), TUtfResult::Malformed);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(Utf8ToUtf16("a\xC3\xBC\xF0\x9F\x93\xA6", nullptr, 0, length), TUtfResult::Done);
    EXPECT_EQ(length, 4u);
}

// Random texts, ASCII runs of every length among other units and surrogates,
// into buffers of every size around what they need: a text that fits with
// its NUL comes out as a plain encoder writes it, and one that does not is
// refused whole.
TEST(Utf, RandomTextsIntoBuffersOfEverySize) {
    std::mt19937_64 engine(0x0757f8);
    const auto encode = [](const std::u16string& text) {
        std::string bytes;
        for (std::size_t i = 0; i < text.size(); ++i) {
            uint32_t cp = text[i];
            if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00u);
            } else if (cp >= 0xD800 && cp <= 0xDFFF) {
                cp = 0xFFFD;
            }
            if (cp < 0x80) {
                bytes += static_cast<char>(cp);
            } else if (cp < 0x800) {
                bytes += static_cast<char>(0xC0 | cp >> 6);
                bytes += static_cast<char>(0x80 | (cp & 0x3F));
            } else if (cp < 0x10000) {
                bytes += static_cast<char>(0xE0 | cp >> 12);
                bytes += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
                bytes += static_cast<char>(0x80 | (cp & 0x3F));
            } else {
                bytes += static_cast<char>(0xF0 | cp >> 18);
                bytes += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
                bytes += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
                bytes += static_cast<char>(0x80 | (cp & 0x3F));
            }
        }
        return bytes;
    };
    const char16_t others[] = {0x7F, 0x80, 0xFC, 0x7FF, 0x800, 0xFF80, 0xD83D, 0xDCE6, 0xFFFF};
    for (int n = 0; n < 3000; ++n) {
        std::u16string text;
        for (int run = static_cast<int>(engine() % 4); run >= 0; --run) {
            for (std::size_t k = engine() % 20; k > 0; --k) text += static_cast<char16_t>(1 + engine() % 0x7F);
            if (engine() % 2 == 0) text += others[engine() % std::size(others)];
        }
        const std::string want = encode(text);
        for (std::size_t capacity = want.size() > 3 ? want.size() - 3 : 0; capacity <= want.size() + 3; ++capacity) {
            std::string out(capacity + 8, '#');
            std::size_t length = 99;
            const TUtfResult result =
                Utf16ToUtf8(text, TUnpairedSurrogate::Replace, out.data(), capacity, length);
            SCOPED_TRACE(testing::Message() << "text " << n << ", capacity " << capacity);
            if (capacity > want.size()) {
                ASSERT_EQ(result, TUtfResult::Done);
                ASSERT_EQ(out.substr(0, length + 1), want + '\0');
            } else {
                ASSERT_EQ(result, TUtfResult::TooLong);
                ASSERT_EQ(length, 0u);
                if (capacity > 0) {
                    ASSERT_EQ(out[0], '\0');
                }
            }
            ASSERT_EQ(out.substr(capacity), std::string(8, '#')) << "a write past the buffer";
        }
    }
}

}  // namespace

#if !defined(_WIN32)
// How the settings file at a path is found, for every kind of path. The case
// of a file without read permission runs in a child that gives up root, for
// whom no permission is ever missing.
namespace {

TProfileFileStatus StatusOf(const std::string& path) {
    const std::u16string path16(path.begin(), path.end());
    TProfileFile file;
    const TProfileFileStatus status = ProfileFileOpen(path16.c_str(), file);
    ProfileFileClose(file);
    return status;
}

// The paths of every kind, made once for the suite.
struct TPaths {
    std::string Folder;
    std::string File;    // a regular file
    std::string Fifo;
    std::string Socket;  // bound, so that it exists as a socket
};

struct PathCase {
    const char* name;
    std::string (*path)(const TPaths& paths);
    TProfileFileStatus status;
};

const PathCase kPathCases[] = {
    {"regular_file", [](const TPaths& p) { return p.File; }, TProfileFileStatus::Read},
    {"missing_file", [](const TPaths& p) { return p.Folder + "/missing.ini"; }, TProfileFileStatus::NotFound},
    {"below_a_file", [](const TPaths& p) { return p.File + "/below-a-file.ini"; }, TProfileFileStatus::NotFound},
    {"empty_path", [](const TPaths&) { return std::string(); }, TProfileFileStatus::NotFound},
    {"folder", [](const TPaths& p) { return p.Folder; }, TProfileFileStatus::NotRegular},
    {"fifo", [](const TPaths& p) { return p.Fifo; }, TProfileFileStatus::NotRegular},
    {"socket", [](const TPaths& p) { return p.Socket; }, TProfileFileStatus::NotRegular},
    {"device", [](const TPaths&) { return std::string("/dev/null"); }, TProfileFileStatus::NotRegular},
    {"one_name_too_long", [](const TPaths& p) { return p.Folder + "/" + std::string(300, 'n'); },
     TProfileFileStatus::PathTooLong},
    {"whole_path_too_long", [](const TPaths&) { return "/" + std::string(5000, 'p'); },
     TProfileFileStatus::PathTooLong},
};

void PrintTo(const PathCase& c, std::ostream* out) { *out << c.name; }

class PathKind : public testing::TestWithParam<PathCase> {
protected:
    static void SetUpTestSuite() {
        MakeTestFolder(folder_);
        paths_.Folder = folder_.Path.string();
        paths_.File = WriteTestFile(folder_, "settings.ini", "[Setup]\nLevel=1\n").string();
        paths_.Fifo = paths_.Folder + "/fifo.ini";
        ASSERT_EQ(::mkfifo(paths_.Fifo.c_str(), 0600), 0);
        paths_.Socket = paths_.Folder + "/socket.ini";
        socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, paths_.Socket.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }

    static void TearDownTestSuite() { ::close(socket_); }

    static inline TTempFolder folder_;  // removed as the program ends
    static inline TPaths paths_;
    static inline int socket_ = -1;
};

TEST_P(PathKind, IsFoundAsItIs) {
    EXPECT_STREQ(ProfileFileStatusText(StatusOf(GetParam().path(paths_))), ProfileFileStatusText(GetParam().status));
}

INSTANTIATE_TEST_SUITE_P(EveryKind, PathKind, testing::ValuesIn(kPathCases),
                         [](const testing::TestParamInfo<PathCase>& param) { return std::string(param.param.name); });

TEST(ProfileFile, NullPathIsNoFile) {
    TProfileFile none;
    EXPECT_EQ(ProfileFileOpen(nullptr, none), TProfileFileStatus::NotFound);
}

// Without read permission, as a user other than root.
TEST(ProfileFile, FileWithoutReadPermissionIsNotReadable) {
    TTempFolder folder;
    MakeTestFolder(folder);
    const std::string dir = folder.Path.string();
    const std::string file = WriteTestFile(folder, "settings.ini", "[Setup]\nLevel=1\n").string();
    ASSERT_EQ(::chmod(file.c_str(), 0), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        ::_exit(StatusOf(file) == TProfileFileStatus::NotReadable ? 0 : 1);
    }
    int exitStatus = 0;
    ASSERT_EQ(::waitpid(child, &exitStatus, 0), child);
    EXPECT_TRUE(WIFEXITED(exitStatus) && WEXITSTATUS(exitStatus) == 0);
}

}  // namespace
#endif
