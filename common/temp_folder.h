// Temporary folders of their own, for the tests, the benchmarks, the fuzzer
// and gridhost's pictures. Paths as in files.h.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// A new, empty folder of its own in the system's temporary folder, named
// `prefix` and a random number; removed with everything in it when the record
// goes out of scope.
struct TTempFolder {
    std::filesystem::path Path;
    TTempFolder() = default;
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;
    ~TTempFolder();
};
bool MakeTempFolder(TTempFolder& folder, std::string_view prefix, std::string& error);
