// Loading the built module the way a host does: by path, through the
// platform's loader, resolving both entry points by name.
#pragma once

#include <string>

#include "plugin_api.h"

struct TLoadedModule {
    void* Handle = nullptr;
    TPluginNameFn Name = nullptr;
    TPluginExecFn Exec = nullptr;
};

// Loads the module at `path`; Handle stays null when it cannot be loaded and
// the functions stay null when they are not exported.
TLoadedModule LoadModule(const std::string& path);
void UnloadModule(TLoadedModule& module);

// The module this build made, loaded once for the whole test program.
const TLoadedModule& BuiltModule();
