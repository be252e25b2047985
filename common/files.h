// Files, folders and child processes, the same way on Linux and Windows, for
// the host, the tests, the benchmarks and the fuzzer. Paths cross this
// interface as UTF-8.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

std::filesystem::path PathFromUtf8(const std::string& path);
std::string PathToUtf8(const std::filesystem::path& path);

// fopen for writing in binary mode with a UTF-8 path; null on failure, with
// `error` set to the reason (strerror's text).
std::FILE* OpenForWrite(const std::string& path, std::string& error);

// Writes `bytes` to `path` in one go, replacing the file.
bool WriteWholeFile(const std::string& path, std::string_view bytes, std::string& error);

// The file's bytes, from `file`'s position to its end, replace `bytes`; false
// on a read error.
bool ReadToEnd(std::FILE* file, std::string& bytes);
// The whole file at `path`; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& bytes);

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

// Runs `argv` (argv[0] is looked up on PATH when it names no folder) as a child
// process without any shell in between, its standard output written to
// `stdoutPath` and its standard error to `stderrPath` (the same file when
// stderrPath is empty), and waits for it. Returns false when the program could
// not be started, with `error` set; otherwise sets `exitCode` (a process ended
// by a signal counts as 128 + the signal's number).
bool RunProgram(const std::vector<std::string>& argv, const std::string& stdoutPath, const std::string& stderrPath,
                int& exitCode, std::string& error);
