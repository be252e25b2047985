// gridhost's outputs: one table, one row per output, holding everything about
// it: its option and help text, whether standard output may take it, and
// its writer. The command line (options.cpp), the check that no output names
// an input or another output, the order the outputs are written in and the
// summary's line for each all read this table; a new output is a row here
// and its writer.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "options.h"
#include "progress.h"
#include "run_facts.h"
#include "summary.h"

struct TOutputRow {
    const char* Option;     // "--obj"
    const char* Name;       // "obj": its label in the summary and its member in the JSON document
    bool StandardOutput;    // "-" names standard output
    // The output is the document of the run: the summary and the explanation
    // go into it rather than being printed as text. Its FILE is optional and
    // given only after "=" (--json=FILE); without it, standard output.
    bool Document;
    // The help text; its lines are indented under the first.
    std::initializer_list<const char*> Help;
    // Makes the output's bytes from the facts, telling `progress` of its
    // steps; `earlier` holds the outputs written before it. Sets Detail and
    // Counts of `done`. On failure returns false with `error` set to one
    // line. May throw std::bad_alloc.
    bool (*Make)(const TRunFacts& facts, const THostOptions& options, const std::vector<TOutputDone>& earlier,
                 TProgress& progress, std::string& bytes, TOutputDone& done, std::string& error);
};

// The outputs, in the order they are written: the document last, since it
// lists the others.
std::span<const TOutputRow> OutputTable();

// The row of the output option `option` ("--obj"), or null.
const TOutputRow* FindOutputRow(std::string_view option);

// An output may be neither an input nor another output, nor share standard
// output with another. Returns "" or the reason to refuse the command line.
std::string OutputClash(const THostOptions& options);

// The document output the options ask for (--json), or null.
const TOutputRequest* DocumentOutput(const THostOptions& options);

// Writes an output's bytes: to its file, whole or not at all, or to `out`
// for "-". On failure returns false with the system's reason in `error`.
bool WriteOutput(const std::string& path, const std::string& bytes, std::FILE* out, std::string& error);
