// Files, folders and child processes, the same way on Linux and Windows, for
// the host, the tests, the benchmarks and the fuzzer. Paths cross this
// interface as UTF-8. Every function may allocate, and throw what allocation
// and std::filesystem throw (a path that is not UTF-8 cannot become a Windows
// path); each blocks on the file system, a safe write until its bytes are on
// the disk.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

std::filesystem::path PathFromUtf8(const std::string& path);
std::string PathToUtf8(const std::filesystem::path& path);

// `path` made absolute against the current folder, or `path` itself when it is
// empty or the current folder cannot be found.
std::filesystem::path AbsolutePath(const std::filesystem::path& path);
std::string AbsolutePath(const std::string& path);

// fopen with a UTF-8 path (`mode` as fopen's, "rb", "wb", ...); null on
// failure, with errno set.
std::FILE* OpenFile(const std::string& path, const char* mode);

// fopen for writing in binary mode with a UTF-8 path; null on failure, with
// `error` set to the reason (strerror's text).
std::FILE* OpenForWrite(const std::string& path, std::string& error);

// Writes `bytes` to `path` so that the file is either whole or as it was: the
// bytes go to a new file beside it, which is flushed to the disk and only then
// renamed over `path`. A path that exists and is not a regular file (a device,
// a FIFO) is written directly, since renaming over it would replace it. On
// failure no new file is left behind and `error` holds the system's reason
// ("No space left on device").
bool WriteWholeFile(const std::string& path, std::string_view bytes, std::string& error);

// The system's text for an errno value, as strerror gives it.
std::string ErrnoText(int code);

#if defined(_WIN32)
// The system's text for a Windows error code as one line, without its final
// full stop. A message with inserts ("Bad EXE format for %1.") has %1 filled
// with `insert` when one is given; every other insert is left out, so that no
// placeholder is ever shown raw.
std::string WindowsErrorText(unsigned long code, const std::string& insert = "");
#endif

// Whether two paths name one file: by identity (device and inode, or volume
// serial and file index on Windows) when both exist, by their absolute paths
// otherwise.
bool SameFile(const std::string& a, const std::string& b);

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
