// Files, the same way on Linux and Windows, for the host, the tests, the
// benchmarks and the fuzzer: paths, opening and reading, writing a file whole,
// telling whether two paths name one file, and the system's words for an
// error. Paths cross this
// interface as UTF-8. Every function may allocate, and throw what allocation
// and std::filesystem throw (a path that is not UTF-8 cannot become a Windows
// path); each blocks on the file system, a safe write until its bytes are on
// the disk.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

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


// The system's text for an errno value, as strerror gives it.
std::string ErrnoText(int code);

#if defined(_WIN32)
// The system's text for a Windows error code as one line, without its final
// full stop. A message with inserts ("Bad EXE format for %1.") has %1 filled
// with `insert` when one is given; every other insert is left out, so that no
// placeholder is ever shown raw.
std::string WindowsErrorText(unsigned long code, const std::string& insert = "");
#endif

// The file a write to `path` reaches: `path` itself, or where its chain of
// symbolic links ends, a dangling link's target included.
std::filesystem::path WriteTarget(const std::filesystem::path& path);

// Whether two paths name one file, as a write reaches it (WriteTarget): by
// identity (device and inode, or volume serial and file index on Windows)
// when both exist; when neither does, by their folders' identity and their
// names; by their absolute paths when not even the folders exist.
bool SameFile(const std::string& a, const std::string& b);

// The file's bytes, from `file`'s position to its end, replace `bytes`; false
// on a read error.
bool ReadToEnd(std::FILE* file, std::string& bytes);
// The whole file at `path`; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& bytes);
