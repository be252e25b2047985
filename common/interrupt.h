// What a signal that ends gridhost leaves tidy: the module's process and
// everything it started, every other child (gnuplot), a safe write's
// temporary file and the temporary folders. A run notes each while it
// exists; the handler that InstallInterruptCleanup sets up (SIGINT, SIGTERM
// and SIGHUP on Linux, Ctrl-C, Ctrl-Break and closing the console on Windows)
// ends every child of the process and reaps it, removes the file and the
// folders, and then lets the signal end the process as it would have. Only a
// program's main installs it: a test process that runs gridhost keeps its own
// handlers. Noting is safe without it.
#pragma once

#include <filesystem>

void InstallInterruptCleanup();

// The process group to end (Linux: the child's group id; Windows: unused, a
// job object ends the child with its last handle); 0 for none.
void NoteChildGroup(long group);

// The temporary file to remove, as its folder's descriptor (Linux; -1 on
// Windows) and its path, which on Linux is the name within that folder;
// an empty path for none. A path longer than the note holds (4096 bytes of
// its native form) is not noted.
void NoteTemporaryFile(const std::filesystem::path& path, int folder = -1);

// A temporary folder to remove with what it holds, or to forget (a folder
// already removed). Up to four are noted at once.
void NoteTemporaryFolder(const std::filesystem::path& path, bool exists);
