/*
 * Turns the BOXES_SETTINGS table into code: compile-time checks that each row's default matches
 * TBoxSettings{}, a get and a set that switch over TSettingKey with one case per row, and the
 * builders that fill a TBoxSettings from parsed values. SettingsFromIntegers starts from the
 * defaults and reads each field back as its own fallback, so a value that fails to parse leaves
 * the default; SettingsFromValues parses texts first and LoadSettings reads the file's integers
 * first, and both then hand the results to it.
 */
#include "settings.h"

#include "profile_values.h"

// One static_assert per row, so a table default that differs from the struct's member initialiser
// stops the build.
#define BOXES_SETTING_DEFAULT(field, kind, def) \
    static_assert(static_cast<int32_t>(TBoxSettings{}.field) == (def), "the table's default is TBoxSettings'");
BOXES_SETTINGS(BOXES_SETTING_DEFAULT)
#undef BOXES_SETTING_DEFAULT

int32_t SettingValue(const TBoxSettings& settings, TSettingKey key) {
    switch (key) {
#define BOXES_SETTING_GET(field, kind, def) \
    case TSettingKey::field:                \
        return static_cast<int32_t>(settings.field);
        BOXES_SETTINGS(BOXES_SETTING_GET)
#undef BOXES_SETTING_GET
    }
    // Reached only for a key outside the table, as a cast from an out-of-range integer can make;
    // such a key reads as 0.
    return 0;
}

void SetSettingValue(TBoxSettings& settings, TSettingKey key, int32_t value) {
    switch (key) {
#define BOXES_SETTING_SET(field, kind, def)                                                     \
    case TSettingKey::field:                                                                    \
        if constexpr (TSettingKind::kind == TSettingKind::Boolean) settings.field = value != 0; \
        else settings.field = static_cast<decltype(settings.field)>(value);                     \
        break;
        BOXES_SETTINGS(BOXES_SETTING_SET)
#undef BOXES_SETTING_SET
    }
}

TBoxSettings SettingsFromIntegers(std::span<const TProfileIntegerValue, kSettingsKeyCount> values) {
    TBoxSettings s;
    for (std::size_t k = 0; k < kSettingsKeyCount; ++k) {
        const TSettingKey key = static_cast<TSettingKey>(k);
        // The field's current value is its default here, and it is the fallback for a missing or
        // unparsed value: "abc" for Level leaves 2.
        const int32_t current = SettingValue(s, key);
        const int32_t value = kSettings[k].Kind == TSettingKind::Boolean ? (ProfileBool(values[k], current != 0) ? 1 : 0)
                                                                         : ProfileInteger(values[k], current);
        SetSettingValue(s, key, value);
    }
    return s;
}

TBoxSettings SettingsFromValues(std::span<const TProfileValue, kSettingsKeyCount> values) {
    TProfileIntegerValue integers[kSettingsKeyCount];
    for (std::size_t k = 0; k < kSettingsKeyCount; ++k) {
        integers[k] = ProfileIntegerValueOf(std::u16string_view(values[k].Text, values[k].Length), values[k].Line);
    }
    return SettingsFromIntegers(integers);
}

// The run keeps a few words per key, not a value's text: the pass's buffer and
// a line without its value's text are the stack it needs.
TBoxSettings LoadSettings(const char16_t* path) noexcept {
    TProfileIntegerValue values[kSettingsKeyCount];
    ProfileReadIntegers(path, kSettingsSection, ProfileDistinctKeys<kSettingsKeys>(), values);
    return SettingsFromIntegers(values);
}
