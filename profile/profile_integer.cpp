// The integer and boolean reads of a settings value, the same on every
// platform.
#include "profile_values.h"

// Feeds every unit through the same streaming scan that a pass runs, so a whole text and a
// streamed value follow one rule; " 3" stores 3, while "3 boxes" returns TrailingText and leaves
// value untouched.
TProfileInteger ProfileParseInteger(std::u16string_view text, int32_t& value) {
    TProfileIntegerScan scan{};
    for (const char16_t c : text) ProfileIntegerFeed(scan, c);
    const TProfileIntegerRead read = ProfileIntegerEnd(scan);
    if (read.Status == TProfileInteger::Parsed) value = read.Value;
    return read.Status;
}

// The value is 0 unless the status is Parsed.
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

// Any nonzero integer is true, so "2" and "-1" both read as true, and a value that does not parse
// keeps def.
bool ProfileBool(const TProfileIntegerValue& value, bool def) { return ProfileInteger(value, def ? 1 : 0) != 0; }

bool ProfileBool(const TProfileValue& value, bool def) { return ProfileInteger(value, def ? 1 : 0) != 0; }
