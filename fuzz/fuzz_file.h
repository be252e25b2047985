// The settings file the fuzz targets hand to the module: one file, made once
// and rewritten in place for every input. It lives in memory (memfd_create)
// and is named by its /proc/self/fd path, so an execution costs a few system
// calls and no disk traffic; a file in the temporary folder, truncated and
// rewritten each time, cost more than the module's whole run. Where memory
// files or /proc are missing, a file in TMPDIR (or /tmp) serves instead.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

struct TFuzzFile {
    int Fd;
    std::string Path;        // for messages
    std::u16string Path16;   // what the module is given
    bool RemoveAtExit;       // the fallback file in the temporary folder
};

inline TFuzzFile gFuzzFile{-1, {}, {}, false};

[[noreturn]] inline void FuzzFileFail(const char* what) {
    std::fprintf(stderr, "fuzz target: %s (%s)\n", what, gFuzzFile.Path.c_str());
    __builtin_trap();
}

inline void RemoveFuzzFile() {
    if (gFuzzFile.RemoveAtExit) ::unlink(gFuzzFile.Path.c_str());
}

inline void FuzzFileCreate() {
    const int memory = ::memfd_create("boxes-settings", MFD_CLOEXEC);
    if (memory >= 0) {
        const std::string path = "/proc/self/fd/" + std::to_string(memory);
        const int reopened = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (reopened >= 0) {
            ::close(reopened);
            gFuzzFile = {memory, path, std::u16string(path.begin(), path.end()), false};
            return;
        }
        ::close(memory);
    }
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/boxes-fuzz-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) FuzzFileFail("cannot create the settings file");
    gFuzzFile = {fd, pattern, std::u16string(pattern.begin(), pattern.end()), true};
    std::atexit(RemoveFuzzFile);
}

// The file's bytes become exactly `data`. Written first and cut to size
// after, so that the pages the last input used are reused, not freed.
inline void FuzzFileWrite(const uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = ::pwrite(gFuzzFile.Fd, data + done, size - done, static_cast<off_t>(done));
        if (put <= 0) FuzzFileFail("cannot write the settings file");
        done += static_cast<std::size_t>(put);
    }
    if (::ftruncate(gFuzzFile.Fd, static_cast<off_t>(size)) != 0) FuzzFileFail("cannot cut the settings file");
}
