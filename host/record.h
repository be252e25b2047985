// The host's grid record: allocated with the exact layout, handed to the
// module's run, and checked afterwards for writes outside the module's part.
// It is gridhost's own, not the tests' test_grid.h: gridhost ships without
// the tests, runs twice on two fill bytes and tells each fault in words.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "module.h"
#include "plugin_api.h"
#include "surface.h"

// The rows a host that sets RowCount to `hostRows` allocates: a standard size
// may ask for 9 rows whatever the host set, so never fewer than 9.
int32_t AllocatedRows(int32_t hostRows);

// Fill bytes of the two runs of RunChecked. They differ, so that a byte the
// module writes shows up even when it happens to equal one of them.
inline constexpr unsigned char kSentinels[2] = {0xA5, 0x5A};
// Bytes gridhost watches on either side of the record, to catch writes just
// before its start or just past its end.
inline constexpr std::size_t kHostGuardBytes = 8192;

// How a run of the module ended.
enum class TModuleOutcome {
    Intact,        // every check passed; the surface is filled
    BrokenRecord,  // a check failed
    Crashed,       // the module crashed, aborted or ended the process in an entry point
};

// Calls the module's display-string entry point once (its text, up to its NUL
// and at most 4096 characters, goes to `name` as UTF-8) and its run twice, on
// a fresh record of AllocatedRows(hostRows) rows each time, with RowCount =
// hostRows and ColCount = hostCols and every other byte (and the guards
// around the record) set to that run's sentinel, and the settings path
// `settingsPath`. Then checks that
//   - the declared R and C are not negative and fit the record (R no more than
//     the rows allocated, C no more than 257);
//   - no byte outside Kind, RowCount, ColCount and the R x C declared points,
//     guards included, differs from the sentinel;
//   - every coordinate of the declared points was written (it does not hold
//     the sentinel in both runs);
//   - both runs declared the same Kind, R, C and points, so nothing of the
//     result came from the bytes the module must not read;
//   - every coordinate is finite.
// On Linux the entry points run in a child process that shares the records,
// so that a module that crashes or aborts is told of as Crashed and this
// process goes on. On Windows they run in this process with a handler for
// faults and aborts in place: one of them prints one line, "gridhost: module
// MODULE crashed in ...", on `err` and ends the process with status 4, since
// the process cannot go on. Otherwise `problem` is set to one line on the
// first failed check or fault, naming the entry point for a fault, and
// `surface` is filled from the record when intact.
TModuleOutcome RunChecked(const TLoadedModule& module, const std::string& modulePath,
                          const std::u16string& settingsPath, int32_t hostRows, int32_t hostCols, std::FILE* err,
                          std::string& name, TSurface& surface, std::string& problem);
