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
