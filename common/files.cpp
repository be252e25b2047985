#include "files.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

#include "utf.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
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

std::FILE* OpenForWrite(const std::string& path, std::string& error) {
    errno = 0;
#if defined(_WIN32)
    std::FILE* file = _wfopen(PathFromUtf8(path).c_str(), L"wb");
#else
    std::FILE* file = std::fopen(path.c_str(), "wb");
#endif
    if (file == nullptr) error = errno != 0 ? std::strerror(errno) : "cannot open the file";
    return file;
}

bool WriteWholeFile(const std::string& path, std::string_view bytes, std::string& error) {
    std::FILE* file = OpenForWrite(path, error);
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) error = "write failed";
    return written && closed;
}

bool ReadToEnd(std::FILE* file, std::string& bytes) {
    bytes.clear();
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
    return std::ferror(file) == 0;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
#if defined(_WIN32)
    std::FILE* file = _wfopen(PathFromUtf8(path).c_str(), L"rb");
#else
    std::FILE* file = std::fopen(path.c_str(), "rb");
#endif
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
        if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
        if (err != INVALID_HANDLE_VALUE && err != out) CloseHandle(err);
        error = "cannot create the output files of " + argv[0];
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
        error = "cannot run " + argv[0] + (startError == ERROR_FILE_NOT_FOUND || startError == ERROR_PATH_NOT_FOUND
                                               ? ": not found"
                                               : ": error " + std::to_string(startError));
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
