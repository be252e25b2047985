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

// Zero bytes standing for a hole of `bytes`: two (see TByteSource), or fewer
// for a shorter one.
std::size_t HoleBytes(unsigned char* buffer, uint64_t bytes) {
    const std::size_t n = bytes < 2 ? static_cast<std::size_t>(bytes) : 2;
    std::memset(buffer, 0, n);
    return n;
}

std::size_t PullFileBytes(void* context, unsigned char* buffer, std::size_t capacity) {
    TProfileFile& file = *static_cast<TProfileFile*>(context);
    if (file.Done) return 0;
    if (file.SkipHoles) {
        // The file system is asked only at hole boundaries: where the data
        // resumes after a hole, and where the next hole starts.
        if (file.Offset >= file.HoleAt) {
            const auto offset = static_cast<off_t>(file.Offset);
            const off_t data = ::lseek(file.Fd, offset, SEEK_DATA);
            if (data < 0 && errno == ENXIO) {
                // No data from here on: a hole up to the end, or the end itself.
                file.Done = true;
                struct stat info {};
                if (::fstat(file.Fd, &info) != 0 || info.st_size <= offset) return 0;
                return HoleBytes(buffer, static_cast<uint64_t>(info.st_size - offset));
            }
            if (data < 0) {
                file.SkipHoles = false;  // the file system cannot tell; read every byte
            } else {
                const off_t hole = ::lseek(file.Fd, data, SEEK_HOLE);
                file.HoleAt = hole >= data ? static_cast<uint64_t>(hole) : UINT64_MAX;
                if (data > offset) {
                    file.Offset = static_cast<uint64_t>(data);
                    return HoleBytes(buffer, static_cast<uint64_t>(data - offset));
                }
            }
        }
        if (file.SkipHoles && file.HoleAt - file.Offset < capacity) {
            capacity = static_cast<std::size_t>(file.HoleAt - file.Offset);
        }
    }
    for (;;) {
        const ssize_t got = ::pread(file.Fd, buffer, capacity, static_cast<off_t>(file.Offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // The end, or an error: either way the bytes read so far are the file.
            file.Done = true;
            file.Failed = got < 0;
            return 0;
        }
        file.Offset += static_cast<uint64_t>(got);
        // A short read of a regular file is its end: a small file costs one
        // read. (A read cut short at a hole is not.)
        if (static_cast<std::size_t>(got) < capacity && !file.SkipHoles) file.Done = true;
        return static_cast<std::size_t>(got);
    }
}

TProfileFileStatus StatusOfOpenError(int error) {
    // An error without a name is none of those ProfileOpenStatus knows.
    const char* name = ::strerrorname_np(error);
    return ProfileOpenStatus(name != nullptr ? name : "?", false);
}

}  // namespace

TProfileFileStatus ProfileFileOpen(const char16_t* path, TProfileFile& file) {
    file = {-1, false, UINT64_MAX, 0, true, false};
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
        return ProfileOpenStatus("", false);
    }
    file.Fd = fd;
    file.Done = false;
    if (info.st_size > static_cast<off_t>(kProfileReadBytes)) {
        const off_t hole = ::lseek(fd, 0, SEEK_HOLE);
        file.SkipHoles = hole >= 0;
        file.HoleAt = hole >= 0 ? static_cast<uint64_t>(hole) : UINT64_MAX;
    }
    return TProfileFileStatus::Read;
}

TByteSource ProfileFileSource(TProfileFile& file) { return {&file, PullFileBytes}; }

void ProfileFileClose(TProfileFile& file) {
    if (file.Fd >= 0) ::close(file.Fd);
    file.Fd = -1;
    file.Done = true;
}
