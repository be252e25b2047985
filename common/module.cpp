/*
 * Loads a plug-in module through the platform loader and resolves its name and exec entry points,
 * after checking that the path is an existing regular file. Any failure leaves the struct empty
 * and `error` set to one line. When the loader refuses the file, ForeignModule reads the file's
 * header and, using the ELF and PE machine tables, says whether it was built for another format or
 * machine. CloseModule releases the handle and resets the struct. DisplayName calls the Name entry
 * point, so it needs a module that OpenModule filled.
 */
#include "module.h"

#include <cstdio>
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

// Looks up an exported symbol by name in a loaded module, giving null when it is absent.
void* Resolve(void* handle, const char* name) {
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
#else
    return dlsym(handle, name);
#endif
}

struct TMachine {
    unsigned Code;
    const char* Name;
};
// ELF machine field values and their names; a code not listed is shown as "machine N".
constexpr TMachine kElfMachines[] = {{3, "x86"},    {62, "x86-64"}, {183, "aarch64"}, {40, "arm"}, {243, "riscv"},
                                     {8, "mips"},   {20, "ppc"},    {21, "ppc64"},    {22, "s390"}};
// PE machine field values; as with ELF, an unlisted code becomes "machine N".
constexpr TMachine kPeMachines[] = {{0x14C, "x86"}, {0x8664, "x86-64"}, {0xAA64, "aarch64"}, {0x1C4, "arm"}};
#if defined(__x86_64__) || defined(_M_X64)
constexpr const char* kOwnMachine = "x86-64";
#elif defined(__aarch64__) || defined(_M_ARM64)
constexpr const char* kOwnMachine = "aarch64";
#else
// On any other architecture the own machine is empty, so every readable ELF or PE file yields a
// message naming its machine.
constexpr const char* kOwnMachine = "";
#endif
#if defined(_WIN32)
constexpr const char* kOwnFormat = "PE";
#else
constexpr const char* kOwnFormat = "ELF";
#endif

// Two bytes, least significant first: 0x64, 0x86 give 0x8664, which the PE table names x86-64.
unsigned Little16(const unsigned char* bytes) { return bytes[0] | static_cast<unsigned>(bytes[1]) << 8u; }
unsigned Big16(const unsigned char* bytes) { return static_cast<unsigned>(bytes[0]) << 8u | bytes[1]; }

template <std::size_t N>
const char* MachineName(const TMachine (&table)[N], unsigned code) {
    for (const TMachine& m : table) {
        if (m.Code == code) return m.Name;
    }
    return nullptr;
}

// "an ELF module for aarch64" when the file is a module of another format
// or machine than this program's, whose loader then gives a reason that
// says nothing of it; "" otherwise.
std::string ForeignModule(const std::string& path) {
    std::FILE* file = OpenFile(path, "rb");
    if (file == nullptr) return "";
    unsigned char head[64] = {};
    const std::size_t got = std::fread(head, 1, sizeof head, file);
    std::string format;
    std::string machine;
    if (got >= 20 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') {
        format = "ELF";
        // Byte 5 of the ELF ident is the data encoding; 2 means big-endian, so the machine field
        // at offset 18 is read in that byte order.
        const unsigned code = head[5] == 2 ? Big16(head + 18) : Little16(head + 18);
        const char* name = MachineName(kElfMachines, code);
        machine = name != nullptr ? name : "machine " + std::to_string(code);
        // A 32-bit class (byte 4 is 1) with the x86-64 machine is told apart as x32.
        if (head[4] == 1 && machine == "x86-64") machine = "x32";
    } else if (got >= 64 && head[0] == 'M' && head[1] == 'Z') {
        format = "PE";
        // Bytes 60 to 63 hold the offset of the PE signature as a 32-bit little-endian number. The
        // machine field sits 4 bytes after that offset, past "PE" and its two zero bytes.
        const unsigned long offset = Little16(head + 60) | static_cast<unsigned long>(Little16(head + 62)) << 16u;
        unsigned char pe[6] = {};
        if (std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0 && std::fread(pe, 1, sizeof pe, file) == sizeof pe &&
            pe[0] == 'P' && pe[1] == 'E') {
            const unsigned code = Little16(pe + 4);
            const char* name = MachineName(kPeMachines, code);
            machine = name != nullptr ? name : "machine " + std::to_string(code);
        } else {
            machine = "an unknown machine";
        }
    }
    std::fclose(file);
    // Nothing to say when the file is neither ELF nor PE, or when it matches this program's own
    // format and machine.
    if (format.empty() || (format == kOwnFormat && machine == kOwnMachine)) return "";
    return "it is " + std::string(format == "ELF" ? "an" : "a") + " " + format + " module for " + machine +
           ", and this gridhost loads " + (std::string(kOwnFormat) == "ELF" ? "an" : "a") + " " + kOwnFormat +
           " module for " + kOwnMachine;
}

}  // namespace

bool OpenModule(const std::string& path, TLoadedModule& module, std::string& error) {
    // Reset first, so that every early return leaves nothing loaded.
    module = {};
    const std::filesystem::path fsPath = PathFromUtf8(path);
    std::error_code ec;
    // With an error code, a path whose status cannot be read (no permission on its folder) also
    // reports "not found".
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
        const DWORD code = GetLastError();
        const std::string foreign = ForeignModule(path);
        error = "module " + path + " cannot be loaded: " + (foreign.empty() ? WindowsErrorText(code, path) : foreign);
    }
    // The previous error mode is restored whether or not the load succeeded.
    SetErrorMode(oldMode);
    module.Handle = reinterpret_cast<void*>(handle);
#else
    // dlopen searches the library folders for a name without a slash; the
    // host means the file at this path, so such a name is made relative.
    const std::string loadPath = path.find('/') == std::string::npos ? "./" + path : path;
    // Clears any earlier loader message, so the one read after a failed dlopen belongs to this
    // call.
    dlerror();
    // RTLD_NOW resolves every symbol at load, so a missing dependency fails here rather than at
    // the first call; RTLD_LOCAL keeps the module's symbols from later loads.
    module.Handle = dlopen(loadPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module.Handle == nullptr) {
        const char* reason = dlerror();
        const std::string foreign = ForeignModule(path);
        error = "module " + path + " cannot be loaded: " +
                (!foreign.empty() ? foreign : reason != nullptr ? reason : "unknown reason");
    }
#endif
    if (module.Handle == nullptr) return false;

    void* name = Resolve(module.Handle, kPluginNameSymbol);
    void* exec = Resolve(module.Handle, kPluginExecSymbol);
    if (name == nullptr || exec == nullptr) {
        // Names the first missing entry point, and both when neither is exported.
        error = "module " + path + " does not export " + (name == nullptr ? kPluginNameSymbol : kPluginExecSymbol);
        if (name == nullptr && exec == nullptr) error += " nor " + std::string(kPluginExecSymbol);
        // Unloads and empties the struct, so a failure here also leaves nothing loaded.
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
    // Name is called without a check, so the module must have been opened successfully.
    const char16_t* text = module.Name();
    if (text == nullptr) return "";
    std::u16string_view::size_type length = 0;
    while (length < 4096 && text[length] != u'\0') ++length;
    return Utf16ToUtf8(std::u16string_view(text, length));
}
