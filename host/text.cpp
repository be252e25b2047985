/*
 * Converts text between UTF-8 and UTF-16, prints doubles, and parses the host's integer and
 * decimal options. Utf8ToUtf16 is strict and fails on malformed input, while Utf16ToUtf8 cannot
 * fail and turns an unpaired surrogate into U+FFFD. Both parsers accept only plain decimal text
 * with an optional sign, and refuse anything left over.
 */
#include "text.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// Decodes one sequence per step: the lead byte sets how many continuation bytes follow and the
// least value that length may carry. Stray or five-byte leads, cut-off sequences, overlong forms
// (C0 80 decodes to 0, below 0x80), values past 0x10FFFF and surrogates all fail. On failure, out
// keeps what was decoded so far.
bool Utf8ToUtf16(std::string_view text, std::u16string& out) {
    out.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        uint32_t code = 0;
        std::size_t extra = 0;
        uint32_t least = 0;  // the smallest value the form may carry; below it the form is overlong
        if (lead < 0x80) {
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            code = lead & 0x1Fu;
            extra = 1;
            least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            code = lead & 0x0Fu;
            extra = 2;
            least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            code = lead & 0x07u;
            extra = 3;
            least = 0x10000;
        } else {
            return false;
        }
        if (text.size() - i - 1 < extra) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3Fu);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        // Above U+FFFF the value becomes a surrogate pair: U+1F600 minus 0x10000 is 0xF600, whose
        // top ten bits 0x3D give D83D and whose low ten bits 0x200 give DE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
        i += extra + 1;
    }
    return true;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        uint32_t code = text[i];
        // A high surrogate joins the next unit only when that unit is a low surrogate: D83D DE00
        // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is written as four bytes.
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<uint32_t>(text[i + 1]) - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return out;
}

std::string FormatDouble(double value) {
    // The C runtimes disagree on how they spell NaN and the infinities, and
    // Windows' may print "-nan"; one spelling keeps outputs comparable.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // The shortest form of any finite double fits in 32 bytes; -1.7976931348623157e+308 takes 24.
    char buffer[32];
    const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end.ptr);
}

// The sign is read at most once. A lone sign, an empty text or any non-digit fails, and out is
// written only on success. For example, "-12" with the range [0, 100] parses to -12 and then fails
// the range check.
bool ParseInt(std::string_view text, int64_t low, int64_t high, int64_t& out) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i == text.size()) return false;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
        // Past every range the host accepts; stop before the product overflows.
        if (value > (int64_t{1} << 40)) return false;
    }
    value = negative ? -value : value;
    if (value < low || value > high) return false;
    out = value;
    return true;
}

bool ParseDouble(std::string_view text, double& out) {
    if (text.empty() || text.size() > 64) return false;
    // strtod needs a NUL-terminated string, which a string_view need not be.
    const std::string copy(text);
    // strtod also takes hexadecimal, "inf", "nan" and leading spaces; the
    // host's options are plain decimal numbers.
    for (const char ch : copy) {
        if (!((ch >= '0' && ch <= '9') || ch == '.' || ch == '-' || ch == '+' || ch == 'e' || ch == 'E')) return false;
    }
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(copy.c_str(), &end);
    // Fails unless strtod used every character, so "1.5.2" and "e" are refused. A value that sets
    // errno or is not finite is refused too.
    if (end != copy.c_str() + copy.size() || errno != 0 || !std::isfinite(value)) return false;
    out = value;
    return true;
}
