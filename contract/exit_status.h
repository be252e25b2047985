// gridhost's exit statuses: one table, one row per status with its cause in
// words, which --help, --schema and the page's words are all made from. A
// module that ends the process from inside an entry point is told of with
// kExitBrokenRecord too, from whichever process notices it.
#pragma once

#include <initializer_list>
#include <span>

enum TExit : int {
    kExitDone = 0,
    kExitInternal = 1,       // gridhost's own fault: an exception it did not expect
    kExitUsage = 2,          // the command line, or an output that would overwrite an input
    kExitModule = 3,         // the module cannot be loaded, or an entry point is missing
    kExitBrokenRecord = 4,   // the module broke its contract: the record, a crash, a hang
    kExitOutput = 5,         // an output, the summary included, could not be written
    kExitStrict = 6,         // --strict, and something the user should hear of
};

struct TExitRow {
    TExit Status;
    const char* Name;  // "usage": its key in the schema
    // The cause as --help words it; its lines are indented under the first.
    std::initializer_list<const char*> Cause;
};

// Every status, in order of its number.
std::span<const TExitRow> ExitTable();
