#include "profile_text.h"

#include <cstring>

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

// Tab, line feed, vertical tab, form feed, carriage return, Ctrl-Z and space;
// no-break and other Unicode spaces are text.
bool IsBlank(char16_t c) { return (c >= u'\t' && c <= u'\r') || c == 0x1A || c == u' '; }
char16_t FoldCase(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

bool Refill(TProfileScan& scan) {
    if (scan.Ended) return false;
    scan.Pos = 0;
    scan.End = scan.Source.Read(scan.Source.Context, scan.Bytes, sizeof scan.Bytes);
    if (scan.End > sizeof scan.Bytes) scan.End = 0;  // a broken source ends the bytes
    scan.Ended = scan.End == 0;
    return !scan.Ended;
}

inline bool NextByte(TProfileScan& scan, unsigned& byte) {
    if (scan.Pos == scan.End && !Refill(scan)) return false;
    byte = scan.Bytes[scan.Pos++];
    return true;
}

inline bool NextUnit(TProfileScan& scan, char16_t& unit) {
    unsigned low = 0;
    if (!NextByte(scan, low)) return false;
    if (scan.Encoding == TProfileEncoding::Utf16Le) {
        // A last odd byte is one more character, its high byte zero.
        unsigned high = 0;
        if (!NextByte(scan, high)) high = 0;
        unit = static_cast<char16_t>(low | (high << 8));
    } else {
        unit = low >= 0x80 && low < 0xA0 ? kCp1252High[low - 0x80] : static_cast<char16_t>(low);
    }
    return true;
}

// A name or a value as it streams past: trimmed of whitespace at both ends,
// then ended at its first NUL. Only the first N units are kept; the length,
// and the last unit before the end, are followed to the true end, which the
// quote rule needs.
template <std::size_t N>
struct TField {
    TProfileText<N>& Text;
    std::size_t Count;  // units since the first that is not whitespace
    std::size_t End;    // Count up to the last that is not whitespace, or to a NUL
    char16_t Last;      // the unit at End - 1
    char16_t Previous;  // the unit at Count - 1
    bool Cut;           // a NUL was seen: nothing after it belongs to the text
};

template <std::size_t N>
TField<N> FieldOf(TProfileText<N>& text) {
    return {text, 0, 0, 0, 0, false};
}

template <std::size_t N>
inline void Append(TField<N>& f, char16_t c) {
    if (f.Cut) return;
    const bool blank = IsBlank(c);
    if (f.Count == 0 && blank) return;
    if (c == 0) {
        // Trimming sees past the NUL, so whitespace just before it stays.
        f.Cut = true;
        f.End = f.Count;
        f.Last = f.Previous;
        return;
    }
    if (f.Count < N) f.Text.Units[f.Count] = c;
    ++f.Count;
    f.Previous = c;
    if (!blank) {
        f.End = f.Count;
        f.Last = c;
    }
}

template <std::size_t N>
void Finish(TField<N>& f) {
    f.Text.Length = f.End;
    f.Text.Kept = f.End < N ? f.End : N;
}

// A value of two or more characters between a pair of the same quote loses
// the pair. The opening quote is dropped first and the rest, closing quote
// included, is cut to the buffer; the closing quote's place is then given up
// whenever the whole rest fitted into the buffer with its NUL. So a quoted
// text of 2047 characters, whose closing quote just misses the buffer, comes
// out as 2046.
void FinishValue(TField<kProfileBufferChars>& f) {
    Finish(f);
    TProfileText<kProfileBufferChars>& v = f.Text;
    const std::size_t length = v.Length;
    const char16_t first = length > 0 ? v.Units[0] : 0;
    const bool quoted = length >= 2 && (first == u'"' || first == u'\'') && f.Last == first;
    std::size_t begin = 0;
    std::size_t kept = length < kProfileBufferChars - 1 ? length : kProfileBufferChars - 1;
    if (quoted) {
        begin = 1;
        const std::size_t rest = length - 1;
        kept = rest < kProfileBufferChars - 1 ? rest : kProfileBufferChars - 1;
        if (rest <= kProfileBufferChars) --kept;
    }
    if (begin != 0) std::memmove(v.Units, v.Units + begin, kept * sizeof(char16_t));
    v.Kept = kept;
}

enum class TState : uint8_t { Lead, HeaderName, AfterHeader, Key, Value, Rest };

std::size_t ReadMemory(void* context, unsigned char* buffer, std::size_t capacity) {
    TMemorySource& m = *static_cast<TMemorySource*>(context);
    const std::size_t n = m.Size < capacity ? m.Size : capacity;
    if (n != 0) std::memcpy(buffer, m.Data, n);
    m.Data += n;
    m.Size -= n;
    return n;
}

}  // namespace

TByteSource MemoryByteSource(TMemorySource& memory) { return {&memory, ReadMemory}; }

void ProfileScanStart(TProfileScan& scan, TByteSource source) {
    scan.Source = source;
    scan.Pos = 0;
    scan.End = 0;
    scan.Ended = false;
    scan.LineNumber = 0;
    scan.AtEnd = false;
    scan.AfterCr = false;
    // The mark needs the first two bytes, however the source hands them out.
    while (!scan.Ended && scan.End < 2) {
        const std::size_t got = scan.Source.Read(scan.Source.Context, scan.Bytes + scan.End, sizeof scan.Bytes - scan.End);
        if (got == 0 || got > sizeof scan.Bytes - scan.End) {
            scan.Ended = true;
        } else {
            scan.End += got;
        }
    }
    scan.Encoding = TProfileEncoding::Windows1252;
    if (scan.End >= 2 && scan.Bytes[0] == 0xFF && scan.Bytes[1] == 0xFE) {
        scan.Encoding = TProfileEncoding::Utf16Le;
        scan.Pos = 2;
    }
}

bool ProfileNextLine(TProfileScan& scan, TProfileLine& line) {
    if (scan.AtEnd) return false;
    line.Number = ++scan.LineNumber;
    line.Kind = TProfileLineKind::Blank;
    line.HasEquals = false;
    line.Closed = false;
    line.TextAfter = false;
    line.Raw.Kept = 0;
    TField<kProfileNameChars> name = FieldOf(line.Name);
    TField<kProfileBufferChars> value = FieldOf(line.Value);
    std::size_t raw = 0;
    TState state = TState::Lead;
    for (;;) {
        char16_t c = 0;
        if (!NextUnit(scan, c)) {
            scan.AtEnd = true;
            break;
        }
        if (c == u'\n' && scan.AfterCr && raw == 0) {
            // The LF of a CR LF: one line break, as a person counts lines.
            scan.AfterCr = false;
            continue;
        }
        scan.AfterCr = false;
        if (c == u'\r' || c == u'\n') {
            scan.AfterCr = c == u'\r';
            break;
        }
        if (raw < kProfileRawChars) line.Raw.Units[raw] = c;
        ++raw;
        switch (state) {
            case TState::Lead:
                if (IsBlank(c)) break;
                if (c == u'[') {
                    line.Kind = TProfileLineKind::Header;
                    state = TState::HeaderName;
                } else if (c == u';') {
                    line.Kind = TProfileLineKind::Comment;
                    state = TState::Rest;
                } else if (c == u'=') {
                    line.Kind = TProfileLineKind::Entry;
                    line.HasEquals = true;
                    state = TState::Value;
                } else {
                    line.Kind = TProfileLineKind::Entry;
                    Append(name, c);
                    state = TState::Key;
                }
                break;
            case TState::HeaderName:
                if (c == u']') {
                    line.Closed = true;
                    state = TState::AfterHeader;
                } else {
                    Append(name, c);
                }
                break;
            case TState::AfterHeader:
                if (!IsBlank(c)) {
                    line.TextAfter = true;
                    state = TState::Rest;
                }
                break;
            case TState::Key:
                if (c == u'=') {
                    line.HasEquals = true;
                    state = TState::Value;
                } else {
                    Append(name, c);
                }
                break;
            case TState::Value:
                Append(value, c);
                break;
            case TState::Rest:
                break;
        }
    }
    line.Raw.Length = raw;
    line.Raw.Kept = raw < kProfileRawChars ? raw : kProfileRawChars;
    Finish(name);
    line.NameCut = name.Cut;
    FinishValue(value);
    return true;
}

bool ProfileSameName(const TProfileText<kProfileNameChars>& text, std::u16string_view name) {
    if (text.Length != name.size() || text.Kept != name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (FoldCase(text.Units[i]) != FoldCase(name[i])) return false;
    }
    return true;
}

TProfileLookupResult ProfileLookup(TByteSource source, std::u16string_view section, const std::u16string_view* keys,
                                   TProfileValue* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        values[i].Text[0] = 0;
        values[i].Length = 0;
        values[i].Line = 0;
    }
    TProfileScan scan;
    ProfileScanStart(scan, source);
    TProfileLine line;
    TProfileLookupResult result{false};
    bool inSection = false;
    std::size_t found = 0;
    while (found < count && ProfileNextLine(scan, line)) {
        if (line.Kind == TProfileLineKind::Header) {
            // Only the first section of the name counts: the next header ends it.
            if (inSection) break;
            inSection = ProfileSameName(line.Name, section);
            if (inSection) result.SectionFound = true;
            continue;
        }
        if (!inSection || line.Kind != TProfileLineKind::Entry) continue;
        for (std::size_t i = 0; i < count; ++i) {
            if (values[i].Line != 0 || !ProfileSameName(line.Name, keys[i])) continue;
            std::memcpy(values[i].Text, line.Value.Units, line.Value.Kept * sizeof(char16_t));
            values[i].Text[line.Value.Kept] = 0;
            values[i].Length = line.Value.Kept;
            values[i].Line = line.Number;
            ++found;
        }
    }
    return result;
}
