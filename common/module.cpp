#include "module.h"

#include <filesystem>
#include <system_error>

#include "files.h"
#include "utf.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

void* Resolve(void* handle, const char* name) {
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
#else
    return dlsym(handle, name);
#endif
}

}  // namespace

bool OpenModule(const std::string& path, TLoadedModule& module, std::string& error) {
    module = {};
    const std::filesystem::path fsPath = PathFromUtf8(path);
    std::error_code ec;
    if (!std::filesystem::exists(fsPath, ec)) {
        error = "module " + path + " not found";
        return false;
    }
    if (std::filesystem::is_directory(fsPath, ec)) {
        error = "module " + path + " is a folder, not a module file";
        return false;
    }
    // A FIFO or a device would make the loader wait, or read without end.
    if (!std::filesystem::is_regular_file(fsPath, ec)) {
        error = "module " + path + " is not a regular file";
        return false;
    }
#if defined(_WIN32)
    // An absolute path makes the loader take this very file rather than
    // search its folders; the error mode keeps it from opening dialog boxes.
    const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE handle = LoadLibraryW(AbsolutePath(fsPath).c_str());
    if (handle == nullptr) {
        error = "module " + path + " cannot be loaded: " + WindowsErrorText(GetLastError(), path);
    }
    SetErrorMode(oldMode);
    module.Handle = reinterpret_cast<void*>(handle);
#else
    // dlopen searches the library folders for a name without a slash; the
    // host means the file at this path, so such a name is made relative.
    const std::string loadPath = path.find('/') == std::string::npos ? "./" + path : path;
    dlerror();
    module.Handle = dlopen(loadPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module.Handle == nullptr) {
        const char* reason = dlerror();
        error = "module " + path + " cannot be loaded: " + (reason != nullptr ? reason : "unknown reason");
    }
#endif
    if (module.Handle == nullptr) return false;

    void* name = Resolve(module.Handle, kPluginNameSymbol);
    void* exec = Resolve(module.Handle, kPluginExecSymbol);
    if (name == nullptr || exec == nullptr) {
        error = "module " + path + " does not export " + (name == nullptr ? kPluginNameSymbol : kPluginExecSymbol);
        if (name == nullptr && exec == nullptr) error += " nor " + std::string(kPluginExecSymbol);
        CloseModule(module);
        return false;
    }
    module.Name = reinterpret_cast<TPluginNameFn>(name);
    module.Exec = reinterpret_cast<TPluginExecFn>(exec);
    return true;
}

void CloseModule(TLoadedModule& module) {
    if (module.Handle != nullptr) {
#if defined(_WIN32)
        FreeLibrary(static_cast<HMODULE>(module.Handle));
#else
        dlclose(module.Handle);
#endif
    }
    module = {};
}

std::string DisplayName(const TLoadedModule& module) {
    const char16_t* text = module.Name();
    if (text == nullptr) return "";
    std::u16string_view::size_type length = 0;
    while (length < 4096 && text[length] != u'\0') ++length;
    return Utf16ToUtf8(std::u16string_view(text, length));
}
