// The look-ups a run makes in its settings file. On Windows every value is
// read through the profile API itself, which opens and parses the file on
// each call, so that the module links no reader of its own; elsewhere one
// pass of the reader (profile_reader.h), which follows that API's rules,
// serves them all.
#include "profile_values.h"

#ifdef _WIN32
#include <windows.h>

static_assert(sizeof(wchar_t) == sizeof(char16_t), "the Windows API takes UTF-16 text as wchar_t");

namespace {

// Section and key names as the API takes them, NUL-terminated.
constexpr std::size_t kNameChars = 64;

bool CopyName(std::u16string_view name, wchar_t (&out)[kNameChars]) {
    if (name.size() >= kNameChars) return false;
    for (std::size_t i = 0; i < name.size(); ++i) out[i] = static_cast<wchar_t>(name[i]);
    out[name.size()] = 0;
    return true;
}

// The value of one key through the API, into `value`.
void ReadApiValue(const char16_t* path, const wchar_t* sectionName, bool sectionFits, std::u16string_view key,
                  TProfileValue& value) {
    value.Text[0] = 0;
    value.Length = 0;
    value.Line = 0;
    wchar_t keyName[kNameChars];
    if (path == nullptr || !sectionFits || !CopyName(key, keyName)) return;
    // A missing file, section or key, and a path the API cannot use, give
    // the empty default; a longer value is cut to the buffer less its NUL.
    const DWORD length =
        GetPrivateProfileStringW(sectionName, keyName, L"", reinterpret_cast<wchar_t*>(value.Text),
                                 static_cast<DWORD>(kProfileBufferChars), reinterpret_cast<const wchar_t*>(path));
    value.Length = length < kProfileBufferChars ? length : kProfileBufferChars - 1;
    value.Text[value.Length] = 0;
}

}  // namespace

void ProfileReadValues(const char16_t* path, std::u16string_view section, const std::u16string_view* keys,
                       TProfileValue* values, std::size_t count) {
    wchar_t sectionName[kNameChars];
    const bool sectionFits = CopyName(section, sectionName);
    for (std::size_t i = 0; i < count; ++i) ReadApiValue(path, sectionName, sectionFits, keys[i], values[i]);
}

// One value's text at a time: the API gives nothing shorter.
void ProfileReadIntegers(const char16_t* path, std::u16string_view section, TProfileDistinctKeys keys,
                         TProfileIntegerValue* values) {
    wchar_t sectionName[kNameChars];
    const bool sectionFits = CopyName(section, sectionName);
    for (std::size_t i = 0; i < keys.Count; ++i) {
        TProfileValue value;
        ReadApiValue(path, sectionName, sectionFits, keys.Names[i], value);
        values[i] = ProfileIntegerValueOf(std::u16string_view(value.Text, value.Length), value.Line);
    }
}

#else

void ProfileReadValues(const char16_t* path, std::u16string_view section, const std::u16string_view* keys,
                       TProfileValue* values, std::size_t count) {
    TProfileFile file;
    ProfileFileOpen(path, file);
    ProfileLookup(ProfileFileSource(file), section, keys, values, count);
    ProfileFileClose(file);
}

void ProfileReadIntegers(const char16_t* path, std::u16string_view section, TProfileDistinctKeys keys,
                         TProfileIntegerValue* values) {
    TProfileFile file;
    ProfileFileOpen(path, file);
    ProfileLookupIntegers(ProfileFileSource(file), section, keys, values);
    ProfileFileClose(file);
}

#endif
