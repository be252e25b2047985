// Reading a profile (INI) file by the rules the Windows profile API applies,
// so that one settings file means the same on every platform:
//
// - A file that starts with FF FE is UTF-16LE (an odd last byte is one more
//   character); any other file is Windows-1252 text, whatever mark it starts
//   with (a UTF-8 mark is three characters of text, a UTF-16BE file reads as
//   text full of NULs).
// - Lines end at CR, LF or CR LF.
// - Whitespace is tab, LF, vertical tab, form feed, CR, Ctrl-Z (0x1A) and
//   space; no-break space is text.
// - A line whose first non-whitespace character is '[' is a section header.
//   The name runs to the first ']' (or the end of the line), trimmed of
//   whitespace; the rest of the line is ignored. Lines before the first header
//   belong to no section.
// - Names compare without regard to (ASCII) case. Only the first section of
//   the wanted name is searched, and the first line of the wanted key wins.
// - A key is the text before the first '=', the value all after it, both
//   trimmed of whitespace. A line without '=' is a key without a value. A key
//   starting with ';' is a comment. '#' is an ordinary character.
// - A NUL does not end its line: names and values are trimmed with whatever
//   follows a NUL, and then end at their first NUL.
// - A value of two or more characters that starts and ends with the same
//   quote, " or ', loses that pair; the value is then cut to 2047 characters,
//   except that a quoted text of exactly 2047 characters gives 2046.
//
// The file is read once, front to back, through a fixed buffer: memory is a
// constant whatever the file holds, and a look-up stops reading at the end of
// the first section of its name.
//
// Nothing here allocates or throws, and nothing waits but the source's Read:
// a pass holds a 16 KB buffer and one line of a few KB, whatever the file
// (under 1 KB when its value is read as an integer, TProfileIntegerLine).
//
// A pass (ProfilePass) reads the lines and tells a handler each one; a
// look-up (ProfileLookup) is one such handler, and an observer of a look-up
// sees the lines through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "profile_integer_read.h"

// Characters of the caller's value buffer, the terminating NUL included.
inline constexpr std::size_t kProfileBufferChars = 2048;
// Characters of a section or key name that the reader keeps. A longer name
// matches no look-up (none of ours comes near it).
inline constexpr std::size_t kProfileNameChars = 128;
// Characters of each line kept as written, for showing the line to a person.
inline constexpr std::size_t kProfileRawChars = 160;
// Bytes the reader asks its source for at a time.
inline constexpr std::size_t kProfileReadBytes = 16384;

// The characters the rules above are made of, for the reader and for
// whatever shows a file as the reader reads it (the playground's editor).
inline constexpr bool ProfileIsBlank(char16_t c) { return (c >= u'\t' && c <= u'\r') || c == 0x1A || c == u' '; }
inline constexpr bool ProfileIsLineEnd(char16_t c) { return c == u'\r' || c == u'\n'; }
inline constexpr char16_t kProfileHeaderOpen = u'[';
inline constexpr char16_t kProfileHeaderClose = u']';
inline constexpr char16_t kProfileComment = u';';
inline constexpr char16_t kProfileEquals = u'=';
// The two bytes that make a file UTF-16LE.
inline constexpr unsigned char kProfileUtf16LeMark[2] = {0xFF, 0xFE};

// Where the bytes come from: `Read` fills up to `capacity` bytes at `buffer`
// and returns how many it gave, 0 at the end (an error ends the bytes too).
// A source may give any number of bytes per call. It may also hand out an
// even number of zero bytes from an even offset, or all the zero bytes up to
// the end, as just two zero bytes: every name and value ends at its first NUL,
// and a NUL is neither whitespace, '=', ']' nor a line break, so such a run
// reads as a single NUL does in either encoding, and no value changes.
struct TByteSource {
    void* Context;
    std::size_t (*Read)(void* context, unsigned char* buffer, std::size_t capacity);
};

// A source over bytes in memory.
struct TMemorySource {
    const unsigned char* Data;
    std::size_t Size;
};
TByteSource MemoryByteSource(TMemorySource& memory);

// Text of the file as kept by the reader: the first units, and how long the
// text really is.
template <std::size_t N>
struct TProfileText {
    char16_t Units[N];
    std::size_t Kept;    // units in Units, at most N
    std::size_t Length;  // the text's whole length
};

enum class TProfileLineKind : uint8_t {
    Blank,    // nothing but whitespace
    Header,   // "[name]"
    Comment,  // first non-whitespace character ';'
    Entry,    // a key line, "key=value" or "key"
};

// One line of the file, as the rules above read it. Its value is kept as a
// TProfileText<kProfileBufferChars> (TProfileLine), or read as an integer
// (TProfileIntegerLine) without keeping its text.
template <class TValue>
struct TProfileLineOf {
    std::size_t Number;  // 1-based
    TProfileLineKind Kind;
    // Header: the section's name. Entry: the key. Trimmed, cut at a NUL.
    TProfileText<kProfileNameChars> Name;
    // Entry: the value, trimmed, cut at a NUL, its quotes removed and cut to
    // 2047 characters; as a text, Value.Length is its length before the
    // quotes were removed and the cut made.
    TValue Value;
    bool HasEquals;     // Entry: the line has '='
    bool Closed;        // Header: the name ends at ']'
    bool TextAfter;     // Header: something other than whitespace follows ']'
    bool NameCut;       // the name ended at a NUL
    TProfileText<kProfileRawChars> Raw;  // the line as written, without its line break (KeepRaw)
};
using TProfileLine = TProfileLineOf<TProfileText<kProfileBufferChars>>;
using TProfileIntegerLine = TProfileLineOf<TProfileIntegerRead>;

enum class TProfileEncoding : uint8_t { Windows1252, Utf16Le };

// The byte-order mark a file starts with. Only FF FE changes how the file
// reads (as UTF-16LE); the other two are read as Windows-1252 text like any
// other bytes, and are told apart only so that a person can be warned.
enum class TProfileMark : uint8_t {
    None,
    Utf16Le,  // FF FE
    Utf8,     // EF BB BF: three characters of text at the start of line 1
    Utf16Be,  // FE FF: text full of NULs
};

// What a pass's handler asks of the pass after a line.
enum class TProfileNext : uint8_t {
    EveryLine,    // the next line, whatever it is
    HeadersOnly,  // the next section header: the lines before it are passed over, and counted
    Stop,         // nothing more: the pass ends
};

// Told the lines of a pass, one at a time, in the order of the file: every
// line, or only the headers while it asks for headers only.
template <class TLine>
struct TProfileHandlerOf {
    void* Context;
    TProfileNext (*Line)(void* context, const TLine& line);
};
using TProfileHandler = TProfileHandlerOf<TProfileLine>;

// How a pass found the file to be written.
struct TProfileFormat {
    TProfileEncoding Encoding;
    TProfileMark Mark;
};

// One pass over the source: the only loop that reads lines. A line ends at
// CR, LF or CR LF, so a file of n line ends has n + 1 lines (the last one
// possibly empty), numbered as an editor numbers them. The pass does `first`,
// then what the handler last answered, until it answers Stop or the file
// ends. While it hands over headers only, a header whose name is surely not
// `header` is passed over too, unless `header` is empty. With keepRaw every
// line handed over has its Raw text. The pass holds a 16 KB buffer and one
// line of a few KB on the stack.
TProfileFormat ProfilePass(TByteSource source, TProfileHandler handler, TProfileNext first,
                           std::u16string_view header, bool keepRaw);

// The unit with ASCII a..z made upper case: how names compare.
inline constexpr char16_t ProfileFoldCase(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}

// True when no two of `count` names are the same, ignoring ASCII case: as a
// program's table of keys can be proved to be while it is compiled.
constexpr bool ProfileNamesDistinct(const std::u16string_view* names, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t j = i + 1; j < count; ++j) {
            bool same = names[i].size() == names[j].size();
            for (std::size_t k = 0; same && k < names[i].size(); ++k) {
                same = ProfileFoldCase(names[i][k]) == ProfileFoldCase(names[j][k]);
            }
            if (same) return false;
        }
    }
    return true;
}

// True when a kept name is `name`, ignoring ASCII case.
bool ProfileSameName(const TProfileText<kProfileNameChars>& text, std::u16string_view name);

// Where a line stands, for a pass that looks up the keys of one section.
enum class TProfilePlace : uint8_t {
    BeforeAnyHeader,  // before the first header: in no section
    Wanted,           // in the first section of the wanted name, whose keys are read
    Other,            // in a section of another name
    LaterWanted,      // in a later section of the wanted name, which is never read
};

// Told every line of a pass, for showing a person how the file reads. A
// header's place is that of the section it starts. `key` is the index of the
// looked-up key an Entry line names, wherever it stands, or -1; `used` is true
// for the line whose value a look-up took.
struct TProfileObserver {
    void* Context;
    void (*Line)(void* context, const TProfileLine& line, TProfilePlace place, int key, bool used);
};

// What one look-up found.
struct TProfileValue {
    char16_t Text[kProfileBufferChars];  // the value as the API gives it, NUL-terminated
    std::size_t Length;
    std::size_t Line;  // the line it came from; 0 when the key was not found
};

// Where a pass for several look-ups stands once it is over.
struct TProfileLookupResult {
    bool SectionFound;  // the file has a section of the wanted name
    TProfileEncoding Encoding;
    TProfileMark Mark;
};

// The values of `count` keys of the first section named `section`, in one
// pass: values[i] receives keys[i]. A key that is missing reads as the empty
// text. Reading stops at the end of that section, or once every key is found;
// with an observer the pass reads every line, keeping each line's raw text,
// and tells the observer each one. The values are the same either way.
TProfileLookupResult ProfileLookup(TByteSource source, std::u16string_view section, const std::u16string_view* keys,
                                   TProfileValue* values, std::size_t count,
                                   const TProfileObserver* observer = nullptr);

// What a run keeps of a key: its value's integer reading, and its line.
struct TProfileIntegerValue {
    TProfileInteger Status;
    int32_t Value;     // when Status is Parsed; otherwise 0
    std::size_t Line;  // the line it came from; 0 when the key was not found
};

// The keys of a run's look-up: a table proved, as the program is compiled, to
// name no key twice, ignoring ASCII case (ProfileDistinctKeys<table>()), so
// that the look-up gives a line to the first key it names and looks no
// further.
struct TProfileDistinctKeys {
    const std::u16string_view* Names;
    std::size_t Count;
};

template <const auto& Table>
constexpr TProfileDistinctKeys ProfileDistinctKeys() {
    static_assert(ProfileNamesDistinct(Table, std::size(Table)), "a look-up's keys are distinct");
    return {Table, std::size(Table)};
}

// The look-up of ProfileLookup, but each value read as an integer as it
// streams past, as profile_integer_read.h reads a text, and no text kept: a
// missing key reads as the empty text, Empty. values[i] receives the value of
// keys.Names[i]. No observer.
TProfileLookupResult ProfileLookupIntegers(TByteSource source, std::u16string_view section,
                                           TProfileDistinctKeys keys, TProfileIntegerValue* values);
