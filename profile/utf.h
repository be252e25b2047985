// UTF-16 and UTF-8 conversions. The two cores write into the caller's buffer
// and allocate nothing, so that a run can convert its settings path; the
// string forms built on them serve the host and the tests.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

enum class TUtfResult {
    Done,
    Malformed,  // an unpaired surrogate that was to be refused, or ill-formed UTF-8
    TooLong,    // the text and its NUL do not fit the buffer
};

// What becomes of an unpaired surrogate, which has no UTF-8 form.
enum class TUnpairedSurrogate { Refuse, Replace };  // Replace: U+FFFD

// Converts `text` into `out`, which holds `capacity` bytes, and ends it with a
// NUL; `length` is set to the bytes before the NUL. On failure `out` is left
// as an empty text (if it has room for the NUL) and `length` is 0. With `out`
// null nothing is written and `length` is the bytes the conversion needs.
TUtfResult Utf16ToUtf8(std::u16string_view text, TUnpairedSurrogate unpaired, char* out, std::size_t capacity,
                       std::size_t& length);

// The same from UTF-8 to UTF-16, `capacity` and `length` in 16-bit units.
// Overlong forms, encoded surrogates and values past U+10FFFF are Malformed.
TUtfResult Utf8ToUtf16(std::string_view text, char16_t* out, std::size_t capacity, std::size_t& length);

// UTF-16 to UTF-8, every unpaired surrogate replaced, so that any text prints.
std::string Utf16ToUtf8(std::u16string_view text);

// UTF-8 to UTF-16; false, with `out` empty, when `text` is not well-formed.
bool Utf8ToUtf16(std::string_view text, std::u16string& out);
