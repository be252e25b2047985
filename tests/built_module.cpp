/*
 * Loads the module at BOXES_MODULE_PATH once, on the first BuiltModule call, printing any load
 * error to standard error.
 */
#include "built_module.h"

#include <cstdio>
#include <string>

namespace {

TLoadedModule Load() {
    TLoadedModule module;
    std::string error;
    if (!OpenModule(BOXES_MODULE_PATH, module, error)) std::fprintf(stderr, "%s\n", error.c_str());
    return module;
}

}  // namespace

const TLoadedModule& BuiltModule() {
    static const TLoadedModule module = Load();
    return module;
}
