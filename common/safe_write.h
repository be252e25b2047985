// Writing a file whole or not at all: the one write every output and test
// file of the project goes through.
#pragma once

#include <string>
#include <string_view>

// Writes `bytes` to `path` so that the file is either whole or as it was: the
// bytes go to a new file beside it (its name fits the folder's limit for a
// name), which is flushed to the disk and only then renamed over `path`.
//   - A symbolic link is written through: its target is replaced, a dangling
//     link's target made, and the link stays a link.
//   - A file this process may not write is not replaced ("it is read-only"),
//     whatever its folder allows.
//   - The new file keeps the old one's permissions, and its owner and group
//     where the system allows (setuid and setgid go where they do not carry
//     over); on Windows it takes the folder's defaults.
//   - A path that exists and is not a regular file (a device, a FIFO) is
//     written directly, since renaming over it would replace it; it is
//     opened without waiting, so a FIFO no process reads is refused.
// On failure no new file is left behind, nor when a signal ends the program
// (interrupt.h), and `error` holds the reason, naming the folder when it is
// the folder that refuses ("its folder out cannot take a new file:
// Permission denied").
bool WriteWholeFile(const std::string& path, std::string_view bytes, std::string& error);
