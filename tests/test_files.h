// Settings files for the tests: their bytes in each encoding, and writing them
// into a temporary folder (common/files.h). A folder or file that cannot be
// made ends the program, since no test can go on without it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "files.h"
#include "safe_write.h"
#include "temp_folder.h"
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

// A temporary folder for one test, with helpers to name, fill and read files
// in it; removed with its files at the end of the test.
struct TTestFolder {
    TTestFolder() { MakeTestFolder(Folder); }
    std::string File(const std::string& name) const { return PathToUtf8(Folder.Path / PathFromUtf8(name)); }
    std::string Write(const std::string& name, std::string_view bytes) const {
        return PathToUtf8(WriteTestFile(Folder, name, bytes));
    }
    // The file's bytes; "" when it cannot be read, which the test's own
    // comparison then shows.
    std::string Read(const std::string& name) const {
        std::string bytes;
        if (!ReadWholeFile(File(name), bytes)) bytes.clear();
        return bytes;
    }
    TTempFolder Folder;
};

// The lines of `text`, without their line ends; a CR before a LF goes too, so
// that a Windows program's output and a checkout with CR LF split alike.
inline std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}
