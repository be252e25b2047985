/*
 * Reports gridhost's own name and version. On Windows it also reads the fixed version from a
 * module file's version resource; elsewhere the module's version is always "".
 */
#include "version.h"

#include "boxes_version.h"

#if defined(_WIN32)
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "files.h"
#endif

// BOXES_VERSION must be a string literal, since it is joined to "gridhost " at compile time.
std::string GridhostName() { return "gridhost " BOXES_VERSION; }

std::string VersionText() { return GridhostName() + "\n"; }

std::string ModuleFileVersion(const std::string& path) {
#if defined(_WIN32)
    // The same absolute path the module was loaded from, so that the version
    // is that of the very file the host ran.
    const std::filesystem::path full = AbsolutePath(PathFromUtf8(path));
    const wchar_t* name = full.c_str();
    DWORD ignored = 0;
    // A size of 0 means no version resource could be read, and gives "".
    const DWORD size = GetFileVersionInfoSizeW(name, &ignored);
    if (size == 0) return "";
    std::vector<std::uint8_t> block(size);
    if (!GetFileVersionInfoW(name, 0, size, block.data())) return "";
    void* value = nullptr;
    UINT length = 0;
    // The root query "\\" returns the fixed block; a missing or short block, or a wrong signature
    // below, gives "".
    if (!VerQueryValueW(block.data(), L"\\", &value, &length) || value == nullptr ||
        length < sizeof(VS_FIXEDFILEINFO)) {
        return "";
    }
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    if (fixed->dwSignature != VS_FFI_SIGNATURE) return "";
    return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionMS)) +
           "." + std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionLS));
#else
    (void)path;
    return "";
#endif
}
