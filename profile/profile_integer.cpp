// The integer and boolean reads of a settings value, the same on every
// platform.
#include "profile_values.h"

namespace {

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

}  // namespace

TProfileInteger ProfileParseInteger(std::u16string_view text, int32_t& value) {
    if (text.empty()) return TProfileInteger::Empty;
    std::size_t i = 0;
    while (i < text.size() && text[i] == u' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }

    // "0x" is a hexadecimal prefix wherever '$' or 'x' would be one, so a
    // leading "0x" needs no rewriting to "$" first.
    bool hex = false;
    if (i < text.size() && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        hex = true;
        i += 1;
    } else if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }

    // Accumulated in 64 bits and checked digit by digit, so that any number of
    // leading zeros is fine and no value can overflow.
    const std::size_t digitsBegin = i;
    uint64_t magnitude = 0;
    bool tooBig = false;
    const uint64_t limit = hex ? 0xFFFFFFFFu : (negative ? 2147483648u : 2147483647u);
    for (; i < text.size(); ++i) {
        const int digit = HexDigit(text[i]);
        if (digit < 0 || (!hex && digit > 9)) break;
        magnitude = magnitude * (hex ? 16u : 10u) + static_cast<uint64_t>(digit);
        if (magnitude > limit) {
            tooBig = true;
            magnitude = limit + 1;  // stays above the limit, never wraps
        }
    }
    if (i == digitsBegin) return TProfileInteger::NotInteger;
    if (i != text.size()) return TProfileInteger::TrailingText;
    if (tooBig) return TProfileInteger::OutOfRange;

    // Two's complement in 32 bits: FFFFFFFF is -1, -FFFFFFFF is 1, and
    // -2147483648 is its own pattern.
    uint32_t bits = static_cast<uint32_t>(magnitude);
    if (negative) bits = 0u - bits;
    value = static_cast<int32_t>(bits);
    return TProfileInteger::Parsed;
}

TProfileIntegerValue ProfileIntegerValueOf(std::u16string_view text, std::size_t line) {
    int32_t value = 0;
    const TProfileInteger status = ProfileParseInteger(text, value);
    return {status, value, line};
}

int32_t ProfileInteger(const TProfileIntegerValue& value, int32_t def) {
    return value.Status == TProfileInteger::Parsed ? value.Value : def;
}

int32_t ProfileInteger(const TProfileValue& value, int32_t def) {
    return ProfileInteger(ProfileIntegerValueOf(std::u16string_view(value.Text, value.Length), value.Line), def);
}

bool ProfileBool(const TProfileIntegerValue& value, bool def) { return ProfileInteger(value, def ? 1 : 0) != 0; }

bool ProfileBool(const TProfileValue& value, bool def) { return ProfileInteger(value, def ? 1 : 0) != 0; }
