#include "process.h"

#include <cerrno>
#include <cstring>

#include "files.h"

#if defined(_WIN32)
#include <windows.h>

#include "utf.h"
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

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

    // A fork rather than posix_spawn, so that the program (gnuplot) gets a
    // parent-death signal: it ends with gridhost, even a SIGKILL of gridhost.
    // An exec that fails tells its errno through the pipe, closed on exec.
    int failure[2];
    if (::pipe2(failure, O_CLOEXEC) != 0) {
        error = "cannot run " + argv[0] + ": " + std::strerror(errno);
        return false;
    }
    const pid_t self = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != self) _exit(127);
        int code = 0;
        const int out = ::open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int err = stderrPath.empty() ? out : ::open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out < 0 || err < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0) {
            code = errno;
        } else {
            ::execvp(pointers[0], pointers.data());
            code = errno;
        }
        (void)!::write(failure[1], &code, sizeof code);
        _exit(127);
    }
    ::close(failure[1]);
    if (pid < 0) {
        ::close(failure[0]);
        error = "cannot run " + argv[0] + ": " + std::strerror(errno);
        return false;
    }
    int failed = 0;
    ssize_t got = 0;
    while ((got = ::read(failure[0], &failed, sizeof failed)) < 0 && errno == EINTR) {
    }
    ::close(failure[0]);
    if (got == sizeof failed) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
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
