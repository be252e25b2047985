#include "files.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cwctype>
#include <random>
#include <system_error>

#include "utf.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

std::filesystem::path PathFromUtf8(const std::string& path) {
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::string PathToUtf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::filesystem::path AbsolutePath(const std::filesystem::path& path) {
    if (path.empty()) return path;
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(path, ec);
    return ec ? path : full;
}

std::string AbsolutePath(const std::string& path) { return PathToUtf8(AbsolutePath(PathFromUtf8(path))); }

std::FILE* OpenFile(const std::string& path, const char* mode) {
#if defined(_WIN32)
    const std::wstring wideMode(mode, mode + std::strlen(mode));
    return _wfopen(PathFromUtf8(path).c_str(), wideMode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

std::string ErrnoText(int code) { return code != 0 ? std::strerror(code) : "unknown error"; }

std::FILE* OpenForWrite(const std::string& path, std::string& error) {
    errno = 0;
    std::FILE* file = OpenFile(path, "wb");
    if (file == nullptr) error = errno != 0 ? ErrnoText(errno) : "cannot open the file";
    return file;
}

#if defined(_WIN32)

std::string WindowsErrorText(unsigned long code, const std::string& insert) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string raw;
    if (length != 0 && buffer != nullptr) {
        raw = Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), length));
    }
    if (buffer != nullptr) LocalFree(buffer);
    // Inserts are %1 to %99, maybe with a printf format between '!'s; %% and the
    // other escapes stay as the characters they stand for.
    std::string text;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char ch = raw[i];
        if (ch == '\r' || ch == '\n' || ch == '\t') {
            text += ' ';
            continue;
        }
        if (ch != '%' || i + 1 >= raw.size()) {
            text += ch;
            continue;
        }
        const char next = raw[i + 1];
        if (next >= '1' && next <= '9') {
            std::size_t end = i + 2;
            while (end < raw.size() && raw[end] >= '0' && raw[end] <= '9') ++end;
            const bool first = end == i + 2 && next == '1';
            if (end < raw.size() && raw[end] == '!') {
                const std::size_t close = raw.find('!', end + 1);
                end = close == std::string::npos ? raw.size() : close + 1;
            }
            if (first && !insert.empty()) text += insert;
            i = end - 1;
        } else {
            // %%, %n, %0, %. and the like: the character itself, or nothing.
            if (next == '%' || next == '.' || next == '!') text += next;
            ++i;
        }
    }
    // One line: no doubled spaces where an insert was left out, no space
    // before a punctuation mark, and no full stop or space at the end.
    std::string line;
    for (const char ch : text) {
        if (ch == ' ' && (line.empty() || line.back() == ' ')) continue;
        if ((ch == '.' || ch == ',' || ch == ':') && !line.empty() && line.back() == ' ') line.pop_back();
        line += ch;
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == '.')) line.pop_back();
    return line.empty() ? "error " + std::to_string(code) : line;
}

#endif

namespace {

// The temporary file a safe write fills: a name of its own beside the target,
// so that the rename stays within one file system.
std::filesystem::path TemporaryBeside(const std::filesystem::path& target, int attempt) {
    std::random_device random;
    char number[32];
    std::snprintf(number, sizeof number, ".%08x%d.tmp", random(), attempt);
    std::filesystem::path name = target.filename();
    name += PathFromUtf8(number);
    return target.parent_path() / PathFromUtf8("." + PathToUtf8(name));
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

bool WriteSafely(const std::filesystem::path& path, std::string_view bytes, std::string& error) {
    std::filesystem::path temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 16 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temp = TemporaryBeside(path, attempt);
        file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        error = WindowsErrorText(GetLastError());
        return false;
    }
    bool done = WriteHandle(file, bytes, error);
    if (done && !FlushFileBuffers(file)) {
        error = WindowsErrorText(GetLastError());
        done = false;
    }
    CloseHandle(file);
    if (done && !MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = WindowsErrorText(GetLastError());
        done = false;
    }
    if (!done) DeleteFileW(temp.c_str());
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

bool WriteDirectly(const std::filesystem::path& path, std::string_view bytes, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        error = ErrnoText(errno);
        return false;
    }
    const bool written = WriteFd(fd, bytes, error);
    ::close(fd);
    return written;
}

bool WriteSafely(const std::filesystem::path& path, std::string_view bytes, std::string& error) {
    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = TemporaryBeside(path, attempt);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error = ErrnoText(errno);
        return false;
    }
    // The file that replaces another keeps its permissions.
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 07777);
    bool done = WriteFd(fd, bytes, error);
    if (done && ::fsync(fd) != 0 && errno != EINVAL) {
        error = ErrnoText(errno);
        done = false;
    }
    if (::close(fd) != 0 && done) {
        error = ErrnoText(errno);
        done = false;
    }
    if (done && ::rename(temp.c_str(), path.c_str()) != 0) {
        error = ErrnoText(errno);
        done = false;
    }
    if (!done) ::unlink(temp.c_str());
    return done;
}

#endif

}  // namespace

bool WriteWholeFile(const std::string& path, std::string_view bytes, std::string& error) {
    std::filesystem::path target = PathFromUtf8(path);
    std::error_code ec;
    // A link is written through: the rename replaces the file it points to,
    // not the link.
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(target, ec))) {
        std::error_code resolved;
        const std::filesystem::path real = std::filesystem::weakly_canonical(target, resolved);
        if (!resolved) target = real;
    }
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

namespace {

// The identity of an existing file: device and inode, or on Windows the
// volume serial and the file index. False when the file cannot be looked at.
struct TFileIdentity {
    uint64_t Volume = 0;
    uint64_t Index = 0;
};

bool IdentityOf(const std::filesystem::path& path, TFileIdentity& id) {
#if defined(_WIN32)
    // Neither reading nor writing: only the file's information is asked for.
    // Backup semantics let a folder be opened too.
    HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    id.Volume = info.dwVolumeSerialNumber;
    id.Index = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return known;
#else
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    id.Volume = static_cast<uint64_t>(st.st_dev);
    id.Index = static_cast<uint64_t>(st.st_ino);
    return true;
#endif
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
    const std::filesystem::path pa = PathFromUtf8(a);
    const std::filesystem::path pb = PathFromUtf8(b);
    TFileIdentity ia;
    TFileIdentity ib;
    if (IdentityOf(pa, ia) && IdentityOf(pb, ib)) return ia.Volume == ib.Volume && ia.Index == ib.Index;
    const std::filesystem::path fa = AbsolutePath(pa).lexically_normal();
    const std::filesystem::path fb = AbsolutePath(pb).lexically_normal();
#if defined(_WIN32)
    // Windows' file names ignore case.
    std::wstring wa = fa.wstring();
    std::wstring wb = fb.wstring();
    for (std::wstring* w : {&wa, &wb}) {
        for (wchar_t& ch : *w) ch = ch == L'/' ? L'\\' : static_cast<wchar_t>(towlower(ch));
    }
    return wa == wb;
#else
    return fa == fb;
#endif
}

bool ReadToEnd(std::FILE* file, std::string& bytes) {
    bytes.clear();
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
    return std::ferror(file) == 0;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
    std::FILE* file = OpenFile(path, "rb");
    if (file == nullptr) return false;
    const bool ok = ReadToEnd(file, bytes);
    std::fclose(file);
    return ok;
}

TTempFolder::~TTempFolder() {
    if (Path.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(Path, ec);
}

bool MakeTempFolder(TTempFolder& folder, std::string_view prefix, std::string& error) {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) {
        error = "no temporary folder: " + ec.message();
        return false;
    }
    // create_directory fails on a name that exists, so a clash with another
    // process only costs another try with a new random name.
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char number[24];
        std::snprintf(number, sizeof number, "%08x%08x", random(), random());
        const std::filesystem::path path = base / PathFromUtf8(std::string(prefix) + number);
        if (std::filesystem::create_directory(path, ec)) {
            folder.Path = path;
            return true;
        }
        if (ec) break;
    }
    error = "cannot make a folder in " + PathToUtf8(base) + (ec ? ": " + ec.message() : "");
    return false;
}

#if defined(_WIN32)

namespace {

std::wstring Widen(const std::string& text) {
    // Paths reach here from the wide command line, so they are always
    // well-formed; a text that is not becomes a name no file has.
    std::u16string wide;
    if (!Utf8ToUtf16(text, wide)) return std::wstring(L"?");
    return std::wstring(wide.begin(), wide.end());
}

// Quotes one argument so that the C runtime's command-line parser of the child
// gives it back unchanged: backslashes count only before a quote.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t ch : arg) {
        if (ch == L'\\') {
            ++backslashes;
            continue;
        }
        if (ch == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line += ch;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

HANDLE OpenInheritable(const std::string& path) {
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof attributes;
    attributes.bInheritHandle = TRUE;
    // Shared for writing too: a child that has just ended may still hold the
    // file of the previous run for a moment (wine closes its handles late).
    return CreateFileW(Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       &attributes, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

bool RunProgram(const std::vector<std::string>& argv, const std::string& stdoutPath, const std::string& stderrPath,
                int& exitCode, std::string& error) {
    if (argv.empty()) {
        error = "no program";
        return false;
    }
    std::wstring line;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        if (i != 0) line += L' ';
        AppendQuoted(line, Widen(argv[i]));
    }
    HANDLE out = OpenInheritable(stdoutPath);
    HANDLE err = stderrPath.empty() ? out : OpenInheritable(stderrPath);
    if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) {
        const DWORD openError = GetLastError();
        if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
        if (err != INVALID_HANDLE_VALUE && err != out) CloseHandle(err);
        error = "cannot create the output files of " + argv[0] + ": " + WindowsErrorText(openError);
        return false;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    // With no application name, CreateProcessW finds the first word of the
    // command line on PATH and adds ".exe" itself.
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                        nullptr, &startup, &process);
    const DWORD startError = GetLastError();
    CloseHandle(out);
    if (err != out) CloseHandle(err);
    if (!started) {
        error = "cannot run " + argv[0] + ": " +
                (startError == ERROR_FILE_NOT_FOUND || startError == ERROR_PATH_NOT_FOUND
                     ? std::string("not found")
                     : WindowsErrorText(startError, argv[0]));
        return false;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    exitCode = static_cast<int>(code);
    return true;
}

#else

bool RunProgram(const std::vector<std::string>& argv, const std::string& stdoutPath, const std::string& stderrPath,
                int& exitCode, std::string& error) {
    if (argv.empty()) {
        error = "no program";
        return false;
    }
    std::vector<char*> pointers;
    for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
    pointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (stderrPath.empty()) {
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
    }
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        error = "cannot run " + argv[0] + ": " + (failed == ENOENT ? "not found" : std::strerror(failed));
        return false;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            error = "lost track of " + argv[0] + ": " + std::strerror(errno);
            return false;
        }
    }
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return true;
}

#endif
