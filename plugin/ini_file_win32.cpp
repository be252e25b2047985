// Look-ups on Windows: every value is read through the profile API itself,
// which opens and parses the file on each call; TIniFile keeps only the path.
#include <windows.h>

#include <string>

#include "ini_file.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "the Windows API takes UTF-16 text as wchar_t");

namespace {

// The API takes NUL-terminated names; a view need not be one.
std::wstring WideOf(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

}  // namespace

std::size_t IniReadString(TIniFile& ini, std::u16string_view section, std::u16string_view key,
                          char16_t (&out)[kProfileBufferChars]) {
    const std::wstring sectionName = WideOf(section);
    const std::wstring keyName = WideOf(key);
    const std::wstring path = WideOf(ini.Path);
    wchar_t buffer[kProfileBufferChars];
    buffer[0] = 0;
    // A missing file, section or key gives the empty default; a longer value
    // is cut to the buffer's size less its NUL.
    const DWORD length = GetPrivateProfileStringW(sectionName.c_str(), keyName.c_str(), L"", buffer,
                                                  static_cast<DWORD>(kProfileBufferChars), path.c_str());
    const std::size_t count = length < kProfileBufferChars ? length : kProfileBufferChars - 1;
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<char16_t>(buffer[i]);
    out[count] = 0;
    return count;
}
