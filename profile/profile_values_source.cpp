/*
 * Opens the settings file and gives a look-up pass its bytes, or, for any status other than Read,
 * a source that yields none.
 */
#include "profile_values_source.h"

namespace {

std::size_t ReadNothing(void*, unsigned char*, std::size_t) { return 0; }

}  // namespace

TProfileFileStatus ProfileOpenSource(const char16_t* path, TProfileFile& file, TByteSource& source) {
    const TProfileFileStatus status = ProfileFileOpen(path, file);
    source = status == TProfileFileStatus::Read ? ProfileFileSource(file) : TByteSource{nullptr, ReadNothing};
    return status;
}
