#include "settings.h"

#include "ini_file.h"

TBoxSettings SettingsFromValues(const TProfileValue (&values)[kSettingsKeyCount]) {
    TBoxSettings s;
    s.Boxes0Count = IniInteger(values[0], s.Boxes0Count);
    s.Boxes1Count = IniInteger(values[1], s.Boxes1Count);
    s.Boxes2Count = IniInteger(values[2], s.Boxes2Count);
    s.Boxes3Count = IniInteger(values[3], s.Boxes3Count);
    s.Level = IniInteger(values[4], s.Level);
    s.Crystallized = IniBool(values[5], s.Crystallized);
    s.Size = IniInteger(values[6], s.Size);
    return s;
}

TBoxSettings LoadSettings(const char16_t* path) noexcept {
    TProfileValue values[kSettingsKeyCount];
    IniReadValues(path, kSettingsSection, kSettingsKeys, values, kSettingsKeyCount);
    return SettingsFromValues(values);
}
