// The settings of a run, read from section "Setup" of its INI file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "profile_reader.h"
#include "profile_values.h"
#include "records.h"

inline constexpr std::u16string_view kSettingsSection = u"Setup";

// The settings schema, the one table every reader of a settings file works
// from: X(field, kind, default) for each key, in the order a run looks them
// up. A key's name is its TBoxSettings field's name; Integer keys take the
// integer read and Boolean keys the boolean read (an integer read whose
// result is true when not 0). The defaults are TBoxSettings{}'s, as
// settings.cpp checks.
#define BOXES_SETTINGS(X)         \
    X(Boxes0Count, Integer, 0)    \
    X(Boxes1Count, Integer, 0)    \
    X(Boxes2Count, Integer, 0)    \
    X(Boxes3Count, Integer, 0)    \
    X(Level, Integer, 2)          \
    X(Crystallized, Boolean, 0)   \
    X(Size, Integer, 1)

// A key of the table, as an index into kSettings.
enum class TSettingKey : uint8_t {
#define BOXES_SETTING_ENUM(field, kind, def) field,
    BOXES_SETTINGS(BOXES_SETTING_ENUM)
#undef BOXES_SETTING_ENUM
};

enum class TSettingKind : uint8_t { Integer, Boolean };

struct TSetting {
    std::u16string_view Name;
    TSettingKind Kind;
    int32_t Default;  // a Boolean key's as 0 or 1
};

inline constexpr TSetting kSettings[] = {
#define BOXES_SETTING_ROW(field, kind, def) {u"" #field, TSettingKind::kind, def},
    BOXES_SETTINGS(BOXES_SETTING_ROW)
#undef BOXES_SETTING_ROW
};
inline constexpr std::size_t kSettingsKeyCount = sizeof kSettings / sizeof kSettings[0];

// The names alone, in table order, as the look-ups take them.
inline constexpr std::u16string_view kSettingsKeys[kSettingsKeyCount] = {
#define BOXES_SETTING_NAME(field, kind, def) u"" #field,
    BOXES_SETTINGS(BOXES_SETTING_NAME)
#undef BOXES_SETTING_NAME
};

inline constexpr std::size_t SettingIndex(TSettingKey key) { return static_cast<std::size_t>(key); }

// A field of `settings` as an integer (a Boolean one as 0 or 1).
int32_t SettingValue(const TBoxSettings& settings, TSettingKey key);

// Sets a field from an integer (a Boolean one to value != 0).
void SetSettingValue(TBoxSettings& settings, TSettingKey key, int32_t value);

// The settings the values of kSettingsKeys give, one value per key in table
// order: every field starts at its default and takes its key's value when
// that parses, by the key's kind.
TBoxSettings SettingsFromIntegers(std::span<const TProfileIntegerValue, kSettingsKeyCount> values);
// The same from the values' texts.
TBoxSettings SettingsFromValues(std::span<const TProfileValue, kSettingsKeyCount> values);

// The settings of the file at `path` (NUL-terminated UTF-16; null or empty
// names no file). A file that cannot be read, or has no section "Setup",
// gives every default. Never fails and throws nothing; on POSIX it allocates
// nothing, while Windows' profile API, which reads the file there, may.
TBoxSettings LoadSettings(const char16_t* path) noexcept;
