// Reading a value out of the bytes of a profile (INI) file, by the rules the
// Windows profile API applies, so that one settings file means the same on
// every platform:
//
// - A file that starts with FF FE is UTF-16LE (an odd last byte is one more
//   character); any other file is Windows-1252 text, whatever mark it starts
//   with (a UTF-8 mark is three characters of text, a UTF-16BE file reads as
//   text full of NULs).
// - Lines end at CR or LF.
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
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

// Characters of the caller's value buffer, the terminating NUL included.
inline constexpr std::size_t kProfileBufferChars = 2048;

// One key line of a section, as unit offsets into the file: the key, trimmed,
// and the value, trimmed and unquoted but not yet cut to length. Comment lines
// and lines with an empty key are left out, since no look-up can match them.
struct TProfileEntry {
    std::size_t KeyBegin;
    std::size_t KeyEnd;
    std::size_t ValueBegin;
    std::size_t ValueEnd;  // equal to ValueBegin for a key without '='
};

// The key lines of the first section named `section`, in file order, into
// `entries` (emptied first; left empty when there is no such section). One
// pass over the file serves every look-up in the section. May throw
// std::bad_alloc.
void ProfileSectionEntries(const unsigned char* data, std::size_t size, std::u16string_view section,
                           std::vector<TProfileEntry>& entries);

// The value of the first entry whose key is `key`, cut to 2047 characters,
// into `out` with a terminating NUL; returns its length. No such entry gives
// the empty text.
std::size_t ProfileEntryValue(const unsigned char* data, std::size_t size, const std::vector<TProfileEntry>& entries,
                              std::u16string_view key, char16_t (&out)[kProfileBufferChars]);

// Both steps at once: the value of `key` in section `section`.
std::size_t ProfileGetString(const unsigned char* data, std::size_t size, std::u16string_view section,
                             std::u16string_view key, char16_t (&out)[kProfileBufferChars]);
