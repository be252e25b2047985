#include "profile_file.h"

const char* ProfileFileStatusText(TProfileFileStatus status) {
    switch (status) {
        case TProfileFileStatus::Read:
            return "read";
        case TProfileFileStatus::NotFound:
            return "not found";
        case TProfileFileStatus::NotRegular:
            return "not a regular file";
        case TProfileFileStatus::NotReadable:
            return "not readable";
        case TProfileFileStatus::PathTooLong:
            return "path too long";
    }
    return "not found";
}

TProfileFileStatus ProfileOpenSource(const char16_t* path, TProfileFile& file, TByteSource& source) {
    const TProfileFileStatus status = ProfileFileOpen(path, file);
    source = ProfileFileSource(file);
    return status;
}
