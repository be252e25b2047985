// TIniFile: the settings file, opened for look-ups only.
//
// Creating one records the path and opens nothing. Each look-up reads a
// value as the Windows profile API does (GetPrivateProfileStringW with a
// buffer of 2048 characters): on Windows through that API, elsewhere through
// the reader of profile_text.h over the file's bytes, which are read once, on
// the first look-up. A missing file, section or key reads as the empty text.
// Look-ups may throw std::bad_alloc; nothing else fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "profile_text.h"

struct TIniFile {
    std::u16string Path;  // as the host gave it, UTF-16
#ifndef _WIN32
    bool Loaded = false;          // the file has been read (or found missing)
    std::string Bytes;            // its contents; empty when it could not be read
    bool Indexed = false;                  // Entries hold SectionName's key lines
    std::u16string SectionName;            // the section of the last look-up ...
    std::vector<TProfileEntry> Entries;    // ... and its key lines in Bytes
#endif
};

TIniFile IniCreate(std::u16string path);

// The value of `key` in `section`, cut to 2047 characters, into `out`;
// returns its length.
std::size_t IniReadString(TIniFile& ini, std::u16string_view section, std::u16string_view key,
                          char16_t (&out)[kProfileBufferChars]);

// Integer look-up: the value parsed by ParseIniInteger, or `def` when the key
// is missing or its value does not parse.
int32_t IniReadInteger(TIniFile& ini, std::u16string_view section, std::u16string_view key, int32_t def);

// Boolean look-up: an integer look-up with the default 1 or 0; true when the
// integer is not 0.
bool IniReadBool(TIniFile& ini, std::u16string_view section, std::u16string_view key, bool def);

// Parses a settings value as an integer:
// - a leading "0x" or "0X" of a text longer than two characters becomes "$";
// - leading spaces (U+0020 only) are skipped, then one optional '-' or '+';
// - hexadecimal digits follow when the next character is '$', 'x' or 'X' or the
//   next two are "0x" or "0X", decimal digits otherwise;
// - at least one digit, and digits to the end of the text.
// Decimal values must fit a signed 32-bit integer. Hexadecimal values go up to
// FFFFFFFF and are taken as a 32-bit pattern, which '-' negates in two's
// complement. Returns false, leaving `value` alone, when the text does not
// parse.
bool ParseIniInteger(std::u16string_view text, int32_t& value);
