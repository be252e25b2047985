// The sandbox of the module's process on Linux: the process may do only what
// loading a shared library and running its two entry points needs, and every
// other system call is refused and named by gridhost itself.
//
// Layers, from the outside in (each one that the system lacks is said once):
//   namespaces  PID (the kernel ends every process in it when the module's
//               process ends), IPC, network and mount, made by gridhost when
//               it starts the process (child_posix.cpp);
//   limits      core size 0 and not dumpable, file size 0, a bounded address
//               space, few processes and descriptors, no new privileges;
//   Landlock    no write of any kind to the file system;
//   filter      seccomp, whose default refuses: one table below, a row per
//               allowed call with its reason. A refused call is handed to
//               gridhost (user notification), which reads the call and its
//               arguments from outside, ends the run and names it. Where the
//               kernel lacks user notification, the process's own handler of
//               SIGSYS names it instead, which is said.
#pragma once

#include <cstdint>
#include <string>

#include "channel.h"

// How a refusal reaches gridhost.
enum TRefusalWay : uint8_t {
    kRefusalNone,      // no filter
    kRefusalNotified,  // gridhost holds the filter's listener
    kRefusalTrapped,   // the process's own handler of SIGSYS tells it
};

// The descriptor the child passes the filter's listener on, when there is
// one: a socket of its own, closed once the listener is sent.
inline constexpr int kListenerSocketFd = 4;

// Sets the limits, Landlock and the filter on this process, its refusals
// handed to gridhost through `listenerSocket` (-1: told on `channelFd`).
// `memoryBytes` bounds the address space (0: no bound). Returns how a refusal
// is told, kRefusalNone with `reason` set when the kernel offers no filter
// (the process then runs under the other layers only).
TRefusalWay EnterSandbox(int channelFd, int listenerSocket, uint64_t memoryBytes, std::string& reason);

// Whether this kernel offers Landlock, as gridhost sees it.
bool LandlockOffered();

// gridhost's side: takes the listener the child sends on `socket`, waiting
// until `deadlineMs` milliseconds have passed; -1 when none came.
int ReceiveListener(int socket, int waitMs);

// gridhost's side: takes one refused call from `listener`, answers it with an
// error and sets `words` ("tried to write /x (openat)"); false when there was
// none to take.
bool TakeRefusal(int listener, std::string& words);

// The words for a refused call, the same whichever side names it: the call
// number of architecture `arch` (an AUDIT_ARCH_ value) and its six arguments.
// `readText` (may be null) reads a string from the process's memory. Writes
// at most `capacity` bytes to `out`, allocating nothing.
std::size_t DescribeRefusal(uint32_t arch, int number, const uint64_t (&args)[6],
                            bool (*readText)(void* context, uint64_t address, char* out, std::size_t capacity),
                            void* context, char* out, std::size_t capacity);
