// The settings file the fuzz targets hand to the module: one file, made once
// and rewritten in place for every input. It lives in memory (memfd_create)
// and is named by its /proc/self/fd path, so an execution costs a few system
// calls and no disk traffic; a file in the temporary folder, truncated and
// rewritten each time, cost more than the module's whole run. Where memory
// files or /proc are missing, a file in a temporary folder serves instead.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "files.h"
#include "temp_folder.h"

struct TFuzzFile {
    int Fd;
    std::string Path;        // for messages
    std::u16string Path16;   // what the module is given
};

inline TFuzzFile gFuzzFile{-1, {}, {}};
// The fallback file's folder, removed as the program ends.
inline TTempFolder gFuzzFolder;

[[noreturn]] inline void FuzzFileFail(const char* what) {
    std::fprintf(stderr, "fuzz target: %s (%s)\n", what, gFuzzFile.Path.c_str());
    __builtin_trap();
}

inline void FuzzFileCreate() {
    const int memory = ::memfd_create("boxes-settings", MFD_CLOEXEC);
    if (memory >= 0) {
        const std::string path = "/proc/self/fd/" + std::to_string(memory);
        const int reopened = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (reopened >= 0) {
            ::close(reopened);
            gFuzzFile = {memory, path, std::u16string(path.begin(), path.end())};
            return;
        }
        ::close(memory);
    }
    std::string error;
    if (!MakeTempFolder(gFuzzFolder, "boxes-fuzz-", error)) FuzzFileFail(error.c_str());
    const std::string path = PathToUtf8(gFuzzFolder.Path / "settings.ini");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    gFuzzFile = {fd, path, std::u16string(path.begin(), path.end())};
    if (fd < 0) FuzzFileFail("cannot create the settings file");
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
