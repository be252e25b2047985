// gridhost's outputs: the writer of each row of the output table
// (contract/output_table.h), the check that no output names an input or
// another output, and the write itself, whole or not at all.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "options.h"
#include "output_table.h"
#include "progress.h"
#include "run_facts.h"
#include "summary.h"

// Makes an output's bytes from the facts, telling `progress` of its steps;
// `earlier` holds the outputs written before it. Sets Detail and Counts of
// `done`. On failure returns false with `error` set to one line. May throw
// std::bad_alloc.
using TOutputMaker = bool (*)(const TRunFacts& facts, const THostOptions& options,
                              const std::vector<TOutputDone>& earlier, TProgress& progress, std::string& bytes,
                              TOutputDone& done, std::string& error);

// The writer of the output `id`.
TOutputMaker OutputMaker(TOutputId id);

// An output may be neither an input nor another output, nor share standard
// output with another. Returns "" or the reason to refuse the command line.
std::string OutputClash(const THostOptions& options);

// The document output the options ask for (--json), or null.
const TOutputRequest* DocumentOutput(const THostOptions& options);

// Writes an output's bytes: to its file, whole or not at all, or to `out`
// for "-". On failure returns false with the system's reason in `error`.
bool WriteOutput(const std::string& path, const std::string& bytes, std::FILE* out, std::string& error);
