#include "text.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

std::string FormatDouble(double value) {
    // The C runtimes disagree on how they spell NaN and the infinities, and
    // Windows' may print "-nan"; one spelling keeps outputs comparable.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buffer[32];
    const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end.ptr);
}

std::string CountText(int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 || n == -1 ? one : many);
}

std::string LabelledLine(const char* label, const std::string& value) {
    char head[32];
    std::snprintf(head, sizeof head, "%-9s ", label);
    return head + value;
}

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
    const std::string copy(text);
    // strtod also takes hexadecimal, "inf", "nan" and leading spaces; the
    // host's options are plain decimal numbers.
    for (const char ch : copy) {
        if (!((ch >= '0' && ch <= '9') || ch == '.' || ch == '-' || ch == '+' || ch == 'e' || ch == 'E')) return false;
    }
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size() || errno != 0 || !std::isfinite(value)) return false;
    out = value;
    return true;
}

namespace {

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0.
std::size_t Utf8SequenceLength(std::string_view text) {
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    else return 0;
    // The second byte's range excludes overlong forms, surrogates and values
    // past U+10FFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    if (text.size() < length) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    }
    return length;
}

// U+202A to U+202E and U+2066 to U+2069, from a sequence's three bytes.
bool IsBidiControl(unsigned char second, unsigned char third, unsigned char lead) {
    if (lead != 0xE2) return false;
    return (second == 0x80 && third >= 0xAA && third <= 0xAE) || (second == 0x81 && third >= 0xA6 && third <= 0xA9);
}

}  // namespace

std::string EscapedText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char hex[8];
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char ch = static_cast<unsigned char>(text[i]);
        const std::size_t length = Utf8SequenceLength(text.substr(i));
        if (length == 0) {
            std::snprintf(hex, sizeof hex, "\\x%02X", ch);
            out += hex;
            ++i;
            continue;
        }
        if (length == 1 && (ch < 0x20 || ch == 0x7F)) {
            switch (ch) {
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                case 0x1B: out += "\\e"; break;
                default:
                    std::snprintf(hex, sizeof hex, "\\x%02X", ch);
                    out += hex;
            }
        } else if (length == 2 && ch == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            // U+0080 to U+009F: the C1 controls, which a terminal may obey.
            std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned char>(text[i + 1]));
            out += hex;
        } else if (length == 3 && IsBidiControl(static_cast<unsigned char>(text[i + 1]),
                                                static_cast<unsigned char>(text[i + 2]), ch)) {
            // The bidirectional embeddings, overrides and isolates, which make
            // a line read in an order other than its bytes'.
            const unsigned code = (ch & 0x0Fu) << 12 | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6 |
                                  (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
            std::snprintf(hex, sizeof hex, "\\u%04X", code);
            out += hex;
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
    return out;
}
