#include "files.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cwctype>
#include <system_error>

#include "utf.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

std::filesystem::path PathFromUtf8(const std::string& path) {
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::string PathToUtf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::filesystem::path AbsolutePath(const std::filesystem::path& path) {
    if (path.empty()) return path;
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(path, ec);
    return ec ? path : full;
}

std::string AbsolutePath(const std::string& path) { return PathToUtf8(AbsolutePath(PathFromUtf8(path))); }

std::FILE* OpenFile(const std::string& path, const char* mode) {
#if defined(_WIN32)
    const std::wstring wideMode(mode, mode + std::strlen(mode));
    return _wfopen(PathFromUtf8(path).c_str(), wideMode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

std::string ErrnoText(int code) { return code != 0 ? std::strerror(code) : "unknown error"; }

std::FILE* OpenForWrite(const std::string& path, std::string& error) {
    errno = 0;
    std::FILE* file = OpenFile(path, "wb");
    if (file == nullptr) error = errno != 0 ? ErrnoText(errno) : "cannot open the file";
    return file;
}

#if defined(_WIN32)

std::string WindowsErrorText(unsigned long code, const std::string& insert) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string raw;
    if (length != 0 && buffer != nullptr) {
        raw = Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), length));
    }
    if (buffer != nullptr) LocalFree(buffer);
    // Inserts are %1 to %99, maybe with a printf format between '!'s; %% and the
    // other escapes stay as the characters they stand for.
    std::string text;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char ch = raw[i];
        if (ch == '\r' || ch == '\n' || ch == '\t') {
            text += ' ';
            continue;
        }
        if (ch != '%' || i + 1 >= raw.size()) {
            text += ch;
            continue;
        }
        const char next = raw[i + 1];
        if (next >= '1' && next <= '9') {
            std::size_t end = i + 2;
            while (end < raw.size() && raw[end] >= '0' && raw[end] <= '9') ++end;
            const bool first = end == i + 2 && next == '1';
            if (end < raw.size() && raw[end] == '!') {
                const std::size_t close = raw.find('!', end + 1);
                end = close == std::string::npos ? raw.size() : close + 1;
            }
            if (first && !insert.empty()) text += insert;
            i = end - 1;
        } else {
            // %%, %n, %0, %. and the like: the character itself, or nothing.
            if (next == '%' || next == '.' || next == '!') text += next;
            ++i;
        }
    }
    // One line: no doubled spaces where an insert was left out, no space
    // before a punctuation mark, and no full stop or space at the end.
    std::string line;
    for (const char ch : text) {
        if (ch == ' ' && (line.empty() || line.back() == ' ')) continue;
        if ((ch == '.' || ch == ',' || ch == ':') && !line.empty() && line.back() == ' ') line.pop_back();
        line += ch;
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == '.')) line.pop_back();
    return line.empty() ? "error " + std::to_string(code) : line;
}

#endif

namespace {

// The identity of an existing file: device and inode, or on Windows the
// volume serial and the file index. False when the file cannot be looked at.
struct TFileIdentity {
    uint64_t Volume = 0;
    uint64_t Index = 0;
};

bool IdentityOf(const std::filesystem::path& path, TFileIdentity& id) {
#if defined(_WIN32)
    // Neither reading nor writing: only the file's information is asked for.
    // Backup semantics let a folder be opened too.
    HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    id.Volume = info.dwVolumeSerialNumber;
    id.Index = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return known;
#else
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    id.Volume = static_cast<uint64_t>(st.st_dev);
    id.Index = static_cast<uint64_t>(st.st_ino);
    return true;
#endif
}

bool SameIdentity(const TFileIdentity& a, const TFileIdentity& b) { return a.Volume == b.Volume && a.Index == b.Index; }

// Whether two names in one folder name one file: Windows' names ignore case.
bool SameName(const std::filesystem::path& a, const std::filesystem::path& b) {
#if defined(_WIN32)
    std::wstring wa = a.wstring();
    std::wstring wb = b.wstring();
    for (std::wstring* w : {&wa, &wb}) {
        for (wchar_t& ch : *w) ch = static_cast<wchar_t>(towlower(ch));
    }
    return wa == wb;
#else
    return a == b;
#endif
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
    const std::filesystem::path pa = WriteTarget(PathFromUtf8(a));
    const std::filesystem::path pb = WriteTarget(PathFromUtf8(b));
    TFileIdentity ia;
    TFileIdentity ib;
    const bool aExists = IdentityOf(pa, ia);
    const bool bExists = IdentityOf(pb, ib);
    if (aExists || bExists) return aExists && bExists && SameIdentity(ia, ib);
    // Neither exists yet: the same name in the same folder, however the
    // folder is reached (a link to it, "..", another spelling).
    const auto folderOf = [](const std::filesystem::path& p) {
        return p.parent_path().empty() ? std::filesystem::path(".") : p.parent_path();
    };
    TFileIdentity fa;
    TFileIdentity fb;
    if (IdentityOf(folderOf(pa), fa) && IdentityOf(folderOf(pb), fb)) {
        return SameIdentity(fa, fb) && SameName(pa.filename(), pb.filename());
    }
    const std::filesystem::path na = AbsolutePath(pa).lexically_normal();
    const std::filesystem::path nb = AbsolutePath(pb).lexically_normal();
#if defined(_WIN32)
    std::wstring wa = na.wstring();
    std::wstring wb = nb.wstring();
    for (std::wstring* w : {&wa, &wb}) {
        for (wchar_t& ch : *w) ch = ch == L'/' ? L'\\' : static_cast<wchar_t>(towlower(ch));
    }
    return wa == wb;
#else
    return na == nb;
#endif
}

bool ReadToEnd(std::FILE* file, std::string& bytes) {
    bytes.clear();
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
    return std::ferror(file) == 0;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
    std::FILE* file = OpenFile(path, "rb");
    if (file == nullptr) return false;
    const bool ok = ReadToEnd(file, bytes);
    std::fclose(file);
    return ok;
}
