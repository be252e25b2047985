// Writing a file whole, as careful editors and copying tools do: into a new
// file beside the target, flushed to the disk, then renamed over it.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>

#include "files.h"
#include "safe_write.h"
#include "interrupt.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The folder a file's name lives in, as a message names it.
std::string FolderText(const std::filesystem::path& target) {
    const std::filesystem::path folder = target.parent_path();
    return folder.empty() ? "." : PathToUtf8(folder);
}

// The longest name the file's folder takes: bytes on Linux (NAME_MAX, 255 on
// most file systems), UTF-16 units on Windows.
std::size_t NameLimit(const std::filesystem::path& target) {
#if defined(_WIN32)
    (void)target;
    return 255;
#else
    const std::filesystem::path folder = target.parent_path();
    const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : 255;
#endif
}

// The temporary file a safe write fills: a hidden name of its own beside the
// target, so that the rename stays within one file system. It is the
// target's name, cut where it must be so that the whole still fits the
// folder's limit, between a dot and a random number: a 250-character name
// gets a temporary name of at most the limit.
std::filesystem::path TemporaryBeside(const std::filesystem::path& target, uint32_t random) {
    char tail[16];
    std::snprintf(tail, sizeof tail, ".%08x.tmp", random);
    using TChar = std::filesystem::path::value_type;
    std::basic_string<TChar> name = target.filename().native();
    const std::size_t room = NameLimit(target) - 1 - std::strlen(tail);
    if (name.size() > room) {
        std::size_t cut = room;
        // Never inside a character: not before a UTF-8 continuation byte, nor
        // between the halves of a surrogate pair.
#if defined(_WIN32)
        if (cut > 0 && name[cut] >= 0xDC00 && name[cut] <= 0xDFFF) --cut;
#else
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
#endif
        name.resize(cut);
    }
    std::basic_string<TChar> temp(1, TChar('.'));
    temp += name;
    for (const char* ch = tail; *ch != '\0'; ++ch) temp += static_cast<TChar>(*ch);
    return target.parent_path() / std::filesystem::path(temp);
}

#if defined(_WIN32)

bool WriteHandle(HANDLE file, std::string_view bytes, std::string& error) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD wrote = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &wrote, nullptr) || wrote == 0) {
            error = WindowsErrorText(GetLastError());
            return false;
        }
        done += wrote;
    }
    return true;
}

bool WriteDirectly(const std::filesystem::path& path, std::string_view bytes, std::string& error) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = WindowsErrorText(GetLastError());
        return false;
    }
    const bool written = WriteHandle(file, bytes, error);
    CloseHandle(file);
    return written;
}

// Marks the open file to be deleted when its last handle closes, or takes
// the mark back. While the mark is on, the file goes however the process
// ends: killed, or stopped by a file size limit under wine.
bool DeleteOnClose(HANDLE file, bool remove) {
    FILE_DISPOSITION_INFO info{};
    info.DeleteFile = remove ? TRUE : FALSE;
    return SetFileInformationByHandle(file, FileDispositionInfo, &info, sizeof info) != 0;
}

bool WriteSafely(const std::filesystem::path& path, std::string_view bytes, std::string& error) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        error = "it is read-only";
        return false;
    }
    std::random_device random;
    std::filesystem::path temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 16 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temp = TemporaryBeside(path, random());
        file = CreateFileW(temp.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        error = "its folder " + FolderText(path) + " cannot take a new file: " + WindowsErrorText(GetLastError());
        return false;
    }
    NoteTemporaryFile(temp);
    const bool marked = DeleteOnClose(file, true);
    bool done = WriteHandle(file, bytes, error);
    if (done && !FlushFileBuffers(file)) {
        error = WindowsErrorText(GetLastError());
        done = false;
    }
    if (done && marked && !DeleteOnClose(file, false)) {
        error = WindowsErrorText(GetLastError());
        done = false;
    }
    CloseHandle(file);
    if (done && !MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = WindowsErrorText(GetLastError());
        done = false;
    }
    if (!done) DeleteFileW(temp.c_str());
    NoteTemporaryFile({});
    return done;
}

#else

bool WriteFd(int fd, std::string_view bytes, std::string& error) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            error = ErrnoText(wrote < 0 ? errno : ENOSPC);
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// A FIFO or a device, written where it is. Opened without waiting, so that
// a FIFO nobody reads is refused rather than waited on, and without becoming
// the process's terminal; then written with waiting, as any output.
bool WriteDirectly(const std::filesystem::path& path, std::string_view bytes, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = errno == ENXIO ? "it is a FIFO that no process reads" : ErrnoText(errno);
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    const bool written = WriteFd(fd, bytes, error);
    ::close(fd);
    return written;
}

// The old file's owner, group and permissions for the new one: the owner
// and group where the system lets this process give them (root may; anyone
// may keep their own file's owner and a group they belong to), and the
// permissions, without setuid where the owner is not kept and setgid where
// the group is not, so that no one gains a privilege from the change.
void KeepOwnerAndMode(int fd, const struct stat& old) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    struct stat now {};
    if (::fstat(fd, &now) != 0) return;
    mode_t mode = old.st_mode & 07777;
    if (now.st_uid != old.st_uid) mode &= static_cast<mode_t>(~(S_ISUID | S_ISGID));
    if (now.st_gid != old.st_gid) mode &= static_cast<mode_t>(~S_ISGID);
    ::fchmod(fd, mode);
}

// A descriptor of the folder `path` lies in, for the calls below: they then
// name the file by its name alone, so that a path as long as the system
// allows still has room for the temporary file's name.
int OpenFolderOf(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.parent_path();
    return ::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

bool WriteSafely(const std::filesystem::path& path, std::string_view bytes, std::string& error) {
    const int folder = OpenFolderOf(path);
    if (folder < 0) {
        error = "its folder " + FolderText(path) + " cannot take a new file: " + ErrnoText(errno);
        return false;
    }
    const std::string name = path.filename().native();
    struct stat old {};
    const bool replacing = ::fstatat(folder, name.c_str(), &old, 0) == 0;
    // A file this process may not write is not replaced, though its folder
    // would let it: cp and the shell refuse it too.
    if (replacing && ::faccessat(folder, name.c_str(), W_OK, AT_EACCESS) != 0 &&
        (errno == EACCES || errno == EPERM || errno == EROFS)) {
        error = errno == EROFS ? "it is on a read-only file system" : "it is read-only";
        ::close(folder);
        return false;
    }
    std::random_device random;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = TemporaryBeside(path, random()).filename().native();
        fd = ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        // The folder is there (it is open): a file system that makes no
        // files (/proc, /sys) says "No such file or directory" of the new one.
        error = "its folder " + FolderText(path) + " cannot take a new file: " +
                (errno == ENOENT ? std::string("its file system makes no files") : ErrnoText(errno));
        ::close(folder);
        return false;
    }
    NoteTemporaryFile(temp, folder);
    if (replacing) KeepOwnerAndMode(fd, old);
    bool done = WriteFd(fd, bytes, error);
    if (done && ::fsync(fd) != 0 && errno != EINVAL) {
        error = ErrnoText(errno);
        done = false;
    }
    if (::close(fd) != 0 && done) {
        error = ErrnoText(errno);
        done = false;
    }
    if (done && ::renameat(folder, temp.c_str(), folder, name.c_str()) != 0) {
        error = "it cannot be replaced in its folder " + FolderText(path) + ": " + ErrnoText(errno);
        done = false;
    }
    if (!done) ::unlinkat(folder, temp.c_str(), 0);
    NoteTemporaryFile({});
    ::close(folder);
    return done;
}

// "/proc/self/fd/N" or "/dev/fd/N": the descriptor N, or -1 for any other path.
int DescriptorPath(const std::filesystem::path& path) {
    const std::string text = path.native();
    for (const char* prefix : {"/proc/self/fd/", "/dev/fd/"}) {
        const std::string head = prefix;
        if (text.size() <= head.size() || text.compare(0, head.size(), head) != 0) continue;
        const std::string digits = text.substr(head.size());
        if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
        return std::stoi(digits);
    }
    return -1;
}

#endif

}  // namespace

std::filesystem::path WriteTarget(const std::filesystem::path& path) {
    std::filesystem::path target = path;
    std::error_code ec;
    // As many links as Linux follows itself (40); a loop ends there and is
    // then written as the link it is, which fails with the system's reason.
    for (int hop = 0; hop < 40 && std::filesystem::is_symlink(std::filesystem::symlink_status(target, ec)); ++hop) {
        const std::filesystem::path next = std::filesystem::read_symlink(target, ec);
        if (ec) break;
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return target;
}

bool WriteWholeFile(const std::string& path, std::string_view bytes, std::string& error) {
#if !defined(_WIN32)
    // An open descriptor's file that no folder holds any more: its link reads
    // "/path (deleted)", a name that must not be made.
    if (const int fd = DescriptorPath(PathFromUtf8(path)); fd >= 0) {
        struct stat open {};
        if (::fstat(fd, &open) == 0 && S_ISREG(open.st_mode) && open.st_nlink == 0) {
            error = "it names a deleted file";
            return false;
        }
    }
#endif
    const std::filesystem::path target = WriteTarget(PathFromUtf8(path));
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(target, ec);
    if (!ec && std::filesystem::is_directory(status)) {
        error = "it is a folder";
        return false;
    }
    if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        return WriteDirectly(target, bytes, error);
    }
    return WriteSafely(target, bytes, error);
}
