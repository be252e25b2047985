// The settings file on Windows, for reading it with the project's own reader
// (the module itself reads through the profile API).
#include <windows.h>

#include "profile_file.h"

namespace {

// The longest path the wide-character file functions take.
constexpr std::size_t kMaxPathChars = 32767;

std::size_t ReadFileBytes(void* context, unsigned char* buffer, std::size_t capacity) {
    TProfileFile& file = *static_cast<TProfileFile*>(context);
    if (file.Done) return 0;
    DWORD got = 0;
    // ReadFile takes a DWORD count, so a request is capped at 0x10000000 bytes; a larger capacity
    // only takes more calls.
    const DWORD want = capacity < 0x10000000 ? static_cast<DWORD>(capacity) : 0x10000000;
    const BOOL read = ReadFile(static_cast<HANDLE>(file.Handle), buffer, want, &got, nullptr);
    // A failed read or zero bytes ends the source; only an error other than ERROR_HANDLE_EOF sets
    // Failed, and the bytes already handed out stand as the file.
    if (!read || got == 0) {
        file.Done = true;
        file.Failed = !read && GetLastError() != ERROR_HANDLE_EOF;
        return 0;
    }
    // ReadFile moves the handle's own position, so Offset only records how far the bytes handed
    // out reach.
    file.Offset += got;
    return got;
}

TProfileFileStatus StatusOfOpenError(DWORD error, const wchar_t* path) {
    // Errors saying nothing is at the path become NotFound, and a name over the system limit
    // becomes PathTooLong; any other error, such as a denied access, goes on to the folder test.
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
        case ERROR_INVALID_DRIVE:
            return TProfileFileStatus::NotFound;
        case ERROR_FILENAME_EXCED_RANGE:
            return TProfileFileStatus::PathTooLong;
        default:
            break;
    }
    // A folder cannot be opened as a file at all; say what it is.
    const DWORD attributes = GetFileAttributesW(path);
    // If the attributes cannot be read either, the open's error stands as NotReadable.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return TProfileFileStatus::NotRegular;
    }
    return TProfileFileStatus::NotReadable;
}

}  // namespace

TProfileFileStatus ProfileFileOpen(const char16_t* path, TProfileFile& file) {
    // In field order Handle, Offset, Done, Failed: on every early return ProfileFileClose has
    // nothing to close and the source gives no bytes.
    file = {INVALID_HANDLE_VALUE, 0, true, false};
    if (path == nullptr || *path == 0) return TProfileFileStatus::NotFound;
    std::size_t length = 0;
    // Counting stops at kMaxPathChars + 1 units: a path of 40000 units returns PathTooLong after
    // 32768 of them.
    while (path[length] != 0) {
        if (++length > kMaxPathChars) return TProfileFileStatus::PathTooLong;
    }
    // On Windows wchar_t is 16-bit UTF-16 like char16_t, so the path is handed over as it is, with
    // no copy.
    const auto* wide = reinterpret_cast<const wchar_t*>(path);
    // Every sharing mode is allowed, so a file that another process holds open for writing or
    // deletion can still be read; OPEN_EXISTING never creates one.
    HANDLE handle = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return StatusOfOpenError(GetLastError(), wide);
    // Pipes and character devices such as a console report other types, so only a file on disk is
    // read.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        return TProfileFileStatus::NotRegular;
    }
    file.Handle = handle;
    file.Done = false;
    return TProfileFileStatus::Read;
}

TByteSource ProfileFileSource(TProfileFile& file) { return {&file, ReadFileBytes}; }

void ProfileFileClose(TProfileFile& file) {
    if (file.Handle != INVALID_HANDLE_VALUE) CloseHandle(static_cast<HANDLE>(file.Handle));
    file.Handle = INVALID_HANDLE_VALUE;
    file.Done = true;
}
