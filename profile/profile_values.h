// What a run reads from its settings file: the values of its keys, as the
// Windows profile API gives them (GetPrivateProfileStringW with a buffer of
// 2048 characters), on Windows through that API, elsewhere through the reader
// of profile_reader.h (profile_values.cpp); and a value read as an integer or
// a boolean (profile_integer.cpp). A missing file, section or key reads as the
// empty text. Nothing here throws; the POSIX look-ups allocate nothing, while
// the Windows profile API may.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "profile_file.h"
#include "profile_reader.h"

// The values of `count` keys of `section` in the file at `path` (NUL-terminated
// UTF-16; null names no file) into `values`. On Windows each key is one call
// of the API, which finds the file on its own; elsewhere one pass reads them
// all.
void ProfileReadValues(const char16_t* path, std::u16string_view section, const std::u16string_view* keys,
                       TProfileValue* values, std::size_t count);

// Parses a settings value as an integer, by the rule of
// profile_integer_read.h. Only Parsed stores a value; otherwise `value` is
// left alone.
TProfileInteger ProfileParseInteger(std::u16string_view text, int32_t& value);

// A value's integer reading, as ProfileParseInteger gives it.
TProfileIntegerValue ProfileIntegerValueOf(std::u16string_view text, std::size_t line);

// The integer readings of `count` keys, as ProfileReadValues would read their
// texts, into `values`. On POSIX no value's text is kept at all (the pass
// reads each value as an integer as it streams past); on Windows the API
// gives one value's text at a time. This is what a run reads its settings
// with.
void ProfileReadIntegers(const char16_t* path, std::u16string_view section, TProfileDistinctKeys keys,
                         TProfileIntegerValue* values);

// Integer read: the value parsed, or `def` when it is empty or does not parse.
int32_t ProfileInteger(const TProfileIntegerValue& value, int32_t def);
int32_t ProfileInteger(const TProfileValue& value, int32_t def);

// Boolean read: an integer read with the default 1 or 0; true when not 0.
bool ProfileBool(const TProfileIntegerValue& value, bool def);
bool ProfileBool(const TProfileValue& value, bool def);
