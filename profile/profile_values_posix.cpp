// Look-ups on platforms without the Windows profile API: one pass of the
// reader of profile_reader.h, which follows that API's rules, serves them all.
#include "profile_values.h"

void ProfileReadValues(const char16_t* path, std::u16string_view section, const std::u16string_view* keys,
                   TProfileValue* values, std::size_t count) {
    TProfileFile file;
    const TProfileFileStatus status = ProfileFileOpen(path, file);
    TMemorySource nothing{nullptr, 0};
    const TByteSource source = status == TProfileFileStatus::Read ? ProfileFileSource(file) : MemoryByteSource(nothing);
    ProfileLookup(source, section, keys, values, count);
    ProfileFileClose(file);
}
