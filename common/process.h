// Running another program as a child process and waiting for it, the same
// way on Linux and Windows: gridhost's gnuplot and the tests' runs of
// gridhost. Arguments as UTF-8.
#pragma once

#include <string>
#include <vector>

// Runs `argv` (argv[0] is looked up on PATH when it names no folder) as a child
// process without any shell in between, its standard output written to
// `stdoutPath` and its standard error to `stderrPath` (the same file when
// stderrPath is empty), and waits for it. Returns false when the program could
// not be started, with `error` set; otherwise sets `exitCode` (a process ended
// by a signal counts as 128 + the signal's number).
bool RunProgram(const std::vector<std::string>& argv, const std::string& stdoutPath, const std::string& stderrPath,
                int& exitCode, std::string& error);
