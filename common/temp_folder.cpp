/*
 * Makes folders of their own in the system's temporary folder and removes them again.
 * MakeTempFolder tries random names until create_directory makes a new one, then hands its path to
 * a TTempFolder, whose destructor removes the whole tree. Each folder is noted through
 * NoteTemporaryFolder when it is made and un-noted when it is removed. Every name is the prefix,
 * the maker's process id, a dash and sixteen hexadecimal digits. RemoveFoldersOfTheGone relies on
 * that shape: it reads the id back from a name and deletes the folder only when ProcessGone says
 * that process has ended.
 */
#include "temp_folder.h"

#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

#include "files.h"
#include "interrupt.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <unistd.h>
#endif

namespace {

unsigned long CurrentProcessId() {
#if defined(_WIN32)
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(::getpid());
#endif
}

// Whether the process `pid` is gone, so that what it left is no one's.
bool ProcessGone(unsigned long pid) {
#if defined(_WIN32)
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    // OpenProcess failing with ERROR_INVALID_PARAMETER means no process has that id. Any other
    // failure, such as access denied, means the process exists, so its folders are kept.
    if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
    // A zero timeout only polls. A signalled handle is a process that has exited but can still be
    // opened, so it also counts as gone.
    const bool gone = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    CloseHandle(process);
    return gone;
#else
    // Signal 0 sends nothing and only checks the id. Only ESRCH counts as gone. EPERM means a
    // process of another user holds the id, so its folder stays.
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
#endif
}

}  // namespace

TTempFolder::~TTempFolder() {
    // A record that MakeTempFolder never filled has an empty path and nothing to remove.
    if (Path.empty()) return;
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing; a folder that cannot be removed
    // is left as it is.
    std::filesystem::remove_all(Path, ec);
    NoteTemporaryFolder(Path, false);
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
    // create_directory returns false with no error when the name exists, so only a clash leads to
    // another try. After 16 clashes in a row the loop gives up.
    for (int attempt = 0; attempt < 16; ++attempt) {
        char number[24];
        // Each %08x prints at least eight digits, so two 32-bit values give the sixteen that
        // RemoveFoldersOfTheGone requires. With prefix "gh-" and id 4242 the name is "gh-4242-"
        // followed by those digits.
        std::snprintf(number, sizeof number, "%08x%08x", random(), random());
        const std::filesystem::path path =
            base / PathFromUtf8(std::string(prefix) + std::to_string(CurrentProcessId()) + "-" + number);
        if (std::filesystem::create_directory(path, ec)) {
            folder.Path = path;
            NoteTemporaryFolder(path, true);
            return true;
        }
        // A set error is a real failure, such as no permission, and another name would not help.
        if (ec) break;
    }
    // After 16 clashes `ec` is clear, so the message names only the folder.
    error = "cannot make a folder in " + PathToUtf8(base) + (ec ? ": " + ec.message() : "");
    return false;
}

void RemoveFoldersOfTheGone(std::string_view prefix) {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) return;
    for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
        const std::string name = PathToUtf8(entry.path().filename());
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        // PREFIX, the process id, a dash and 16 hexadecimal digits: nothing
        // else is taken for one of these folders.
        const std::size_t dash = name.find('-', prefix.size());
        // A dash right after the prefix means an empty id. The length test asks for exactly
        // sixteen characters after the dash.
        if (dash == std::string::npos || dash == prefix.size() || name.size() != dash + 17) continue;
        const std::string pid = name.substr(prefix.size(), dash - prefix.size());
        // At most nine digits keeps std::stoul well within range, so it cannot throw here.
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid.size() > 9) continue;
        // Only lowercase digits are accepted, as %08x writes them.
        if (name.find_first_not_of("0123456789abcdef", dash + 1) != std::string::npos) continue;
        std::error_code entryError;
        // A symbolic link with a matching name is left alone, even when it points to a folder.
        if (!entry.is_directory(entryError) || entry.is_symlink(entryError)) continue;
        // A folder whose maker still runs, or whose state cannot be learned, is kept. Removal
        // errors are ignored, so the loop goes on to the next entry.
        if (ProcessGone(std::stoul(pid))) std::filesystem::remove_all(entry.path(), entryError);
    }
}
