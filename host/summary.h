// What gridhost says about a run: the summary as text or as one JSON
// document, each with the explanation when asked for, and what --strict
// fails on. May throw std::bad_alloc.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "options.h"
#include "run_facts.h"

// One output written: its row of the output table, where it went, and its
// counts, which the text gives as words (Detail) and the JSON as members.
struct TOutputDone {
    const char* Name;  // "obj": the summary's label and the document's member
    std::string Path;
    std::string Detail;
    nlohmann::ordered_json Counts;
};

// The summary as text, the explanation after it when asked for.
std::string SummaryText(const THostOptions& options, const TRunFacts& facts);

// The summary's line for an output written.
std::string OutputLine(const TOutputDone& output);

// The summary, the explanation and the outputs written before it, as one JSON
// document.
nlohmann::ordered_json SummaryJson(const THostOptions& options, const TRunFacts& facts,
                                   const std::vector<TOutputDone>& outputs);

// Why the settings file was not read, naming it and its status.
std::string NotReadText(const std::string& path, TProfileFileStatus status);

// What --strict fails on, as one line; "" when there is nothing.
std::string StrictFindings(const THostOptions& options, const TRunFacts& facts);

// A path as the summary shows it: "(standard output)" for "-".
std::string ShownPath(const std::string& path);
