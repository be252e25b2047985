// The whole host program, callable from main with the arguments after the
// program's name; prints to `out` and `err` and returns the exit status.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

int RunGridHost(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);
