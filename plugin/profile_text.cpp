#include "profile_text.h"

#include <algorithm>
#include <cstdint>

namespace {

// Unicode of the Windows-1252 bytes 0x80 .. 0x9F. The five bytes the code page
// leaves undefined map to the control character of the same number, as the
// Windows conversion does.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The file as a sequence of UTF-16 units, decoded on the fly so that a file of
// any size is read without a converted copy.
struct TUnits {
    const unsigned char* Data;
    std::size_t Count;
    bool Wide;  // UTF-16LE after its FF FE mark

    char16_t operator[](std::size_t i) const {
        if (Wide) return static_cast<char16_t>(Data[2 * i] | (Data[2 * i + 1] << 8));
        const unsigned char c = Data[i];
        return c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : static_cast<char16_t>(c);
    }
};

TUnits UnitsOf(const unsigned char* data, std::size_t size) {
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) return {data + 2, (size - 2) / 2, true};
    return {data, size, false};
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f'; }
bool IsSpaceOrTab(char16_t c) { return c == u' ' || c == u'\t'; }
char16_t FoldCase(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// A half-open run [Begin, End) of units.
struct TRun {
    std::size_t Begin;
    std::size_t End;
};

template <typename Pred>
TRun Trim(const TUnits& u, TRun run, Pred blank) {
    while (run.Begin < run.End && blank(u[run.Begin])) ++run.Begin;
    while (run.End > run.Begin && blank(u[run.End - 1])) --run.End;
    return run;
}

bool SameName(const TUnits& u, TRun run, std::u16string_view name) {
    if (run.End - run.Begin != name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (FoldCase(u[run.Begin + i]) != FoldCase(name[i])) return false;
    }
    return true;
}

std::size_t Find(const TUnits& u, TRun run, char16_t c) {
    for (std::size_t i = run.Begin; i < run.End; ++i) {
        if (u[i] == c) return i;
    }
    return run.End;
}

// The next line at or after `from`, up to but excluding its CR or LF, and cut
// at its first NUL. `next` receives where the following line starts.
TRun NextLine(const TUnits& u, std::size_t from, std::size_t limit, std::size_t& next) {
    std::size_t end = from;
    std::size_t nul = limit;
    while (end < limit) {
        const char16_t c = u[end];
        if (c == u'\r' || c == u'\n') break;
        if (c == 0 && nul == limit) nul = end;
        ++end;
    }
    next = end < limit ? end + 1 : limit;
    return {from, std::min(end, nul)};
}

// The header's name if the line is a section header.
bool HeaderName(const TUnits& u, TRun line, TRun& name) {
    const TRun body = Trim(u, line, IsBlank);
    if (body.Begin == body.End || u[body.Begin] != u'[') return false;
    const TRun inside = {body.Begin + 1, line.End};
    name = Trim(u, {inside.Begin, Find(u, inside, u']')}, IsSpaceOrTab);
    return true;
}

}  // namespace

void ProfileSectionEntries(const unsigned char* data, std::size_t size, std::u16string_view section,
                           std::vector<TProfileEntry>& entries) {
    entries.clear();
    const TUnits u = UnitsOf(data, size);
    bool inSection = false;
    std::size_t pos = 0;
    while (pos < u.Count) {
        std::size_t next = 0;
        const TRun line = NextLine(u, pos, u.Count, next);
        pos = next;
        TRun name{};
        if (HeaderName(u, line, name)) {
            // Only the first section of the name counts: the next header ends it.
            if (inSection) return;
            inSection = SameName(u, name, section);
            continue;
        }
        if (!inSection) continue;

        const std::size_t eq = Find(u, line, u'=');
        const TRun key = Trim(u, {line.Begin, eq}, IsBlank);
        if (key.Begin == key.End || u[key.Begin] == u';') continue;
        if (eq == line.End) {
            entries.push_back({key.Begin, key.End, eq, eq});
            continue;
        }
        TRun value = Trim(u, {eq + 1, line.End}, IsBlank);
        if (value.End - value.Begin >= 2) {
            const char16_t first = u[value.Begin];
            if ((first == u'"' || first == u'\'') && u[value.End - 1] == first) {
                ++value.Begin;
                --value.End;
            }
        }
        entries.push_back({key.Begin, key.End, value.Begin, value.End});
    }
}

std::size_t ProfileEntryValue(const unsigned char* data, std::size_t size, const std::vector<TProfileEntry>& entries,
                              std::u16string_view key, char16_t (&out)[kProfileBufferChars]) {
    out[0] = 0;
    const TUnits u = UnitsOf(data, size);
    for (const TProfileEntry& entry : entries) {
        if (!SameName(u, {entry.KeyBegin, entry.KeyEnd}, key)) continue;
        const std::size_t length = std::min(entry.ValueEnd - entry.ValueBegin, kProfileBufferChars - 1);
        for (std::size_t i = 0; i < length; ++i) out[i] = u[entry.ValueBegin + i];
        out[length] = 0;
        return length;
    }
    return 0;
}

std::size_t ProfileGetString(const unsigned char* data, std::size_t size, std::u16string_view section,
                             std::u16string_view key, char16_t (&out)[kProfileBufferChars]) {
    std::vector<TProfileEntry> entries;
    ProfileSectionEntries(data, size, section, entries);
    return ProfileEntryValue(data, size, entries, key, out);
}
