// The integer read of a settings value, a unit at a time: the one statement
// of the rule, which ProfileParseInteger (profile_values.h) runs over a whole
// text and a run's pass (profile_reader.cpp) runs over a value as it streams
// past, so that a run keeps no value's text. Nothing here allocates, throws
// or blocks.
//
// - leading spaces (U+0020 only) are skipped, then one optional '-' or '+';
// - hexadecimal digits follow when the next character is '$', 'x' or 'X' or the
//   next two are "0x" or "0X", decimal digits otherwise;
// - at least one digit, and digits to the end of the text.
// Decimal values must fit a signed 32-bit integer. Hexadecimal values go up to
// FFFFFFFF and are taken as a 32-bit pattern, which '-' negates in two's
// complement.
#pragma once

#include <cstddef>
#include <cstdint>

// What the integer read makes of a text.
enum class TProfileInteger : uint8_t {
    Parsed,        // a number, stored
    Empty,         // the empty text
    NotInteger,    // no digits, or something else where the digits end
    TrailingText,  // digits, then other text ("3 boxes"): not an integer either
    OutOfRange,    // digits to the end, but beyond 32 bits
};

// A value's integer reading: all that a run keeps of a value.
struct TProfileIntegerRead {
    TProfileInteger Status;
    int32_t Value;  // when Status is Parsed; otherwise 0
};

// Where the read of the units so far stands. Zero-initialised, it has read
// nothing. Fed counts the units read, so that two scans of the same text can
// be told apart by how far they went.
struct TProfileIntegerScan {
    enum TStage : uint8_t {
        Lead,      // nothing but spaces so far
        Signed,    // a sign, nothing after it
        Zero,      // a '0' that may yet start "0x"
        HexStart,  // a hexadecimal prefix, no digit yet
        Digits,    // in the digits
        NoDigits,  // something other than a digit where one had to be
        Trailing,  // digits, then something else
    };
    uint64_t Magnitude;  // up to kProfileIntegerHeld: it never wraps
    std::size_t Fed;
    TStage Stage;
    bool Negative;
    bool Hex;
};

inline int ProfileHexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Above every limit of ProfileIntegerEnd: a magnitude is held here once it
// passes it, so that any number of digits, leading zeros included, is fine
// and nothing can overflow, and a magnitude beyond its limit stays beyond it.
inline constexpr uint64_t kProfileIntegerHeld = uint64_t{1} << 32;

// One more digit, or the end of the digits.
inline void ProfileIntegerDigit(TProfileIntegerScan& s, char16_t c, TProfileIntegerScan::TStage notDigit) {
    const int digit = ProfileHexDigit(c);
    if (digit < 0 || (!s.Hex && digit > 9)) {
        s.Stage = notDigit;
        return;
    }
    s.Stage = TProfileIntegerScan::Digits;
    s.Magnitude = s.Magnitude * (s.Hex ? 16u : 10u) + static_cast<uint64_t>(digit);
    if (s.Magnitude > kProfileIntegerHeld) s.Magnitude = kProfileIntegerHeld;
}

inline void ProfileIntegerFeed(TProfileIntegerScan& s, char16_t c) {
    using T = TProfileIntegerScan;
    ++s.Fed;
    switch (s.Stage) {
        case T::Lead:
            if (c == u' ') return;
            if (c == u'-' || c == u'+') {
                s.Negative = c == u'-';
                s.Stage = T::Signed;
                return;
            }
            [[fallthrough]];
        case T::Signed:
            // A value's usual first unit, a digit other than 0, starts the
            // digits: the tests for a prefix below cannot match it.
            if (c >= u'1' && c <= u'9') {
                ProfileIntegerDigit(s, c, T::NoDigits);
                return;
            }
            // "0x" is a hexadecimal prefix wherever '$' or 'x' would be one.
            if (c == u'$' || c == u'x' || c == u'X') {
                s.Hex = true;
                s.Stage = T::HexStart;
            } else if (c == u'0') {
                s.Stage = T::Zero;
            } else {
                ProfileIntegerDigit(s, c, T::NoDigits);
            }
            return;
        case T::Zero:
            if (c == u'x' || c == u'X') {
                s.Hex = true;
                s.Stage = T::HexStart;
                return;
            }
            // The '0' was the first decimal digit.
            ProfileIntegerDigit(s, c, T::Trailing);
            return;
        case T::HexStart:
            ProfileIntegerDigit(s, c, T::NoDigits);
            return;
        case T::Digits:
            ProfileIntegerDigit(s, c, T::Trailing);
            return;
        case T::NoDigits:
        case T::Trailing:
            return;
    }
}

// The reading of the units fed, now that the text has ended.
inline TProfileIntegerRead ProfileIntegerEnd(const TProfileIntegerScan& s) {
    using T = TProfileIntegerScan;
    if (s.Fed == 0) return {TProfileInteger::Empty, 0};
    switch (s.Stage) {
        case T::Lead:
        case T::Signed:
        case T::HexStart:
        case T::NoDigits:
            return {TProfileInteger::NotInteger, 0};
        case T::Trailing:
            return {TProfileInteger::TrailingText, 0};
        case T::Zero:
        case T::Digits:
            break;
    }
    const uint64_t limit = s.Hex ? 0xFFFFFFFFu : (s.Negative ? 2147483648u : 2147483647u);
    if (s.Magnitude > limit) return {TProfileInteger::OutOfRange, 0};
    // Two's complement in 32 bits: FFFFFFFF is -1, -FFFFFFFF is 1, and
    // -2147483648 is its own pattern.
    uint32_t bits = static_cast<uint32_t>(s.Magnitude);
    if (s.Negative) bits = 0u - bits;
    return {TProfileInteger::Parsed, static_cast<int32_t>(bits)};
}
