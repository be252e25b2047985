// The module's runner: the module is held at arm's length, loaded, named,
// run twice and unloaded in a process of its own (child.h), so that nothing
// it does (a crash, a hang, a fork, exit, output of its own, a constructor or
// destructor that misbehaves) can end gridhost, hang it, or reach its
// outputs. Each run gets a fresh grid record of the exact layout between
// guards, and both records are checked afterwards (record_check.h) and told
// in words: gridhost ships without the tests' test_grid.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "child.h"
#include "host_grid.h"
#include "plugin_api.h"
#include "surface.h"

// How long the module's whole call (loading, the name, both runs, unloading)
// may take by default, in seconds.
inline constexpr double kDefaultTimeoutSeconds = 10;

// How a run of the module ended.
enum class TModuleOutcome {
    Intact,        // every check passed; the surface is filled
    NotLoaded,     // the module cannot be loaded, or an entry point is missing
    BrokenRecord,  // a check of the record or of the display string failed
    Crashed,       // it crashed, aborted, ended its process or did not return in time
};

// What the module is called with.
struct TModuleCall {
    std::string ModulePath;        // as the user gave it, UTF-8 (Linux: any bytes)
    std::u16string SettingsPath;   // as the module gets it
    int32_t HostRows = 0;
    int32_t HostCols = 0;
    double TimeoutSeconds = kDefaultTimeoutSeconds;
    uint64_t MemoryBytes = 0;  // the module's process's address space, 0 for no bound
};

// In a process of its own (child.h): loads the module,
// calls its display-string entry point once and its run twice, on a fresh
// record of AllocatedRows(hostRows) rows each time, with RowCount = hostRows
// and ColCount = hostCols and every other byte (and the guards around the
// record) set to that run's sentinel, and unloads it. Whatever the child
// prints goes to `err`, each line marked as the module's and escaped. When
// the child ends, or the time is up, everything it started is ended; then
// the records are copied out and checked:
//   - the display string is there and ends within kNameBound units;
//   - the declared R and C are not negative and fit the record (R no more than
//     the rows allocated, C no more than 257);
//   - Kind is 2;
//   - no byte outside Kind, RowCount, ColCount and the R x C declared points,
//     guards included, differs from the sentinel;
//   - every coordinate of the declared points was written (it does not hold
//     the sentinel in both runs);
//   - both runs declared the same Kind, R, C and points, so nothing of the
//     result came from the bytes the module must not read;
//   - every coordinate is finite.
// Anything but Intact sets `problem` to one line that starts with "module
// MODULE" and names the fault (and, for a crash, the entry point). When
// intact, `name` is the display string as UTF-8, escaped (EscapedText), and
// `surface` is filled from the record.
TModuleOutcome RunChecked(const TModuleCall& call, std::FILE* err, std::string& name, TSurface& surface,
                          std::string& problem, TChildLayers* layers = nullptr);

// "1 GiB", "512 MiB": a memory size as gridhost says it.
std::string MemoryText(uint64_t bytes);
