// The sandbox of the module's process on Linux, entered after the fork and
// before the module is loaded (libseccomp). The process, and every process it
// starts, may then not
//   - open a file for writing, or create, rename, link, remove or change one
//     ("tried to write PATH");
//   - signal a process other than itself and its own group ("tried to signal
//     process N"), trace one, or reach another's memory;
//   - leave its process group or session ("tried to leave its process
//     group"), type into a terminal, or change the system (mount, reboot,
//     load a kernel module, set the clock, ...);
//   - open a socket ("tried to open a network connection").
// A refused call never runs: the process's handler of SIGSYS sends its words
// over the channel and ends the process, and gridhost tells of it as a broken
// contract. A module that blocks SIGSYS is ended by the kernel instead, which
// gridhost tells of too. io_uring and openat2, whose arguments a filter
// cannot see, fail as if the kernel lacked them.
#pragma once

#include <string>

#include "channel.h"

// Sandboxes this process, its refusals told on `channelFd`. Returns
// kSandboxOn, or kSandboxNone with `reason` set when the kernel offers no
// sandbox (the process then runs as it is).
TSandboxState EnterSandbox(int channelFd, std::string& reason);
