// Look-ups on platforms without the Windows profile API: one pass of the
// reader of profile_reader.h, which follows that API's rules, serves them all.
#include "profile_values.h"
#include "profile_values_source.h"

void ProfileReadValues(const char16_t* path, std::u16string_view section, const std::u16string_view* keys,
                   TProfileValue* values, std::size_t count) {
    TProfileFile file;
    TByteSource source;
    ProfileOpenSource(path, file, source);
    ProfileLookup(source, section, keys, values, count);
    ProfileFileClose(file);
}
