// Text helpers of the host: UTF-8 and UTF-16 conversion and number formatting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// UTF-8 to UTF-16; false when `text` is not well-formed UTF-8 (overlong forms,
// surrogates and values past U+10FFFF included).
bool Utf8ToUtf16(std::string_view text, std::u16string& out);

// UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD, so that any display
// string the module hands over can be printed.
std::string Utf16ToUtf8(std::u16string_view text);

// The shortest decimal text that reads back as the same double; -0 stays
// "-0", and NaN and the infinities print as "nan", "inf", "-inf".
std::string FormatDouble(double value);

// A whole decimal number in [low, high], optional sign, nothing else around it.
bool ParseInt(std::string_view text, int64_t low, int64_t high, int64_t& out);

// A finite decimal number, in the C locale's notation ("1.5", "-30", "2e1").
bool ParseDouble(std::string_view text, double& out);
