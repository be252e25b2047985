/*
 * Builds the corpus of awkward settings files and the helpers that turn each look-up into a
 * baseline line. ProfileCorpus puts each file's bytes together from small builders (Setup, Lines,
 * HighBytes, LongValue and the UTF-16 and UTF-8 encoders). On quirk files it adds a Windows result
 * for every look-up through OtherKeysNotFound. A file's look-ups are the settings table's keys
 * from SettingsLookups, followed by its Extra list, and stated results are found by a linear
 * search on exact section and key. BaselineLookup and BaselineLine join tab-separated fields whose
 * texts pass through Printable, and CommittedBaseline reads the committed file back as lines.
 */
#include "profile_corpus.h"

#include <cstdio>
#include <string_view>

#include "settings.h"
#include "test_files.h"

using namespace std::string_literals;

namespace {

// The keys of the settings table as they stood when the corpus was recorded,
// a value each, as the plainest file has them.
constexpr std::string_view kAllKeys =
    "Boxes0Count=1\nBoxes1Count=2\nBoxes2Count=3\nBoxes3Count=4\nLevel=3\nCrystallized=1\nSize=0\n";

// Copies the text byte for byte and puts lineBreak in place of each '\n'. For example, "a\nb" with
// "\r\n" becomes "a\r\nb", and text without '\n' comes back unchanged.
std::string Lines(std::string_view text, std::string_view lineBreak) {
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += lineBreak;
        } else {
            out += c;
        }
    }
    return out;
}

// The "s" literal makes the + a std::string concatenation. An empty body gives just "[Setup]\n".
std::string Setup(std::string_view body) { return "[Setup]\n"s + std::string(body); }

// Every byte from 0x80 to 0xFF, the five that Windows-1252 leaves undefined
// among them.
std::string HighBytes() {
    std::string out;
    // The counter is an int so that it can reach 0x100 and end the loop; a char-sized counter
    // would wrap after 0xFF and never stop. The result is 128 bytes.
    for (int b = 0x80; b <= 0xFF; ++b) out += static_cast<char>(b);
    return out;
}

// A value of `n` characters that still shows where it was cut.
std::string LongValue(std::size_t n) {
    std::string out;
    // Digits repeat 0 to 9, so character i is '0' + i % 10. For example, n = 12 gives
    // "012345678901", and the last digit a truncated read keeps shows where the value was cut.
    for (std::size_t i = 0; i < n; ++i) out += static_cast<char>('0' + (i % 10));
    return out;
}

// Returns a pointer into `stated`, so it is valid only while that vector is unchanged. The first
// match wins, and the comparison is exact and case-sensitive, so "setup" never matches "Setup".
const TExpectedValue* Stated(const std::vector<TExpectedValue>& stated, const TLookup& lookup) {
    for (const TExpectedValue& value : stated) {
        if (value.Section == lookup.Section && value.Key == lookup.Key) return &value;
    }
    return nullptr;
}

// The Windows results of the run's keys on a file where Windows finds none of
// them but those stated: each of the others reads as the empty text.
std::vector<TExpectedValue> OtherKeysNotFound(std::vector<TExpectedValue> stated) {
    // Only the settings table's keys are filled in here, never a file's Extra look-ups, so a quirk
    // file states those itself. For example, header-bracket-in-name states [Set] Level explicitly.
    // Stated entries keep their order, and added ones follow in table order. The pointer from
    // Stated is only compared with null, so a reallocation by push_back does no harm.
    for (const TLookup& lookup : SettingsLookups()) {
        if (Stated(stated, lookup) == nullptr) stated.push_back({lookup.Section, lookup.Key, u""});
    }
    return stated;
}

}  // namespace

// Null when the file's Expect list has no entry for this exact section and key.
const TExpectedValue* StatedResult(const TCorpusFile& file, const TLookup& lookup) {
    return Stated(file.Expect, lookup);
}

std::vector<TLookup> SettingsLookups() {
    std::vector<TLookup> keys;
    // Each key of kSettingsKeys is paired with kSettingsSection in table order. That order fixes
    // the order of a file's lines in the recorded baseline.
    for (const std::u16string_view key : kSettingsKeys) {
        keys.push_back({std::u16string(kSettingsSection), std::u16string(key)});
    }
    return keys;
}

// Printing only the name keeps binary bytes and NULs out of failure messages.
void PrintTo(const TCorpusFile& file, std::ostream* out) { *out << file.Name; }

std::string CaseName(const TCorpusFile& file) {
    std::string name = file.Name;
    for (char& c : name) {
        // gtest's parameter names take only letters, digits and '_', so "no-final-break" becomes
        // "no_final_break".
        if (c == '-') c = '_';
    }
    return name;
}

std::vector<TLookup> LookupsOf(const TCorpusFile& file) {
    std::vector<TLookup> all = SettingsLookups();
    // Extra look-ups follow the settings keys, and duplicates are not removed here.
    all.insert(all.end(), file.Extra.begin(), file.Extra.end());
    return all;
}

std::string Printable(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        if (c >= 0x20 && c < 0x7F && c != u'\\') {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
            out += escaped;
        }
    }
    return out;
}

// The file name goes in unescaped. That is why corpus names keep to lowercase letters, digits and
// '-', as NamesAreUnique checks. These three fields are the key that matches a committed line to
// its look-up.
std::string BaselineLookup(const std::string& file, const TLookup& lookup) {
    std::string fields = file;
    fields += '\t';
    fields += Printable(lookup.Section);
    fields += '\t';
    fields += Printable(lookup.Key);
    return fields;
}

std::string BaselineLine(const std::string& file, const TLookup& lookup, const std::u16string& value,
                         std::size_t length) {
    std::string line = BaselineLookup(file, lookup);
    line += '\t';
    // The length goes in as decimal, ahead of the quoted value. For example, file "lf", [Setup]
    // Level with value "5" and length 1 gives lf, Setup, Level, 1 and "5", separated by tabs.
    line += std::to_string(length);
    line += "\t\"";
    line += Printable(value);
    line += '"';
    return line;
}

std::vector<std::string> CommittedBaseline() {
    std::string text;
    // An empty result stands for a file ReadWholeFile could not read. Callers treat no lines as
    // that failure.
    if (!ReadWholeFile(BOXES_CORPUS_BASELINE, text)) return {};
    return SplitLines(text);
}

std::vector<TCorpusFile> ProfileCorpus() {
    // Extra look-ups in section Other, for the files that hold an [Other] section next to [Setup].
    const std::vector<TLookup> other = {{u"Other", u"Level"}, {u"Other", u"Size"}};
    // Each entry is, in order: Name, Bytes, Extra, Quirk and Expect. Literals holding '\0' take
    // the "s" suffix so the bytes after the NUL survive; without it the text would end at the
    // first NUL. Hex escapes are split into adjacent literals, as in "\xA0" "5", so the escape
    // does not swallow the digit that follows. Quirk files take OtherKeysNotFound so that every
    // look-up has a stated Windows result.
    std::vector<TCorpusFile> corpus = {
        // Line breaks.
        {"lf", Setup(kAllKeys), {}, TWineQuirk::None, {{u"Setup", u"Level", u"3"}}},
        {"crlf", Lines(Setup(kAllKeys), "\r\n"), {}, TWineQuirk::None, {}},
        {"cr", Lines(Setup(kAllKeys), "\r"), {}, TWineQuirk::None, {}},
        {"lfcr", Lines(Setup(kAllKeys), "\n\r"), {}, TWineQuirk::None, {}},
        {"blank-lines", "\n\r\n\r\r[Setup]\n\n\r\nLevel=4\r\r\n\nSize=0", {}, TWineQuirk::None, {}},
        {"no-final-break", "[Setup]\nLevel=4", {}, TWineQuirk::None, {}},
        {"empty-file", "", {}, TWineQuirk::None, {}},
        {"only-header", "[Setup]", {}, TWineQuirk::None, {}},

        // Sections and names.
        {"no-setup-section", "[Other]\nLevel=5\nSize=0\n", other, TWineQuirk::None, {}},
        {"name-case", "[sEtUp]\nlevel=5\nBOXES0COUNT=2\ncrystallIZED=1\n", {}, TWineQuirk::None,
         {{u"Setup", u"Level", u"5"}}},
        {"section-name-prefix", "[Setup2]\nLevel=5\n[Set]\nLevel=6\n[Setup]\nLevel=7\n", {}, TWineQuirk::None, {}},
        {"key-name-prefix", Setup("Level2=5\nLeve=6\nLevelLevel=7\nLevel=8\n"), {}, TWineQuirk::None, {}},
        {"keys-before-header", "Level=9\nSize=7\n[Setup]\nLevel=5\n", {}, TWineQuirk::None,
         {{u"Setup", u"Level", u"5"}, {u"Setup", u"Size", u""}}},
        {"two-sections", "[Other]\nLevel=1\n[Setup]\nLevel=2\nSize=0\n[Third]\nSize=1\n", other,
         TWineQuirk::None, {}},
        {"duplicate-section", "[Setup]\nLevel=3\n[Other]\nSize=1\n[Setup]\nLevel=4\nSize=0\nBoxes0Count=5\n",
         other, TWineQuirk::None, {{u"Setup", u"Size", u""}}},
        {"setup-twice-in-a-row", "[Setup]\n[Setup]\nLevel=5\n", {}, TWineQuirk::None, {}},
        {"duplicate-key", Setup("Level=3\nLevel=4\nlevel=5\nSize=0\nSize=1\n"), {}, TWineQuirk::None,
         {{u"Setup", u"Level", u"3"}}},
        {"key-without-equals-then-key", Setup("Level\nLevel=5\nSize\nSize=0\n"), {}, TWineQuirk::None,
         {{u"Setup", u"Level", u""}}},
        {"key-without-equals-alone", Setup("Level\n  Size  \n"), {}, TWineQuirk::None, {}},
        {"lines-without-equals", Setup("just some words\n12345\nLevel=5\n"), {}, TWineQuirk::None, {}},
        {"empty-key", Setup("=5\n = 6\nLevel=7\n"), {{u"Setup", u""}}, TWineQuirk::None, {}},
        {"equals-in-value", Setup("Level==5\nSize=0=1\nCrystallized = = 1\n"), {}, TWineQuirk::None, {}},
        {"empty-value", Setup("Level=\nSize=   \nCrystallized=\t\n"), {}, TWineQuirk::None, {}},

        // Headers.
        {"header-spaces-inside", "[ Setup ]\nLevel=5\n", {}, TWineQuirk::None, {}},
        {"header-tabs-inside", "[\tSetup\t]\nLevel=5\n", {}, TWineQuirk::None, {}},
        {"header-indented", "  \t[Setup]\nLevel=5\n", {}, TWineQuirk::None, {}},
        {"header-text-after-bracket", "[Setup] here are the settings\nLevel=5\n[Other] x\nSize=0\n", other,
         TWineQuirk::None, {}},
        {"header-spaces-after-bracket", "[Setup]   \t\nLevel=5\n", {}, TWineQuirk::None, {}},
        {"header-two-closing-brackets", "[Setup]]\nLevel=5\n", {}, TWineQuirk::HeaderEndsAtLastBracket,
         OtherKeysNotFound({{u"Setup", u"Level", u"5"}})},
        {"header-bracket-in-name", "[Set]up]\nLevel=5\n[Setup]\nLevel=6\n", {{u"Set", u"Level"}},
         TWineQuirk::HeaderEndsAtLastBracket,
         OtherKeysNotFound({{u"Setup", u"Level", u"6"}, {u"Set", u"Level", u"5"}})},
        {"header-bracket-in-trailing-text", "[Setup] see [notes]\nLevel=5\n", {},
         TWineQuirk::HeaderEndsAtLastBracket, OtherKeysNotFound({{u"Setup", u"Level", u"5"}})},
        {"header-without-bracket", "[Setup\nLevel=5\n", {}, TWineQuirk::HeaderWithoutBracket,
         OtherKeysNotFound({{u"Setup", u"Level", u"5"}})},
        {"header-without-bracket-ends-section", "[Setup]\nLevel=5\n[Other\nSize=0\n", {},
         TWineQuirk::HeaderWithoutBracket,
         OtherKeysNotFound({{u"Setup", u"Level", u"5"}, {u"Setup", u"Size", u""}})},
        {"empty-header", "[]\nLevel=5\n[Setup]\nLevel=6\n", {}, TWineQuirk::None, {}},
        {"bracket-inside-key", Setup("Le[vel]=5\n[Level=6\nLevel=7\n"), {}, TWineQuirk::HeaderWithoutBracket,
         OtherKeysNotFound({{u"Setup", u"Level", u""}})},

        // Whitespace kinds.
        {"spaces-and-tabs", Setup("  Level  =  5  \n\tSize\t=\t0\t\n \t Crystallized \t = \t 1 \t \n"), {},
         TWineQuirk::None, {{u"Setup", u"Level", u"5"}}},
        {"vertical-tab-form-feed", Setup("\vLevel\v=\v5\v\n\fSize\f=\f0\f\nCrystallized=\v\f1\f\v\n"), {},
         TWineQuirk::None, {{u"Setup", u"Level", u"5"}}},
        {"inner-spaces-kept", Setup("Level=5 6\nSize=0\t0\n"), {}, TWineQuirk::None, {}},
        {"space-inside-key", Setup("Lev el=5\nLevel=6\n"), {}, TWineQuirk::None, {}},
        {"nbsp-ansi", Setup("Level=\xA0" "5\xA0\n\xA0Size=0\nCrystallized\xA0=1\n"), {}, TWineQuirk::None, {}},
        {"nbsp-utf16", Utf16Le(u"[Setup]\r\nLevel=\u00A05\u00A0\r\n\u00A0Size=0\r\nCrystallized\u00A0=1\r\n"), {},
         TWineQuirk::None, {}},
        {"control-characters", Setup("Level=\x1A" "5\x1A\nSize=\x1C" "0\x1F\nCrystallized=\x01" "1\x7F\n"), {},
         TWineQuirk::None, {}},
        {"control-z-around-names", "\x1A[Setup]\x1A\n\x1ALevel\x1A=5\nSize\x1A\x1A=\x1A\n", {}, TWineQuirk::None, {}},
        {"control-z-inside-header", "[\x1ASetup\x1A]\nLevel=5\n", {}, TWineQuirk::None, {}},
        {"vertical-tab-form-feed-header", "\v\f[\vSetup\f]\nLevel=5\n", {}, TWineQuirk::None, {}},
        {"unicode-spaces-utf16",
         Utf16Le(u"[Setup]\r\nLevel=\u30005\u2003\r\nSize=\u00850\u2028\r\n\u3000Crystallized=1\r\n"), {},
         TWineQuirk::None, {}},

        // Quotes.
        {"double-quotes", Setup("Level=\"5\"\nSize=\" 0 \"\nCrystallized=\"\"\n"), {}, TWineQuirk::None,
         {{u"Setup", u"Level", u"5"}}},
        {"single-quotes", Setup("Level='5'\nSize=''\nCrystallized=  '1'  \n"), {}, TWineQuirk::None, {}},
        {"unpaired-quotes", Setup("Level=\"5\nSize=0\"\nCrystallized=\"1'\nBoxes0Count='2\"\n"), {},
         TWineQuirk::None, {}},
        {"lone-quote", Setup("Level=\"\nSize='\n"), {}, TWineQuirk::None, {}},
        {"quotes-inside", Setup("Level=\"5\"\"\nSize=\"\"0\"\nCrystallized=a\"1\"\n"), {}, TWineQuirk::None, {}},
        {"quoted-key", Setup("\"Level\"=5\n'Size'=0\n"), {}, TWineQuirk::None, {}},

        // Comments and '#'.
        {"semicolon-comments", Setup(";Level=9\n  ; Size=7\nLevel=5\n;\n"), {}, TWineQuirk::None,
         {{u"Setup", u"Level", u"5"}, {u"Setup", u"Size", u""}}},
        {"semicolon-after-value", Setup("Level=5 ; five\nSize=0;\n"), {}, TWineQuirk::None, {}},
        {"hash-is-ordinary", Setup("#Level=9\nLevel=5 # five\n# Size=7\nSize=#0\n"), {{u"Setup", u"#Level"}},
         TWineQuirk::None, {}},
        {"commented-header", ";[Setup]\nLevel=9\n[Setup]\nLevel=5\n", {}, TWineQuirk::None, {}},

        // NUL characters.
        {"nul-after-value", Setup("Level=5\0junk\nSize=0\n"s), {}, TWineQuirk::None, {}},
        {"nul-inside-key", Setup("Lev\0el=5\nSize=0\n"s), {{u"Setup", u"Lev"}}, TWineQuirk::None, {}},
        {"nul-before-equals", Setup("Level\0=5\nSize=0\n"s), {}, TWineQuirk::None, {}},
        {"nul-inside-value", Setup("Level=1\0" "2\nSize=0\n"s), {}, TWineQuirk::None, {}},
        {"nul-in-header", "[Set\0up]\nLevel=5\n"s, {{u"Set", u"Level"}}, TWineQuirk::None, {}},
        {"nul-before-bracket", "[Setup\0]\nLevel=5\n"s, {}, TWineQuirk::None, {}},
        {"nul-after-header", "[Setup]\0[Other]\nLevel=5\n"s, other, TWineQuirk::HeaderEndsAtLastBracket,
         OtherKeysNotFound({{u"Setup", u"Level", u"5"}, {u"Other", u"Level", u""}, {u"Other", u"Size", u""}})},
        {"nul-after-trailing-space", Setup("Level=5 \0 x\nSize= 0\0 \nCrystallized=1\t\0\n"s), {}, TWineQuirk::None, {}},
        {"nul-in-quoted-value", Setup("Level=\"5\0\"\nSize='0'\0x\nCrystallized=\"1\"\0\"\n"s), {},
         TWineQuirk::None, {}},
        {"nul-then-equals-in-value", Setup("Level=5\0=6\nSize\0x=0\n"s), {}, TWineQuirk::None, {}},
        {"nul-line", Setup("\0\nLevel=5\n\0Size=0\n"s), {}, TWineQuirk::None, {}},
        {"nul-in-utf16", Utf16Le(u"[Setup]\r\nLevel=5\0" "7\r\nSi\0ze=0\r\n"s), {}, TWineQuirk::None, {}},

        // Encodings.
        {"utf16le-mark", Utf16Le(u"[Setup]\r\nLevel=5\r\nSize=0\r\nText=\u00E9\u20AC\u4E2D\u00A0x\r\n"),
         {{u"Setup", u"Text"}}, TWineQuirk::None, {{u"Setup", u"Text", u"\u00E9\u20AC\u4E2D\u00A0x"}}},
        {"utf16le-lf", Utf16Le(u"[Setup]\nLevel=5\nSize=0\n"), {}, TWineQuirk::None, {}},
        {"utf16le-odd-length", Utf16Le(u"[Setup]\r\nLevel=5\r\nSize=0") + "1", {}, TWineQuirk::OddLastByte,
         OtherKeysNotFound({{u"Setup", u"Level", u"5"}, {u"Setup", u"Size", u"01"}})},
        {"utf16le-mark-only", "\xFF\xFE"s, {}, TWineQuirk::None, {}},
        {"utf16le-without-mark", Utf16Le(u"[Setup]\r\nLevel=5\r\n", false), {}, TWineQuirk::None, {}},
        {"utf16le-surrogates", Utf16Le(u"[Setup]\r\nText=\xD83D\xDE00|\xD800|\xDC00\r\nLevel=5\r\n"s),
         {{u"Setup", u"Text"}}, TWineQuirk::None, {}},
        {"utf16be-mark", Utf16Be(u"[Setup]\r\nLevel=5\r\nSize=0\r\n"), {}, TWineQuirk::Utf16BeMark,
         OtherKeysNotFound({{u"Setup", u"Level", u""}, {u"Setup", u"Size", u""}})},
        {"utf16be-mark-ansi-header", "\xFE\xFF\n[Setup]\nLevel=5\n"s, {}, TWineQuirk::Utf16BeMark,
         OtherKeysNotFound({{u"Setup", u"Level", u"5"}})},
        {"utf8-mark", Utf8(u"[Setup]\nLevel=5\nSize=0\n", true), {}, TWineQuirk::Utf8Mark,
         OtherKeysNotFound({{u"Setup", u"Level", u""}, {u"Setup", u"Size", u""}})},
        {"utf8-mark-text", Utf8(u"\n[Setup]\nLevel=5\nText=\u00E9\u20AC\n", true), {{u"Setup", u"Text"}},
         TWineQuirk::Utf8Mark,
         OtherKeysNotFound({{u"Setup", u"Level", u"5"}, {u"Setup", u"Text", u"\u00C3\u00A9\u00E2\u201A\u00AC"}})},
        {"utf8-without-mark", Utf8(u"[Setup]\nLevel=5\nText=\u00E9\u20AC\u4E2D\n", false), {{u"Setup", u"Text"}},
         TWineQuirk::None, {}},
        {"windows-1252", Setup("Level=5\nText=" + HighBytes() + "\nSize=0\n"), {{u"Setup", u"Text"}},
         TWineQuirk::None, {}},
        {"windows-1252-names", "[S\xE9tup]\nLevel=1\n[Setup]\nL\xE9vel=2\nLevel=3\n",
         {{u"S\u00E9tup", u"Level"}, {u"Setup", u"L\u00E9vel"}}, TWineQuirk::None, {}},

        // Long values: the buffer holds 2047 characters and the NUL.
        {"value-2047", Setup("Level=" + LongValue(2047) + "\nSize=0\n"), {}, TWineQuirk::None,
         {{u"Setup", u"Size", u"0"}}},
        {"value-2048", Setup("Level=" + LongValue(2048) + "\n"), {}, TWineQuirk::None, {}},
        {"value-5000", Setup("Level=" + LongValue(5000) + "\nSize=0\n"), {}, TWineQuirk::None, {}},
        {"value-long-before-trimming",
         Setup("Level=" + std::string(100, ' ') + LongValue(2000) + std::string(100, '\t') + "\n"), {},
         TWineQuirk::None, {}},
        {"value-long-after-trimming", Setup("Level=   " + LongValue(2100) + "   \n"), {}, TWineQuirk::None, {}},
        {"quoted-2046", Setup("Level=\"" + LongValue(2046) + "\"\n"), {}, TWineQuirk::None, {}},
        {"quoted-2047", Setup("Level=\"" + LongValue(2047) + "\"\n"), {}, TWineQuirk::None, {}},
        {"quoted-2048", Setup("Level=\"" + LongValue(2048) + "\"\n"), {}, TWineQuirk::None, {}},
        {"long-key-line", Setup(std::string(3000, 'k') + "=1\nLevel=5\n"), {}, TWineQuirk::None, {}},
        {"long-value-utf16", Utf16Le(u"[Setup]\r\nLevel=" + std::u16string(3000, u'\u00E9') + u"\r\nSize=0\r\n"), {},
         TWineQuirk::None, {}},
    };
    // Returned by value: callers such as the test instantiations and RecordBaseline each build a
    // fresh corpus.
    return corpus;
}
