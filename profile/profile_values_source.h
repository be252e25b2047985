// The bytes a look-up pass reads for the settings file at a path: the open
// file's when it is read, and none otherwise, so that a file that is missing
// or unreadable reads as one without the section. Shared by the POSIX
// look-ups and the explanation, so that both find the file alike. Nothing
// here allocates, throws or blocks.
#pragma once

#include "profile_file.h"
#include "profile_reader.h"

// Opens the file at `path` (NUL-terminated UTF-16; null names no file) and
// sets `source` to its bytes, or to a source of no bytes unless the status is
// Read. Close `file` with ProfileFileClose whatever the status.
TProfileFileStatus ProfileOpenSource(const char16_t* path, TProfileFile& file, TByteSource& source);
