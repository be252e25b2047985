// Reading a value out of the bytes of a profile (INI) file, by the rules the
// Windows profile API applies, so that one settings file means the same on
// every platform:
//
// - A file that starts with FF FE is UTF-16LE; any other file is Windows-1252
//   text, whatever mark it starts with (a UTF-8 mark is three characters of
//   text, a UTF-16BE file reads as a line cut short by its NUL bytes).
// - Lines end at CR or LF; a NUL ends its line and the rest is ignored.
// - Whitespace is space, tab, vertical tab and form feed.
// - A line whose first non-whitespace character is '[' is a section header.
//   The name runs to the first ']' (or the end of the line), trimmed of spaces
//   and tabs; the rest of the line is ignored. Lines before the first header
//   belong to no section.
// - Names compare without regard to (ASCII) case. Only the first section of
//   the wanted name is searched, and the first line of the wanted key wins.
// - A key is the text before the first '=', the value all after it, both
//   trimmed of whitespace. A line without '=' is a key without a value. A key
//   starting with ';' is a comment. '#' is an ordinary character.
// - A trimmed value of two or more characters that starts and ends with the
//   same quote, " or ', loses that pair; the value is then cut to 2047
//   characters.
#pragma once

#include <cstddef>
#include <string_view>

// Characters of the caller's value buffer, the terminating NUL included.
inline constexpr std::size_t kProfileBufferChars = 2048;

// Where a section's lines lie in the file: the unit offsets of the first line
// after its header and of the end of its last line.
struct TProfileSection {
    bool Found = false;
    std::size_t First = 0;
    std::size_t Last = 0;
};

// Finds the first section named `section` in the file's bytes.
TProfileSection ProfileFindSection(const unsigned char* data, std::size_t size, std::u16string_view section);

// Looks `key` up within `within` (from ProfileFindSection on the same bytes),
// writes its value and a terminating NUL to `out` and returns its length. A
// missing section or key, or a key without a value, gives the empty text.
std::size_t ProfileGetValue(const unsigned char* data, std::size_t size, TProfileSection within,
                            std::u16string_view key, char16_t (&out)[kProfileBufferChars]);

// Both steps at once: the value of `key` in section `section`.
std::size_t ProfileGetString(const unsigned char* data, std::size_t size, std::u16string_view section,
                             std::u16string_view key, char16_t (&out)[kProfileBufferChars]);
