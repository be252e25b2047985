// A settings file opened for one pass of the profile reader (profile_reader.h).
//
// Nothing here allocates or throws, and nothing waits but a read of a regular
// file: a FIFO, socket, device or folder is opened without waiting,
// recognised on the open handle, and reads as no file. The bytes are read
// through the reader's fixed buffer, and a file that grows or shrinks
// meanwhile gives what was read.
#pragma once

#include <cstdint>
#include <string_view>

#include "profile_reader.h"

// How the file at a path was found.
enum class TProfileFileStatus : uint8_t {
    Read,         // a regular file, open for reading
    NotFound,     // no such file, an empty path, or one no file can have
    NotRegular,   // a folder, FIFO, socket or device
    NotReadable,  // the file exists but may not or cannot be opened
    PathTooLong,  // longer than the platform takes
};

// The text gridhost and the explanation show for a status: "read",
// "not found", "not a regular file", "not readable", "path too long".
const char* ProfileFileStatusText(TProfileFileStatus status);

// The status of a settings file from what an attempt to open it found: the
// open's error as POSIX names it ("ENOENT"; empty when the open succeeded),
// and whether what it opened is a regular file. An error that says nothing
// is at the path, or that what is there is no file to read, has its own
// status; every other error is the file's being unreadable. The playground,
// which opens files in other ways, takes its words from here too.
TProfileFileStatus ProfileOpenStatus(std::string_view errorName, bool regular);

// An open file. Its fields are the source's own.
struct TProfileFile {
#ifdef _WIN32
    void* Handle;
#else
    int Fd;
    bool SkipHoles;   // big enough to be worth asking where its holes are
    uint64_t HoleAt;  // where the next hole starts (the end counts as one)
#endif
    uint64_t Offset;  // of the next byte to read
    bool Done;
    bool Failed;  // a read failed (not the end): the file reads as far as it went
};

// Opens the file at `path`, NUL-terminated UTF-16 (null: no file). Unless
// the status is Read, nothing is left open, and the file's source gives no
// bytes: a file that is missing or unreadable reads as one without the
// section. Close `file` with ProfileFileClose whatever the status.
TProfileFileStatus ProfileFileOpen(const char16_t* path, TProfileFile& file);

// The file's bytes, for ProfilePass or ProfileLookup. On POSIX a hole of a
// sparse file is handed out as two zero bytes: a run of NULs reads as one
// does, and so a file with gigabytes of holes reads in a few calls.
TByteSource ProfileFileSource(TProfileFile& file);

void ProfileFileClose(TProfileFile& file);

// ProfileFileOpen, and `source` set to the file's bytes.
TProfileFileStatus ProfileOpenSource(const char16_t* path, TProfileFile& file, TByteSource& source);
