#include "settings.h"

#include "ini_file.h"

TBoxSettings LoadSettings(std::u16string path) {
    TBoxSettings s;
    TIniFile ini = IniCreate(std::move(path));
    constexpr std::u16string_view kSection = u"Setup";
    s.Boxes0Count = IniReadInteger(ini, kSection, u"Boxes0Count", s.Boxes0Count);
    s.Boxes1Count = IniReadInteger(ini, kSection, u"Boxes1Count", s.Boxes1Count);
    s.Boxes2Count = IniReadInteger(ini, kSection, u"Boxes2Count", s.Boxes2Count);
    s.Boxes3Count = IniReadInteger(ini, kSection, u"Boxes3Count", s.Boxes3Count);
    s.Level = IniReadInteger(ini, kSection, u"Level", s.Level);
    s.Crystallized = IniReadBool(ini, kSection, u"Crystallized", s.Crystallized);
    s.Size = IniReadInteger(ini, kSection, u"Size", s.Size);
    return s;
}
