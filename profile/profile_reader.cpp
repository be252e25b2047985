#include "profile_reader.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// A name's length and three of its characters, case-folded: enough to tell
// apart any two keys of the settings (the four counts differ in the middle)
// without walking the names.
uint32_t NameHash(const char16_t* units, std::size_t count) {
    if (count == 0) return 0;
    return static_cast<uint32_t>(count) * 0x9E3779B1u ^ static_cast<uint32_t>(ProfileFoldCase(units[0])) << 20 ^
           static_cast<uint32_t>(ProfileFoldCase(units[count / 2])) << 10 ^ ProfileFoldCase(units[count - 1]);
}

// First CR or LF in [p, end), or end.
const unsigned char* FindLineEnd(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; end - p >= 16; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)));
        if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    }
#endif
    for (; p < end; ++p) {
        if (*p == '\r' || *p == '\n') return p;
    }
    return end;
}

// Moves past the rest of the line and its line end, for a line nothing is
// read from. Windows-1252 text is searched for the line end a block at a
// time; a UTF-16 file goes character by character.
void SkipToLineEnd(TProfileScan& scan) {
    for (;;) {
        char16_t c = 0;
        if (scan.Encoding == TProfileEncoding::Windows1252) {
            const unsigned char* at = FindLineEnd(scan.Bytes + scan.Pos, scan.Bytes + scan.End);
            scan.Pos = static_cast<std::size_t>(at - scan.Bytes);
            if (scan.Pos == scan.End) {
                if (!Refill(scan)) break;
                continue;
            }
            c = *at;
            ++scan.Pos;
        } else if (!NextUnit(scan, c)) {
            break;
        } else if (c != u'\r' && c != u'\n') {
            continue;
        }
        scan.AfterCr = c == u'\r';
        return;
    }
    scan.AtEnd = true;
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

void ProfileScanStart(TProfileScan& scan, TByteSource source, bool keepRaw) {
    scan.Source = source;
    scan.KeepRaw = keepRaw;
    scan.HeadersOnly = false;
    scan.Pos = 0;
    scan.End = 0;
    scan.Ended = false;
    scan.LineNumber = 0;
    scan.AtEnd = false;
    scan.AfterCr = false;
    // The mark needs the first three bytes, however the source hands them out.
    while (!scan.Ended && scan.End < 3) {
        const std::size_t got = scan.Source.Read(scan.Source.Context, scan.Bytes + scan.End, sizeof scan.Bytes - scan.End);
        if (got == 0 || got > sizeof scan.Bytes - scan.End) {
            scan.Ended = true;
        } else {
            scan.End += got;
        }
    }
    scan.Encoding = TProfileEncoding::Windows1252;
    scan.Mark = TProfileMark::None;
    const unsigned char* b = scan.Bytes;
    if (scan.End >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        scan.Encoding = TProfileEncoding::Utf16Le;
        scan.Mark = TProfileMark::Utf16Le;
        scan.Pos = 2;
    } else if (scan.End >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        scan.Mark = TProfileMark::Utf16Be;
    } else if (scan.End >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        scan.Mark = TProfileMark::Utf8;
    }
}

namespace {

// For a pass that wants headers only, in Windows-1252 text: moves past every
// line that is not a header, counting them, and stops at the '[' of the next
// header line. False when the file ends first.
bool SkipToHeader(TProfileScan& scan) {
    for (;;) {
        if (scan.Pos == scan.End && !Refill(scan)) return false;
        const unsigned char c = scan.Bytes[scan.Pos];
        if (c == '\n' && scan.AfterCr) {  // the LF of a CR LF
            scan.AfterCr = false;
            ++scan.Pos;
            continue;
        }
        scan.AfterCr = false;
        if (c == '[') return true;
        ++scan.Pos;
        if (c == '\r' || c == '\n') {  // an empty line
            ++scan.LineNumber;
            scan.AfterCr = c == '\r';
        } else if (!IsBlank(c)) {
            ++scan.LineNumber;
            SkipToLineEnd(scan);
            if (scan.AtEnd) return false;
        } else {
            // Leading whitespace: the line may still be a header.
            while ((scan.Pos < scan.End || Refill(scan)) && IsBlank(scan.Bytes[scan.Pos]) &&
                   scan.Bytes[scan.Pos] != '\r' && scan.Bytes[scan.Pos] != '\n') {
                ++scan.Pos;
            }
            if (scan.Pos == scan.End) return false;
            const unsigned char next = scan.Bytes[scan.Pos];
            if (next == '[') return true;
            ++scan.Pos;
            ++scan.LineNumber;
            if (next == '\r' || next == '\n') {
                scan.AfterCr = next == '\r';
            } else {
                SkipToLineEnd(scan);
                if (scan.AtEnd) return false;
            }
        }
    }
}

}  // namespace

bool ProfileNextLine(TProfileScan& scan, TProfileLine& line) {
    if (scan.AtEnd) return false;
    if (scan.HeadersOnly && scan.Encoding == TProfileEncoding::Windows1252 && !SkipToHeader(scan)) {
        scan.AtEnd = true;
        return false;
    }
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
    const bool keepRaw = scan.KeepRaw;
    // The LF of a CR LF ends no line of its own, as a person counts lines.
    bool skipLf = scan.AfterCr;
    scan.AfterCr = false;
    // Windows-1252 bytes are taken straight from the buffer through local
    // cursors; the scan's own are brought up to date around every refill.
    const bool narrow = scan.Encoding == TProfileEncoding::Windows1252;
    const unsigned char* at = scan.Bytes + scan.Pos;
    const unsigned char* end = scan.Bytes + scan.End;
    for (;;) {
        char16_t c = 0;
        if (narrow && at < end) {
            const unsigned low = *at++;
            c = low >= 0x80 && low < 0xA0 ? kCp1252High[low - 0x80] : static_cast<char16_t>(low);
        } else {
            scan.Pos = static_cast<std::size_t>(at - scan.Bytes);
            const bool more = NextUnit(scan, c);
            at = scan.Bytes + scan.Pos;
            end = scan.Bytes + scan.End;
            if (!more) {
                scan.AtEnd = true;
                break;
            }
        }
        if (skipLf) {
            skipLf = false;
            if (c == u'\n') continue;
        }
        if (c == u'\r' || c == u'\n') {
            scan.AfterCr = c == u'\r';
            break;
        }
        if (keepRaw && raw < kProfileRawChars) line.Raw.Units[raw] = c;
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
                } else if (scan.HeadersOnly) {
                    line.Kind = TProfileLineKind::Skipped;
                    scan.Pos = static_cast<std::size_t>(at - scan.Bytes);
                    SkipToLineEnd(scan);
                    line.Raw.Length = line.Raw.Kept = 0;
                    line.Name.Kept = line.Name.Length = 0;
                    line.Value.Kept = line.Value.Length = 0;
                    line.NameCut = false;
                    return true;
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
    scan.Pos = static_cast<std::size_t>(at - scan.Bytes);
    line.Raw.Length = scan.KeepRaw ? raw : 0;
    line.Raw.Kept = scan.KeepRaw ? (raw < kProfileRawChars ? raw : kProfileRawChars) : 0;
    Finish(name);
    line.NameCut = name.Cut;
    FinishValue(value);
    return true;
}

namespace {

void TakeValue(const TProfileLine& line, TProfileValue& value) {
    std::memcpy(value.Text, line.Value.Units, line.Value.Kept * sizeof(char16_t));
    value.Text[line.Value.Kept] = 0;
    value.Length = line.Value.Kept;
    value.Line = line.Number;
}

// The pass an observer watches: every line is read and told, and the values
// are those the plain pass takes.
void ObservedLookup(TProfileScan& scan, TProfileLine& line, std::u16string_view section,
                    const std::u16string_view* keys, TProfileValue* values, std::size_t count,
                    const TProfileObserver& observer, TProfileLookupResult& result) {
    TProfilePlace place = TProfilePlace::BeforeAnyHeader;
    while (ProfileNextLine(scan, line)) {
        int key = -1;
        bool used = false;
        if (line.Kind == TProfileLineKind::Header) {
            if (!ProfileSameName(line.Name, section)) {
                place = TProfilePlace::Other;
            } else if (result.SectionFound) {
                place = TProfilePlace::LaterWanted;
            } else {
                place = TProfilePlace::Wanted;
                result.SectionFound = true;
            }
        } else if (line.Kind == TProfileLineKind::Entry) {
            for (std::size_t i = 0; i < count; ++i) {
                if (!ProfileSameName(line.Name, keys[i])) continue;
                if (key < 0) key = static_cast<int>(i);
                if (place == TProfilePlace::Wanted && values[i].Line == 0) {
                    TakeValue(line, values[i]);
                    used = true;
                }
            }
        }
        observer.Line(observer.Context, line, place, key, used);
    }
}

}  // namespace

bool ProfileSameName(const TProfileText<kProfileNameChars>& text, std::u16string_view name) {
    if (text.Length != name.size() || text.Kept != name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char16_t a = text.Units[i];
        if (a != name[i] && ProfileFoldCase(a) != ProfileFoldCase(name[i])) return false;
    }
    return true;
}

TProfileLookupResult ProfileLookup(TByteSource source, std::u16string_view section, const std::u16string_view* keys,
                                   TProfileValue* values, std::size_t count, const TProfileObserver* observer) {
    for (std::size_t i = 0; i < count; ++i) {
        values[i].Text[0] = 0;
        values[i].Length = 0;
        values[i].Line = 0;
    }
    // A name's case-folded hash rules out most keys with one comparison; the
    // keys of a pass are hashed once.
    constexpr std::size_t kMaxKeys = 16;
    uint32_t keyHashes[kMaxKeys] = {};
    for (std::size_t i = 0; i < count && i < kMaxKeys; ++i) keyHashes[i] = NameHash(keys[i].data(), keys[i].size());

    TProfileScan scan;
    ProfileScanStart(scan, source, observer != nullptr);
    TProfileLine line;
    TProfileLookupResult result{false, scan.Encoding, scan.Mark};
    if (observer != nullptr) {
        ObservedLookup(scan, line, section, keys, values, count, *observer, result);
        return result;
    }
    scan.HeadersOnly = true;
    bool inSection = false;
    std::size_t found = 0;
    while (found < count && ProfileNextLine(scan, line)) {
        if (line.Kind == TProfileLineKind::Header) {
            // Only the first section of the name counts: the next header ends it.
            if (inSection) break;
            inSection = ProfileSameName(line.Name, section);
            if (inSection) result.SectionFound = true;
            // Outside the section only the next header matters.
            scan.HeadersOnly = !inSection;
            continue;
        }
        if (!inSection || line.Kind != TProfileLineKind::Entry) continue;
        const uint32_t hash = NameHash(line.Name.Units, line.Name.Kept);
        for (std::size_t i = 0; i < count; ++i) {
            if (values[i].Line != 0) continue;
            if (i < kMaxKeys && keyHashes[i] != hash) continue;
            if (!ProfileSameName(line.Name, keys[i])) continue;
            TakeValue(line, values[i]);
            ++found;
        }
    }
    return result;
}
