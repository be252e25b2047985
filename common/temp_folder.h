// Temporary folders of their own, for the tests, the benchmarks, the fuzzer
// and gridhost's pictures. Paths as in files.h.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// A new, empty folder of its own in the system's temporary folder, named
// `prefix`, this process's id, a dash and a random number; removed with
// everything in it when the record goes out of scope, or by a signal that
// ends the program (interrupt.h).
struct TTempFolder {
    std::filesystem::path Path;
    TTempFolder() = default;
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;
    ~TTempFolder();
};
bool MakeTempFolder(TTempFolder& folder, std::string_view prefix, std::string& error);

// Removes the folders `prefix` names that a process now gone made and left
// (one that crashed): each carries its maker's id.
void RemoveFoldersOfTheGone(std::string_view prefix);
