// Loading a plug-in module by its path through the platform's loader
// (dlopen on Linux, LoadLibraryW on Windows) and resolving its entry points.
#pragma once

#include <string>

#include "plugin_api.h"

struct THostModule {
    void* Handle = nullptr;
    TPluginNameFn Name = nullptr;
    TPluginExecFn Exec = nullptr;
};

// Loads the module at `path` (UTF-8) and resolves both entry points by name.
// On failure returns false, leaves nothing loaded and sets `error` to one line;
// `exit code` 3 covers all of them (missing file, not loadable, no entry point).
bool OpenModule(const std::string& path, THostModule& module, std::string& error);
void CloseModule(THostModule& module);

// The module's display string as UTF-8. The text is read up to its NUL, and at
// most 4096 characters of it, so that a string without its NUL still ends.
std::string DisplayName(const THostModule& module);
