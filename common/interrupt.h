// What a signal that ends gridhost leaves tidy: the process group of the
// module's child and a safe write's temporary file. A run notes each while it
// exists; the handler that InstallInterruptCleanup sets up (SIGINT, SIGTERM
// and SIGHUP on Linux, Ctrl-C, Ctrl-Break and closing the console on Windows)
// ends the group, removes the file and then lets the signal end the process
// as it would have. Only a program's main installs it: a test process that
// runs gridhost keeps its own handlers. Noting is safe without it.
#pragma once

#include <filesystem>

void InstallInterruptCleanup();

// The process group to end (Linux: the child's group id; Windows: unused, a
// job object ends the child with its last handle); 0 for none.
void NoteChildGroup(long group);

// The temporary file to remove; an empty path for none. A path longer than
// the note holds (4096 bytes of its native form) is not noted.
void NoteTemporaryFile(const std::filesystem::path& path);
