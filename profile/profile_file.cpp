/*
 * Maps what an attempt to open a file found to a TProfileFileStatus, gives each status its display
 * text, and joins opening with making the byte source. The mapping works from POSIX error names,
 * not from codes, so the POSIX opener and the other callers share one table.
 */
#include "profile_file.h"

namespace {

struct TOpenErrorRow {
    std::string_view Name;
    TProfileFileStatus Status;
};

// Any error not listed here becomes NotReadable; ENOTDIR and ELOOP count as NotFound because no
// file can be reached at such a path.
constexpr TOpenErrorRow kOpenErrors[] = {
    {"ENOENT", TProfileFileStatus::NotFound},
    {"ENOTDIR", TProfileFileStatus::NotFound},
    {"ELOOP", TProfileFileStatus::NotFound},
    {"ENAMETOOLONG", TProfileFileStatus::PathTooLong},
    {"ENXIO", TProfileFileStatus::NotRegular},  // a socket, or a device without its driver
    {"ENODEV", TProfileFileStatus::NotRegular},
    {"EISDIR", TProfileFileStatus::NotRegular},
};

}  // namespace

TProfileFileStatus ProfileOpenStatus(std::string_view errorName, bool regular) {
    if (errorName.empty()) return regular ? TProfileFileStatus::Read : TProfileFileStatus::NotRegular;
    for (const TOpenErrorRow& row : kOpenErrors) {
        if (errorName == row.Name) return row.Status;
    }
    return TProfileFileStatus::NotReadable;
}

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
    // The source is set whatever the status, so a caller can run a pass over it either way; a file
    // not left open gives no bytes.
    source = ProfileFileSource(file);
    return status;
}
