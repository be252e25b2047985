// The settings file on POSIX systems.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "profile_file.h"
#include "utf.h"

namespace {

std::size_t ReadFile(void* context, unsigned char* buffer, std::size_t capacity) {
    TProfileFile& file = *static_cast<TProfileFile*>(context);
    if (file.Done) return 0;
    const auto offset = static_cast<off_t>(file.Offset);
    if (file.SkipHoles) {
        const off_t data = ::lseek(file.Fd, offset, SEEK_DATA);
        std::size_t hole = 0;
        if (data > offset) {
            hole = static_cast<std::size_t>(data - offset);
            file.Offset = static_cast<uint64_t>(data);
        } else if (data < 0 && errno == ENXIO) {
            // No data from here on: a hole up to the end, or the end itself.
            struct stat info {};
            if (::fstat(file.Fd, &info) == 0 && info.st_size > offset) hole = static_cast<std::size_t>(info.st_size - offset);
            file.Done = true;
        } else if (data < 0) {
            file.SkipHoles = false;  // the file system cannot tell; read every byte
        }
        if (hole != 0) {
            // Holes start and end on block boundaries, even offsets, so two
            // zero bytes stand for the whole run in either encoding.
            const std::size_t n = hole < 2 ? hole : 2;
            std::memset(buffer, 0, n);
            return n;
        }
        if (file.Done) return 0;
    }
    for (;;) {
        const ssize_t got = ::pread(file.Fd, buffer, capacity, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // The end, or an error: either way the bytes read so far are the file.
            file.Done = true;
            return 0;
        }
        file.Offset += static_cast<uint64_t>(got);
        // A short read of a regular file is its end: a small file costs one read.
        if (static_cast<std::size_t>(got) < capacity) file.Done = true;
        return static_cast<std::size_t>(got);
    }
}

TProfileFileStatus StatusOfOpenError(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
        case ELOOP:
            return TProfileFileStatus::NotFound;
        case ENAMETOOLONG:
            return TProfileFileStatus::PathTooLong;
        case ENXIO:  // a socket, or a device without its driver
        case ENODEV:
        case EISDIR:
            return TProfileFileStatus::NotRegular;
        default:
            return TProfileFileStatus::NotReadable;
    }
}

}  // namespace

TProfileFileStatus ProfileFileOpen(const char16_t* path, TProfileFile& file) {
    file = {-1, false, 0, true};
    if (path == nullptr || *path == 0) return TProfileFileStatus::NotFound;
    // The run's own copy of the path, as the file API takes it.
    char bytes[PATH_MAX];
    std::size_t length = 0;
    switch (Utf16ToUtf8(path, TUnpairedSurrogate::Refuse, bytes, sizeof bytes, length)) {
        case TUtfResult::Done:
            break;
        case TUtfResult::Malformed:
            return TProfileFileStatus::NotFound;  // no file can have such a name
        case TUtfResult::TooLong:
            return TProfileFileStatus::PathTooLong;
    }
    // Opened without blocking, and without becoming anyone's terminal, before
    // its type is known: a FIFO with no writer would otherwise wait for good.
    int fd = -1;
    do {
        fd = ::open(bytes, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return StatusOfOpenError(errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return TProfileFileStatus::NotRegular;
    }
    file.Fd = fd;
    file.SkipHoles = info.st_size > static_cast<off_t>(kProfileReadBytes);
    file.Done = false;
    return TProfileFileStatus::Read;
}

TByteSource ProfileFileSource(TProfileFile& file) { return {&file, ReadFile}; }

void ProfileFileClose(TProfileFile& file) {
    if (file.Fd >= 0) ::close(file.Fd);
    file.Fd = -1;
    file.Done = true;
}
