// Settings files for the tests: their bytes in each encoding, and writing them
// into a temporary folder (common/files.h). A folder or file that cannot be
// made ends the program, since no test can go on without it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "files.h"
#include "utf.h"

// UTF-16LE, with or without its FF FE mark.
inline std::string Utf16Le(std::u16string_view text, bool mark = true) {
    std::string bytes = mark ? std::string("\xFF\xFE") : std::string();
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

// UTF-16BE behind its FE FF mark.
inline std::string Utf16Be(std::u16string_view text) {
    std::string bytes("\xFE\xFF");
    for (char16_t c : text) {
        bytes += static_cast<char>(c >> 8);
        bytes += static_cast<char>(c & 0xFF);
    }
    return bytes;
}

// UTF-8, with or without its EF BB BF mark.
inline std::string Utf8(std::u16string_view text, bool mark) {
    return (mark ? std::string("\xEF\xBB\xBF") : std::string()) + Utf16ToUtf8(text);
}

[[noreturn]] inline void TestFilesFail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

// A fresh temporary folder, removed with its files when `folder` goes out of
// scope.
inline void MakeTestFolder(TTempFolder& folder) {
    std::string error;
    if (!MakeTempFolder(folder, "boxes-test-", error)) TestFilesFail(error);
}

// Writes `bytes` as the file `name` in the folder and returns its path.
inline std::filesystem::path WriteTestFile(const TTempFolder& folder, const std::string& name,
                                           std::string_view bytes) {
    const std::filesystem::path path = folder.Path / PathFromUtf8(name);
    std::string error;
    if (!WriteWholeFile(PathToUtf8(path), bytes, error)) TestFilesFail(PathToUtf8(path) + ": " + error);
    return path;
}
