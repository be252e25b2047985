// The settings of a run, read from section "Setup" of its INI file.
#pragma once

#include <cstddef>
#include <string_view>

#include "profile_text.h"
#include "records.h"

inline constexpr std::u16string_view kSettingsSection = u"Setup";
inline constexpr std::size_t kSettingsKeyCount = 7;
// The keys, in the order of TBoxSettings' fields.
inline constexpr std::u16string_view kSettingsKeys[kSettingsKeyCount] = {
    u"Boxes0Count", u"Boxes1Count", u"Boxes2Count", u"Boxes3Count", u"Level", u"Crystallized", u"Size",
};

// The settings the values of kSettingsKeys give: every field starts at its
// default and takes its key's value when that parses, Crystallized as a
// boolean and the others as integers.
TBoxSettings SettingsFromValues(const TProfileValue (&values)[kSettingsKeyCount]);

// The settings of the file at `path` (NUL-terminated UTF-16; null or empty
// names no file). A file that cannot be read, or has no section "Setup",
// gives every default. Never fails; allocates nothing where the module reads
// the file itself (POSIX), while Windows' profile API may.
TBoxSettings LoadSettings(const char16_t* path) noexcept;
