// The DLL's version resource, read back the way Windows' file properties and a
// host read it: GetFileVersionInfoW for the whole block, VerQueryValueW for
// its fixed part and for the strings of the language its translation table
// names.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "boxes_version.h"

namespace {

// The paths CMake hands over are ASCII.
std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::vector<std::uint8_t> VersionBlock(const std::string& path) {
    const std::wstring name = Widen(path);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(name.c_str(), &ignored);
    if (size == 0) return {};
    std::vector<std::uint8_t> block(size);
    if (!GetFileVersionInfoW(name.c_str(), 0, size, block.data())) return {};
    return block;
}

const VS_FIXEDFILEINFO* FixedPart(const std::vector<std::uint8_t>& block) {
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO)) return nullptr;
    return static_cast<const VS_FIXEDFILEINFO*>(value);
}

// The string `name` in the language and code page the translation table lists
// first, as a reader that knows nothing of the DLL finds it. Every character
// must be ASCII; anything else, or no such string, gives "(none)".
std::string StringValue(const std::vector<std::uint8_t>& block, const std::wstring& name) {
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length) || length < 4) return "(none)";
    const auto* translation = static_cast<const WORD*>(value);
    wchar_t sub[64];
    std::swprintf(sub, 64, L"\\StringFileInfo\\%04x%04x\\", translation[0], translation[1]);
    if (!VerQueryValueW(block.data(), (sub + name).c_str(), &value, &length) || value == nullptr) return "(none)";
    std::string text;
    for (const wchar_t* c = static_cast<const wchar_t*>(value); *c != L'\0'; ++c) {
        if (*c >= 0x80) return "(none)";
        text += static_cast<char>(*c);
    }
    return text;
}

std::string VersionString(DWORD ms, DWORD ls) {
    return std::to_string(HIWORD(ms)) + "." + std::to_string(LOWORD(ms)) + "." + std::to_string(HIWORD(ls)) + "." +
           std::to_string(LOWORD(ls));
}

TEST(VersionResource, FixedPartCarriesTheProjectVersion) {
    const std::vector<std::uint8_t> block = VersionBlock(BOXES_MODULE_PATH);
    ASSERT_FALSE(block.empty()) << BOXES_MODULE_PATH << " has no version resource";
    const VS_FIXEDFILEINFO* fixed = FixedPart(block);
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->dwSignature, static_cast<DWORD>(VS_FFI_SIGNATURE));
    // The four numbers of the project's version, as CMake split it.
    const DWORD ms = static_cast<DWORD>(BOXES_VERSION_MAJOR) << 16 | BOXES_VERSION_MINOR;
    const DWORD ls = static_cast<DWORD>(BOXES_VERSION_PATCH) << 16 | BOXES_VERSION_TWEAK;
    EXPECT_EQ(fixed->dwFileVersionMS, ms);
    EXPECT_EQ(fixed->dwFileVersionLS, ls);
    EXPECT_EQ(fixed->dwProductVersionMS, ms);
    EXPECT_EQ(fixed->dwProductVersionLS, ls);
    EXPECT_EQ(VersionString(fixed->dwFileVersionMS, fixed->dwFileVersionLS), BOXES_FILE_VERSION);
    // A released DLL: no debug, pre-release, patched or private build flag.
    EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
}

TEST(VersionResource, StringsNameTheModuleAndItsVersion) {
    const std::vector<std::uint8_t> block = VersionBlock(BOXES_MODULE_PATH);
    ASSERT_FALSE(block.empty()) << BOXES_MODULE_PATH << " has no version resource";
    // The strings agree with the fixed part, which Windows shows as well.
    EXPECT_EQ(StringValue(block, L"FileVersion"), BOXES_FILE_VERSION);
    EXPECT_EQ(StringValue(block, L"ProductVersion"), BOXES_FILE_VERSION);
    EXPECT_EQ(StringValue(block, L"ProductName"), "Boxes");
    EXPECT_EQ(StringValue(block, L"InternalName"), "boxes");
    // The name the file is built and shipped under.
    EXPECT_EQ(StringValue(block, L"OriginalFilename"), MODULE_FILE_NAME);
    EXPECT_EQ(StringValue(block, L"LegalCopyright"), BOXES_COPYRIGHT);
    const std::string description = StringValue(block, L"FileDescription");
    EXPECT_NE(description, "(none)");
    EXPECT_NE(description.find("plug-in module"), std::string::npos) << description;
}

// The copyright the DLL shows is the licence's.
TEST(VersionResource, CopyrightIsTheLicences) {
    std::ifstream license(LICENSE_PATH);
    ASSERT_TRUE(license) << LICENSE_PATH;
    std::string line;
    bool found = false;
    while (std::getline(license, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        found = found || line == BOXES_COPYRIGHT;
    }
    EXPECT_TRUE(found) << LICENSE_PATH << " has no line \"" << BOXES_COPYRIGHT << "\"";
}

}  // namespace
