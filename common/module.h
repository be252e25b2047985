// Loading a plug-in module by its path through the platform's loader (dlopen
// on Linux, LoadLibraryW on Windows) and resolving its two entry points, as
// the host and the tests do.
#pragma once

#include <string>

#include "plugin_api.h"

struct TLoadedModule {
    void* Handle = nullptr;
    TPluginNameFn Name = nullptr;
    TPluginExecFn Exec = nullptr;
};

// Loads the module at `path` (UTF-8) and resolves both entry points by name.
// On failure (missing file, not loadable, an entry point missing) returns
// false, leaves nothing loaded and sets `error` to one line.
bool OpenModule(const std::string& path, TLoadedModule& module, std::string& error);
void CloseModule(TLoadedModule& module);

// The module's display string as UTF-8. The text is read up to its NUL, and at
// most 4096 characters of it, so that a string without its NUL still ends.
std::string DisplayName(const TLoadedModule& module);
