/*
 * Loads the built module as a shared library, looks up its name and run entry points by exported
 * symbol, and unloads it. BuiltModule loads it once per process and returns that same record to
 * every caller. A failed load leaves a null handle and null function pointers, which callers check
 * before calling.
 */
#include "module_loader.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

template <typename Fn>
Fn Resolve(void* handle, const char* name) {
#if defined(_WIN32)
    // The result goes through void* so that one cast serves every function-pointer type Fn.
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name)));
#else
    return reinterpret_cast<Fn>(dlsym(handle, name));
#endif
}

}  // namespace

TLoadedModule LoadModule(const std::string& path) {
    TLoadedModule module;
#if defined(_WIN32)
    module.Handle = reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
#else
    module.Handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
    if (module.Handle == nullptr) return module;
    module.Name = Resolve<TPluginNameFn>(module.Handle, kPluginNameSymbol);
    module.Exec = Resolve<TPluginExecFn>(module.Handle, kPluginExecSymbol);
    return module;
}

void UnloadModule(TLoadedModule& module) {
    if (module.Handle == nullptr) return;
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(module.Handle));
#else
    dlclose(module.Handle);
#endif
    // Resetting to an empty record makes a second unload return early at the null-handle check.
    module = {};
}

const TLoadedModule& BuiltModule() {
    static const TLoadedModule module = LoadModule(BOXES_MODULE_PATH);
    return module;
}
