// The module's own process: gridhost loads, names, runs and unloads the
// module there, so that nothing the module does can end, stop, hang or
// mislead gridhost.
//
// The two processes share only the two runs' blocks (each run's record with
// its guard bytes), with no-access memory around each. Everything else
// gridhost learns comes over the channel (channel.h) or from how the process
// ended. When the process has ended, or its time is up, it and everything it
// started are ended and reaped; only then are the blocks copied out, so that
// no process is left that could change them while they are checked.
//
//   Linux    a fork, in a session of its own. gridhost is a child subreaper,
//            so that a process the module starts stays gridhost's to end,
//            even one that left the session. Before the module is loaded the
//            process is sandboxed (sandbox.h): it may not write a file,
//            connect, leave its process group, or signal, trace or write the
//            memory of a process outside it; each attempt is refused and
//            named, and ends the call.
//   Windows  gridhost's own program again, in its child mode, in a job object
//            that ends everything in it once gridhost lets go of it. The
//            paths and the grid's size reach it through its standard input.
//            The job object is the whole limit there: no sandbox.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "channel.h"
#include "temp_folder.h"

// Blocks are whole multiples of this, the allocation granularity of Windows'
// views and a multiple of every page size, so that the no-access blocks can be
// protected on their own.
inline constexpr std::size_t kBlock = 65536;
// The no-access memory before and after each run's block: a write up to this
// far from the record is told of by its distance.
inline constexpr std::size_t kNoAccessBytes = 16 * kBlock;

// What the module is called with, and how long the whole call may take.
struct TChildCall {
    std::string ModulePath;       // as the user gave it, UTF-8 (Linux: any bytes)
    std::u16string SettingsPath;  // as the module gets it
    int32_t HostRows = 0;
    int32_t HostCols = 0;
    double TimeoutSeconds = 10;
    std::size_t RunBytes = 0;      // one run's block, a multiple of kBlock
    std::size_t RecordOffset = 0;  // where the record starts in its block, after its guard
    uint64_t MemoryBytes = 0;      // the process's address space, 0 for no bound (Linux)
};

// What held the module's process, as gridhost made it or saw it (Linux). A
// layer that is missing has its reason.
struct TChildLayers {
    bool Notified = false;  // gridhost held the filter's listener and named refusals itself
    bool PidNamespace = false;
    bool IpcNamespace = false;
    bool NetNamespace = false;
    bool MountNamespace = false;
    bool UserNamespace = false;  // the namespaces were made as an unprivileged user
    bool Landlock = false;
    std::string NoNamespaces;  // why there are none
};

// Where run `i`'s block lies from the start of the shared memory: after the
// no-access memory before it. The same in both processes.
inline std::size_t RunBlockStart(std::size_t runBytes, int i) {
    return kNoAccessBytes + static_cast<std::size_t>(i) * (runBytes + kNoAccessBytes);
}
inline std::size_t SharedBytes(std::size_t runBytes) { return RunBlockStart(runBytes, 2); }

// How the call went.
struct TChildResult {
    TChildReport Report;  // what the channel said
    TModuleOutput Output;  // what the module printed
    // "" when the process ended by itself after unloading the module;
    // otherwise how it ended, as words after "module MODULE": "crashed in
    // PluginNameQX7: ...", "did not return within 2 s while being loaded".
    std::string Ending;
    bool Ended = false;    // false: it could not be started, or was ended at its time
    bool Crashed = false;  // ended by a fault (a signal, an exception)
    // Each run's block as the module left it, copied out after every process
    // of the module's had ended.
    std::vector<unsigned char> Blocks[2];
    // Where run i's block lay in the module's process, for a fault's address.
    uint64_t ChildBlockStart[2] = {0, 0};
    // A call the filter refused, as gridhost read it from outside the
    // process, and the step it came in.
    std::string Refusal;
    TStage RefusalStage = kStageStart;
    TChildLayers Layers;
};

// Calls the module in a process of its own on two blocks that `fill` has
// prepared in place (each RunBytes long). False, with `problem` set, when no
// process could be started or no memory shared with it; otherwise fills
// `result`.
bool CallInChild(const TChildCall& call, void (*fill)(unsigned char* block, int run, const TChildCall& call),
                 TChildResult& result, std::string& problem);

// The settings path as the module gets it: absolute, since Windows' profile
// functions look for a bare name in the Windows folder rather than the
// current one, and in UTF-16. On Linux a path is bytes, and one that is not
// UTF-8 has no UTF-16 form: the module then gets the path of a symbolic link
// to it, made in `alias`, a temporary folder that must outlive the run. False,
// with `error` set, when no such link can be made.
bool SettingsPathForModule(const std::string& path, TTempFolder& alias, std::u16string& path16, std::string& error);

// The first argument that puts gridhost into its child mode, on Windows: the
// rest of the command line names the handles it was given. A program that
// calls RunChecked on Windows (gridhost, and the host's tests) hands such a
// command line to RunModuleChild, first thing in main.
inline constexpr const char* kModuleChildOption = "--module-child";
int RunModuleChild(const std::vector<std::string>& args);
