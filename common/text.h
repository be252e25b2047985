// Numbers as text for a person, and back: gridhost's outputs and options and
// the explanation's sentences. Plain functions over the standard library; the
// string results allocate, and nothing else here does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The shortest decimal text that reads back as the same double; -0 stays
// "-0", and NaN and the infinities print as "nan", "inf", "-inf".
std::string FormatDouble(double value);

// "1 column", "2 columns", "-1 column": the count and the noun in its number.
std::string CountText(int64_t n, const char* one, const char* many);

// "label     value": a label padded to gridhost's summary column, then the value.
std::string LabelledLine(const char* label, const std::string& value);

// A whole decimal number in [low, high], optional sign, nothing else around it.
bool ParseInt(std::string_view text, int64_t low, int64_t high, int64_t& out);

// A finite decimal number, in the C locale's notation ("1.5", "-30", "2e1").
bool ParseDouble(std::string_view text, double& out);

// `text` as it may go to a terminal or into one line of a file: every control
// character (C0, DEL and C1), every bidirectional embedding, override and
// isolate (U+202A to U+202E, U+2066 to U+2069), and every byte that is not
// part of well-formed UTF-8 written as an escape (\n, \t, \r, \e for ESC,
// \xHH for the rest, \u0085 for a C1 character, \u202E for an override);
// everything else, the backslash included, as it is, so that a Windows path
// reads as itself. Its result is its own escape: escaping twice changes
// nothing, so a message may be escaped whole where it is shown.
std::string EscapedText(std::string_view text);
