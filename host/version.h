// The versions gridhost reports: its own, which is the project's, and the file
// version a module carries in its version resource.
#pragma once

#include <string>

// gridhost and its version, "gridhost 1.0.0": whose copy of the module's rules
// the explanation follows.
std::string GridhostName();

// What --version prints: GridhostName() and a line end.
std::string VersionText();

// The file version in the version resource of the module at `path` (UTF-8),
// as four numbers, "1.0.0.0"; "" when the module carries none. Only Windows
// modules carry one: elsewhere this is always "".
std::string ModuleFileVersion(const std::string& path);
