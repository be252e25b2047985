// Look-ups on platforms without the Windows profile API: the file is read once
// and searched by the reader of profile_text.h, which follows that API's rules.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ini_file.h"
#include "utf.h"

namespace {

// The whole file, or nothing when it is missing, not a regular file, or
// cannot be read to its end.
std::string ReadWholeFile(const std::string& path) {
    std::string bytes;
    if (path.empty()) return bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        bytes.resize(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        bytes.resize(done);
    }
    ::close(fd);
    return bytes;
}

}  // namespace

std::size_t IniReadString(TIniFile& ini, std::u16string_view section, std::u16string_view key,
                          char16_t (&out)[kProfileBufferChars]) {
    if (!ini.Loaded) {
        // A path that is not valid UTF-16 (a lone surrogate) names no file.
        std::string path;
        if (Utf16ToUtf8(ini.Path, path)) ini.Bytes = ReadWholeFile(path);
        ini.Loaded = true;
    }
    const auto* data = reinterpret_cast<const unsigned char*>(ini.Bytes.data());
    if (!ini.Indexed || ini.SectionName != section) {
        ProfileSectionEntries(data, ini.Bytes.size(), section, ini.Entries);
        ini.SectionName.assign(section);
        ini.Indexed = true;
    }
    return ProfileEntryValue(data, ini.Bytes.size(), ini.Entries, key, out);
}
