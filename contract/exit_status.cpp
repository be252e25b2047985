// The exit statuses' table: each status and its cause, in --help's words.
#include "exit_status.h"

namespace {

// The rows are in order of their numbers, 0 to 6, as ExitTable's header promises. Each Cause line
// becomes one help line: HelpText prints the status number before the first line and indents the
// later lines under it. Name is the status's key in the schema. A new status needs a row here, in
// its place by number.
const TExitRow kExitTable[] = {
    {kExitDone, "done", {"done"}},
    {kExitInternal, "internal", {"internal error: an exception gridhost did not expect"}},
    {kExitUsage, "usage",
     {"bad command line (an unknown option, a value out of its range, two",
      "options that conflict, a missing MODULE or SETTINGS), an output that",
      "names an input or another output, or a settings path that cannot be",
      "handed to the module"}},
    {kExitModule, "module",
     {"the module cannot be loaded (missing, not a regular file, built for", "another machine) or lacks an entry point"}},
    {kExitBrokenRecord, "broken_contract",
     {"the module broke its contract: it wrote outside its part of the record,",
      "left a point unwritten or not finite, gave two runs different results,",
      "returned no display string or one without its end, crashed, aborted or",
      "ended its process, did not return within --timeout, broke gridhost's",
      "channel, or (on Linux) tried something the sandbox refuses: writing a",
      "file, connecting, leaving its process group, signalling another process"}},
    {kExitOutput, "output",
     {"an output, the summary or this text could not be written (a full disk,",
      "a read-only file, a closed standard output or FIFO), or gnuplot failed"}},
    {kExitStrict, "strict", {"--strict, and there was something to hear of (see --strict)"}},
};

}  // namespace

// The array converts to a span over all of its rows. Because the table has static storage, the
// span stays valid for the whole run.
std::span<const TExitRow> ExitTable() { return kExitTable; }
