// gridhost's exit statuses, as --help lists them. A module that ends the
// process from inside an entry point is told of with kExitBrokenRecord too,
// from whichever process notices it.
#pragma once

enum TExit : int {
    kExitDone = 0,
    kExitInternal = 1,       // gridhost's own fault: an exception it did not expect
    kExitUsage = 2,          // the command line, or an output that would overwrite an input
    kExitModule = 3,         // the module cannot be loaded, or an entry point is missing
    kExitBrokenRecord = 4,   // the module broke its contract: the record, a crash, a hang
    kExitOutput = 5,         // an output, the summary included, could not be written
    kExitStrict = 6,         // --strict, and something the user should hear of
};
