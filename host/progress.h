// Progress of a slow output on standard error, for a person watching a
// terminal. An output tells each step as it starts; once the output has
// taken more than a second, each step is shown on one line that the next
// overwrites, and the line is cleared when the output is done. Nothing is
// shown when standard error is not a terminal, so that logs and the tests'
// captured streams hold only the summary and the messages.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

struct TProgress {
    std::FILE* Err = nullptr;  // null: nothing is ever shown
    std::string Label;         // "--png big.png"
    std::chrono::steady_clock::time_point Start;
    std::size_t Shown = 0;  // characters of the line on the terminal, to be cleared
};

// True when `stream` is a terminal (a console on Windows).
bool IsTerminal(std::FILE* stream);

// Starts the progress of the output `label`; shown on `err` only when
// `terminal`.
TProgress ProgressStart(std::FILE* err, bool terminal, std::string label);

// A step starts. It is shown when the output has run for a second already,
// or at once when `slow` (a step known to take longer, e.g. gnuplot on a
// large grid).
void ProgressStep(TProgress& progress, const std::string& step, bool slow = false);

// The output is done: its line, if any, is cleared.
void ProgressEnd(TProgress& progress);
