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
    std::size_t Bytes;
    std::size_t Count;
    bool Wide;  // UTF-16LE after its FF FE mark

    char16_t operator[](std::size_t i) const {
        if (Wide) {
            // A last odd byte is one more character, its high byte zero.
            const unsigned high = 2 * i + 1 < Bytes ? Data[2 * i + 1] : 0u;
            return static_cast<char16_t>(Data[2 * i] | (high << 8));
        }
        const unsigned char c = Data[i];
        return c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : static_cast<char16_t>(c);
    }
};

TUnits UnitsOf(const unsigned char* data, std::size_t size) {
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) return {data + 2, size - 2, (size - 1) / 2, true};
    return {data, size, size, false};
}

// Tab, line feed, vertical tab, form feed, carriage return, Ctrl-Z and space;
// no-break and other Unicode spaces are text.
bool IsBlank(char16_t c) { return (c >= u'\t' && c <= u'\r') || c == 0x1A || c == u' '; }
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

// The next line at or after `from`, up to but excluding its CR or LF. `next`
// receives where the following line starts.
TRun NextLine(const TUnits& u, std::size_t from, std::size_t limit, std::size_t& next) {
    std::size_t end = from;
    while (end < limit) {
        const char16_t c = u[end];
        if (c == u'\r' || c == u'\n') break;
        ++end;
    }
    next = end < limit ? end + 1 : limit;
    return {from, end};
}

// A name or a value is trimmed as part of its whole line, NULs and all, and
// then ends at its first NUL: the text after a NUL still counts when the
// line is split at '=' and trimmed, but never reaches a name or a value.
TRun TrimThenCut(const TUnits& u, TRun run) {
    run = Trim(u, run, IsBlank);
    run.End = Find(u, run, 0);
    return run;
}

// The header's name if the line is a section header.
bool HeaderName(const TUnits& u, TRun line, TRun& name) {
    const TRun body = Trim(u, line, IsBlank);
    if (body.Begin == body.End || u[body.Begin] != u'[') return false;
    const TRun inside = {body.Begin + 1, line.End};
    name = TrimThenCut(u, {inside.Begin, Find(u, inside, u']')});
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

        // Blank lines are no entries; a line of its own NUL is one, with an
        // empty key.
        if (Trim(u, line, IsBlank).Begin == line.End) continue;
        const std::size_t eq = Find(u, line, u'=');
        const TRun keyText = Trim(u, {line.Begin, eq}, IsBlank);
        if (keyText.Begin < keyText.End && u[keyText.Begin] == u';') continue;  // a comment
        const TRun key = TrimThenCut(u, {line.Begin, eq});
        const TRun value = eq == line.End ? TRun{eq, eq} : TrimThenCut(u, {eq + 1, line.End});
        entries.push_back({key.Begin, key.End, value.Begin, value.End});
    }
}

std::size_t ProfileEntryValue(const unsigned char* data, std::size_t size, const std::vector<TProfileEntry>& entries,
                              std::u16string_view key, char16_t (&out)[kProfileBufferChars]) {
    out[0] = 0;
    const TUnits u = UnitsOf(data, size);
    for (const TProfileEntry& entry : entries) {
        if (!SameName(u, {entry.KeyBegin, entry.KeyEnd}, key)) continue;
        // A value of two or more characters between a pair of the same quote
        // loses the pair. The opening quote is dropped first and the rest,
        // closing quote included, is cut to the buffer; the closing quote's
        // place is then given up whenever the whole rest fitted into the
        // buffer with its NUL. So a quoted text of 2047 characters, whose
        // closing quote just misses the buffer, comes out as 2046.
        std::size_t begin = entry.ValueBegin;
        const std::size_t end = entry.ValueEnd;
        bool quoted = false;
        if (end - begin >= 2) {
            const char16_t first = u[begin];
            quoted = (first == u'"' || first == u'\'') && u[end - 1] == first;
        }
        if (quoted) ++begin;
        std::size_t length = std::min(end - begin, kProfileBufferChars - 1);
        if (quoted && end - begin <= kProfileBufferChars) --length;
        for (std::size_t i = 0; i < length; ++i) out[i] = u[begin + i];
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
