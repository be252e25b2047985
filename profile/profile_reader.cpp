// The reader is one line loop, Pass, over three parts:
// - the buffer: Fill keeps at least one whole unit at hand, carrying the odd
//   byte of a UTF-16 unit that a read split, and making an odd last byte a
//   unit of its own; ReadAtLeast is the only place the source is read;
// - the line's end: FindLineEnd finds where a line's text ends, and
//   SkipBlocks, while the handler wants headers only, passes over the whole
//   blocks in which no wanted header can start, counting their line ends.
//   Both go a block of 16 units at a time where simd.h allows SSE2, so
//   that the sections before the wanted one go at the speed of the bytes;
//   otherwise FindLineEnd goes a unit at a time and SkipBlocks skips nothing;
// - the rules: Feed reads one slice of a line, Finish and FinishValue end it.
//   What a header is, is decided there alone: SkipBlocks stops at every '['
//   that may start the wanted one, and Feed reads the line from its start.
// Pass hands a line out as slices of the buffer (a line longer than the
// buffer as several), takes the LF of a CR LF and numbers the lines; a line
// that the handler does not want (anything but a header, or a header of
// another name, while it wants headers only) is fed no further than it takes
// to tell.
// Each part is a template of the unit, TNarrow (a Windows-1252 byte) or TWide
// (a UTF-16LE unit), and Decode is the only place either becomes a character.
//
// The look-up is a handler of the pass (LookupLine): the place of a line and
// the first-section, first-key rule are decided there, for the plain look-up
// and for an observer alike.
#include "profile_reader.h"

#include <bit>
#include <cstring>

#include "simd.h"

#if BOXES_SSE2
#include <emmintrin.h>
#endif

namespace {

// ---- Units ------------------------------------------------------------------

// Unicode of the Windows-1252 bytes 0x80 .. 0x9F. The five bytes the code page
// leaves undefined map to the control character of the same number, as the
// Windows conversion does.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The characters the line structure turns on (CR, LF) are ASCII, and no
// Windows-1252 byte decodes to an ASCII character but its own: so the block
// search below compares bytes and units undecoded.
struct TNarrow {
    static constexpr std::size_t kBytes = 1;
    static char16_t Decode(const unsigned char* p) {
        const unsigned b = *p;
        return b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : static_cast<char16_t>(b);
    }
};

struct TWide {
    static constexpr std::size_t kBytes = 2;
    static char16_t Decode(const unsigned char* p) { return static_cast<char16_t>(p[0] | p[1] << 8); }
};

// Tab, line feed, vertical tab, form feed, carriage return, Ctrl-Z and space;
// no-break and other Unicode spaces are text.
bool IsBlank(char16_t c) { return ProfileIsBlank(c); }

bool IsLineEnd(char16_t c) { return ProfileIsLineEnd(c); }

// ---- The buffer ---------------------------------------------------------------

// The state of a pass: 16 KB of buffer and a few words.
struct TProfileScan {
    TByteSource Source;
    std::size_t Pos;  // next byte of Bytes to read
    std::size_t End;  // bytes in Bytes
    bool Ended;       // the source has given its last byte
    unsigned char Bytes[kProfileReadBytes];
};

template <class U>
std::size_t Units(const TProfileScan& scan) {
    return (scan.End - scan.Pos) / U::kBytes;
}

// Reads until the buffer holds `bytes` bytes or the source has ended. A
// source that claims more than it was given room for is broken, and ends.
void ReadAtLeast(TProfileScan& scan, std::size_t bytes) {
    while (scan.End < bytes && !scan.Ended) {
        const std::size_t room = sizeof scan.Bytes - scan.End;
        const std::size_t got = scan.Source.Read(scan.Source.Context, scan.Bytes + scan.End, room);
        if (got == 0 || got > room) {
            scan.Ended = true;
        } else {
            scan.End += got;
        }
    }
}

// At least one whole unit at Pos; false at the end of the bytes. The bytes of
// a unit a read has split are moved to the front and completed by the next
// reads; an odd last byte becomes a unit with a zero high byte.
template <class U>
bool Fill(TProfileScan& scan) {
    if (Units<U>(scan) != 0) return true;
    const std::size_t left = scan.End - scan.Pos;
    if (left != 0) std::memmove(scan.Bytes, scan.Bytes + scan.Pos, left);
    scan.Pos = 0;
    scan.End = left;
    ReadAtLeast(scan, U::kBytes);
    if (scan.End == 0) return false;
    if (scan.End < U::kBytes) scan.Bytes[scan.End++] = 0;  // the source has ended
    return true;
}

// ---- The line's end -----------------------------------------------------------

#if BOXES_SSE2
constexpr std::size_t kBlockUnits = 16;

// A block of 16 units as 16 lanes: 0xFF where the unit is `c`.
template <class U>
__m128i Lanes(const unsigned char* p, char c);

template <>
__m128i Lanes<TNarrow>(const unsigned char* p, char c) {
    return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi8(c));
}

template <>
__m128i Lanes<TWide>(const unsigned char* p, char c) {
    const __m128i unit = _mm_set1_epi16(c);
    const __m128i low = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), unit);
    const __m128i high = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), unit);
    return _mm_packs_epi16(low, high);
}

// The lanes as 16 bits, the first unit's lowest.
unsigned Mask(__m128i lanes) { return static_cast<unsigned>(_mm_movemask_epi8(lanes)); }
#endif

// The first CR or LF in [p, end), or end.
template <class U>
inline const unsigned char* FindLineEnd(const unsigned char* p, const unsigned char* end) {
#if BOXES_SSE2
    constexpr std::size_t kBlockBytes = kBlockUnits * U::kBytes;
    for (; static_cast<std::size_t>(end - p) >= kBlockBytes; p += kBlockBytes) {
        const unsigned ends = Mask(_mm_or_si128(Lanes<U>(p, '\r'), Lanes<U>(p, '\n')));
        if (ends != 0) return p + static_cast<std::size_t>(std::countr_zero(ends)) * U::kBytes;
    }
#endif
    for (; p < end && !IsLineEnd(U::Decode(p)); p += U::kBytes) {
    }
    return p;
}

// Whether a header whose name has the unit `c` at `index` (counted from its
// first unit that is not whitespace) may be named `wanted`. Any name may be
// when no name is wanted.
bool MayBeWantedAt(std::u16string_view wanted, std::size_t index, char16_t c) {
    return wanted.empty() || index >= wanted.size() || ProfileFoldCase(c) == ProfileFoldCase(wanted[index]);
}

#if BOXES_SSE2
// The line ends of the block at `p`, as lanes: a line ends at a LF, and at a
// CR that no LF follows, so that a CR LF counts once. Reads the unit after
// the block too.
template <class U>
__m128i LineEndLanes(const unsigned char* p) {
    return _mm_or_si128(Lanes<U>(p, '\n'), _mm_andnot_si128(Lanes<U>(p + U::kBytes, '\n'), Lanes<U>(p, '\r')));
}
#endif

// Headers only: from the start of a line at `p`, passes over the whole blocks
// in which no header named `wanted` can start, counting their line ends into
// `ends`. Returns the start of the line at which the line-by-line reading
// resumes: that of a '[' whose next unit may begin the wanted name (or is
// whitespace), or of the line running into the last units of the buffer.
// A block costs a few instructions: its line ends are counted in lanes,
// summed when the skip ends or the byte-sized lanes could fill; where the
// last line began is looked for only when the skip ends.
template <class U>
const unsigned char* SkipBlocks(const unsigned char* p, const unsigned char* end, std::u16string_view wanted,
                                std::size_t& ends) {
#if BOXES_SSE2
    constexpr std::size_t kBlockBytes = kBlockUnits * U::kBytes;
    const unsigned char* const start = p;
    __m128i counts = _mm_setzero_si128();  // line ends per lane, as negative bytes
    unsigned left = 255;                   // blocks a lane may yet count
    const auto sum = [&] {
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        ends += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
        counts = _mm_setzero_si128();
        left = 255;
    };
    unsigned endsBefore = 0;  // the line ends of the block at `p` before where the skip ends
    for (; static_cast<std::size_t>(end - p) > kBlockBytes; p += kBlockBytes) {
        const __m128i lineEnds = LineEndLanes<U>(p);
        unsigned opens = Mask(Lanes<U>(p, static_cast<char>(kProfileHeaderOpen)));
        for (; opens != 0; opens &= opens - 1) {
            const char16_t next = U::Decode(p + static_cast<std::size_t>(std::countr_zero(opens) + 1) * U::kBytes);
            if (IsBlank(next) || MayBeWantedAt(wanted, 0, next)) break;
        }
        if (opens != 0) {
            endsBefore = Mask(lineEnds) & ((1u << std::countr_zero(opens)) - 1);
            break;
        }
        counts = _mm_sub_epi8(counts, lineEnds);
        if (--left == 0) sum();
    }
    sum();
    for (unsigned bits = endsBefore; bits != 0; bits &= bits - 1) ++ends;
    // The line resumed starts after the last line end before `p`'s block
    // ends or the skip stops in it.
    for (const unsigned char* block = p;; block -= kBlockBytes) {
        const unsigned lineEnds = block == p ? endsBefore : Mask(LineEndLanes<U>(block));
        if (lineEnds != 0) return block + static_cast<std::size_t>(std::bit_width(lineEnds)) * U::kBytes;
        if (block == start) return start;
    }
#else
    (void)end, (void)wanted, (void)ends;
    return p;
#endif
}

// ---- The rules --------------------------------------------------------------

// A name or a value as it streams past: trimmed of whitespace at both ends,
// then ended at its first NUL. The units are handed to K, the field's keeper,
// which keeps what it needs of them (a text's first units, or the integer
// read of the value); the length, and the last unit before the end, are
// followed to the true end, which the quote rule needs.
template <class K>
struct TField {
    K Keep;
    std::size_t Count;  // units since the first that is not whitespace
    std::size_t End;    // Count up to the last that is not whitespace, or to a NUL
    char16_t Last;      // the unit at End - 1
    char16_t Previous;  // the unit at Count - 1
    bool Cut;           // a NUL was seen: nothing after it belongs to the text
};

// Keeps the first N units of a text.
template <std::size_t N>
struct TTextKeep {
    TProfileText<N>* Text;
};

template <std::size_t N>
inline void Put(TTextKeep<N>& k, std::size_t index, char16_t c, bool) {
    if (index < N) k.Text->Units[index] = c;
}

template <std::size_t N>
inline void AtCut(TTextKeep<N>&) {}

// Keeps the integer read of a value instead of its text. The value the rules
// end with is a stretch of the units streamed (see ValueSpan): from the first
// unit, or, quoted, from the second, and up to an end known only once the
// line has ended. So the read runs from both starts, each only as far as a
// value may reach (U and Q), and keeps how each stood where the value may yet
// end: U after the last unit that is not whitespace, or at a NUL after all
// before it; Q before the last unit that is not whitespace, the closing
// quote (a NUL changes nothing here: a quoted value's last unit is its
// quote, never whitespace); and, quoted, Q after 2046 units (the text of
// 2047 that gives 2046).
struct TIntegerKeep {
    TProfileIntegerRead* Out;
    TProfileIntegerScan U;
    TProfileIntegerScan UAtEnd;
    TProfileIntegerScan Q;
    TProfileIntegerScan QBeforeEnd;
    TProfileIntegerScan Q2046;
    char16_t First;
};

inline void Put(TIntegerKeep& k, std::size_t index, char16_t c, bool blank) {
    if (index == 0) k.First = c;
    if (!blank) k.QBeforeEnd = k.Q;
    if (index < kProfileBufferChars - 1) ProfileIntegerFeed(k.U, c);
    if (index >= 1 && index < kProfileBufferChars) ProfileIntegerFeed(k.Q, c);
    if (index == kProfileBufferChars - 2) k.Q2046 = k.Q;
    if (!blank) k.UAtEnd = k.U;
}

// A NUL ends the text where it stands, whitespace before it included.
inline void AtCut(TIntegerKeep& k) { k.UAtEnd = k.U; }

template <std::size_t N>
TField<TTextKeep<N>> FieldOf(TProfileText<N>& text) {
    return {{&text}, 0, 0, 0, 0, false};
}

TField<TIntegerKeep> FieldOf(TProfileIntegerRead& read) { return {{&read, {}, {}, {}, {}, {}, 0}, 0, 0, 0, 0, false}; }

template <class K>
inline void Append(TField<K>& f, char16_t c) {
    if (f.Cut) return;
    const bool blank = IsBlank(c);
    if (f.Count == 0 && blank) return;
    if (c == 0) {
        // Trimming sees past the NUL, so whitespace just before it stays.
        f.Cut = true;
        f.End = f.Count;
        f.Last = f.Previous;
        AtCut(f.Keep);
        return;
    }
    Put(f.Keep, f.Count, c, blank);
    ++f.Count;
    f.Previous = c;
    if (!blank) {
        f.End = f.Count;
        f.Last = c;
    }
}

template <std::size_t N>
void Finish(TField<TTextKeep<N>>& f) {
    f.Keep.Text->Length = f.End;
    f.Keep.Text->Kept = f.End < N ? f.End : N;
}

// The units of a value the quote rule and the cut leave: Kept units from
// Begin. A value of two or more characters between a pair of the same quote
// loses the pair. The opening quote is dropped first and the rest, closing
// quote included, is cut to the buffer; the closing quote's place is then
// given up whenever the whole rest fitted into the buffer with its NUL. So a
// quoted text of 2047 characters, whose closing quote just misses the buffer,
// comes out as 2046.
struct TValueSpan {
    std::size_t Begin;
    std::size_t Kept;
};

TValueSpan ValueSpan(std::size_t length, char16_t first, char16_t last) {
    const bool quoted = length >= 2 && (first == u'"' || first == u'\'') && last == first;
    if (!quoted) return {0, length < kProfileBufferChars - 1 ? length : kProfileBufferChars - 1};
    const std::size_t rest = length - 1;
    std::size_t kept = rest < kProfileBufferChars - 1 ? rest : kProfileBufferChars - 1;
    if (rest <= kProfileBufferChars) --kept;
    return {1, kept};
}

void FinishValue(TField<TTextKeep<kProfileBufferChars>>& f) {
    Finish(f);
    TProfileText<kProfileBufferChars>& v = *f.Keep.Text;
    const TValueSpan span = ValueSpan(v.Length, v.Length > 0 ? v.Units[0] : 0, f.Last);
    if (span.Begin != 0) std::memmove(v.Units, v.Units + span.Begin, span.Kept * sizeof(char16_t));
    v.Kept = span.Kept;
}

// The read as it stood after exactly the value's units.
void FinishValue(TField<TIntegerKeep>& f) {
    const TIntegerKeep& k = f.Keep;
    const TValueSpan span = ValueSpan(f.End, f.End > 0 ? k.First : 0, f.Last);
    const TProfileIntegerScan* read = &k.UAtEnd;
    if (span.Begin != 0) {
        read = k.QBeforeEnd.Fed == span.Kept ? &k.QBeforeEnd : k.Q2046.Fed == span.Kept ? &k.Q2046 : &k.Q;
    }
    *k.Out = ProfileIntegerEnd(*read);
}

enum class TState : uint8_t { Lead, HeaderName, AfterHeader, Key, Value, Rest };

// A line as the rules read it so far; V is the value's field.
template <class V>
struct TLineRules {
    TState State;
    TField<TTextKeep<kProfileNameChars>> Name;
    V Value;
    // Headers only: the name wanted, or empty for any; and whether the line
    // has been found to be no header, or one of another name, and passed over.
    std::u16string_view Wanted;
    bool Passed;
};

// Whether the header name so far may yet be the wanted one: its last unit
// matches the wanted name's at the same place. Past the wanted name's length
// only whitespace may follow, which the handler's comparison sees to.
template <class V>
bool MayBeWanted(const TLineRules<V>& r) {
    const TField<TTextKeep<kProfileNameChars>>& f = r.Name;
    if (f.Cut || f.Count == 0 || f.Count > kProfileNameChars) return true;
    return MayBeWantedAt(r.Wanted, f.Count - 1, f.Keep.Text->Units[f.Count - 1]);
}

// The rules over one slice of a line, [p, end), which holds no line end.
// False once the rest of the line can change nothing (a comment, a header's
// ']' and the text after it, or a value's NUL and all after it), and, with
// `headersOnly`, as soon as the line is seen to be passed over.
template <class U, class V, class TLine>
bool Feed(TLineRules<V>& r, TLine& line, const unsigned char* p, const unsigned char* end, bool headersOnly) {
    for (; p < end; p += U::kBytes) {
        const char16_t c = U::Decode(p);
        switch (r.State) {
            case TState::Lead:
                if (IsBlank(c)) break;
                if (c == kProfileHeaderOpen) {
                    line.Kind = TProfileLineKind::Header;
                    r.State = TState::HeaderName;
                } else if (headersOnly) {
                    r.State = TState::Rest;
                    r.Passed = true;
                    return false;
                } else if (c == kProfileComment) {
                    line.Kind = TProfileLineKind::Comment;
                    r.State = TState::Rest;
                    return false;
                } else if (c == kProfileEquals) {
                    line.Kind = TProfileLineKind::Entry;
                    line.HasEquals = true;
                    r.State = TState::Value;
                } else {
                    line.Kind = TProfileLineKind::Entry;
                    Append(r.Name, c);
                    r.State = TState::Key;
                }
                break;
            case TState::HeaderName:
                if (c == kProfileHeaderClose) {
                    line.Closed = true;
                    r.State = TState::AfterHeader;
                } else {
                    Append(r.Name, c);
                    if (headersOnly && !MayBeWanted(r)) {
                        r.State = TState::Rest;
                        r.Passed = true;
                        return false;
                    }
                }
                break;
            case TState::AfterHeader:
                if (!IsBlank(c)) {
                    line.TextAfter = true;
                    r.State = TState::Rest;
                    return false;
                }
                break;
            case TState::Key:
                if (c == kProfileEquals) {
                    line.HasEquals = true;
                    r.State = TState::Value;
                } else {
                    Append(r.Name, c);
                }
                break;
            case TState::Value:
                // The rest of the slice is the value's.
                for (; p < end && !r.Value.Cut; p += U::kBytes) Append(r.Value, U::Decode(p));
                return !r.Value.Cut;
            case TState::Rest:
                return false;
        }
    }
    return true;
}

// The line as written, for showing it to a person.
template <class U, class TLine>
void KeepRaw(TLine& line, const unsigned char* p, const unsigned char* end) {
    for (; p < end; p += U::kBytes) {
        if (line.Raw.Length < kProfileRawChars) line.Raw.Units[line.Raw.Length] = U::Decode(p);
        ++line.Raw.Length;
    }
}

// ---- The line loop ----------------------------------------------------------

// Every line from the unit at scan.Pos to the end of the file, or until the
// handler says Stop. A line is read slice by slice, a slice ending where the
// line or the buffer does; while the handler wants headers only, SkipBlocks
// first passes over what it can, and the rules see no further into a line
// than it takes to tell that it is passed over.
template <class U, class TLine>
void Pass(TProfileScan& scan, TLine& line, TProfileHandlerOf<TLine> handler, TProfileNext next,
          std::u16string_view wanted, bool keepRaw) {
    std::size_t number = 0;
    bool afterCr = false;  // the last line ended at a CR: a LF next belongs to it
    bool lineEnded = true;
    while (next != TProfileNext::Stop && lineEnded) {
        const bool headersOnly = next == TProfileNext::HeadersOnly;
        ++number;
        // The LF of a CR LF belongs to the line the CR ended.
        if (afterCr && Fill<U>(scan) && U::Decode(scan.Bytes + scan.Pos) == u'\n') scan.Pos += U::kBytes;
        afterCr = false;
        if (headersOnly && Fill<U>(scan)) {
            const unsigned char* const p = scan.Bytes + scan.Pos;
            const unsigned char* const end = p + Units<U>(scan) * U::kBytes;
            scan.Pos = static_cast<std::size_t>(SkipBlocks<U>(p, end, wanted, number) - scan.Bytes);
        }
        line.Number = number;
        line.Kind = TProfileLineKind::Blank;
        line.HasEquals = false;
        line.Closed = false;
        line.TextAfter = false;
        line.Raw.Length = 0;
        TLineRules<decltype(FieldOf(line.Value))> rules{TState::Lead, FieldOf(line.Name), FieldOf(line.Value),
                                                         wanted, false};
        bool feeding = true;
        lineEnded = false;
        while (Fill<U>(scan)) {
            const unsigned char* const p = scan.Bytes + scan.Pos;
            const unsigned char* const end = p + Units<U>(scan) * U::kBytes;
            const unsigned char* const lineEnd = FindLineEnd<U>(p, end);
            if (keepRaw) KeepRaw<U>(line, p, lineEnd);
            if (feeding) feeding = Feed<U>(rules, line, p, lineEnd, headersOnly);
            scan.Pos = static_cast<std::size_t>(lineEnd - scan.Bytes);
            if (lineEnd != end) {
                afterCr = U::Decode(lineEnd) == u'\r';
                scan.Pos += U::kBytes;
                lineEnded = true;
                break;
            }
        }
        if (rules.Passed || (headersOnly && line.Kind != TProfileLineKind::Header)) continue;
        line.Raw.Kept = line.Raw.Length < kProfileRawChars ? line.Raw.Length : kProfileRawChars;
        Finish(rules.Name);
        line.NameCut = rules.Name.Cut;
        FinishValue(rules.Value);
        next = handler.Line(handler.Context, line);
    }
}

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

namespace {

template <class TLine>
TProfileFormat PassOf(TByteSource source, TProfileHandlerOf<TLine> handler, TProfileNext first,
                      std::u16string_view header, bool keepRaw) {
    TProfileScan scan;
    scan.Source = source;
    scan.Pos = 0;
    scan.End = 0;
    scan.Ended = false;
    // The mark needs the first three bytes, however the source hands them out.
    ReadAtLeast(scan, 3);
    TProfileFormat format{TProfileEncoding::Windows1252, TProfileMark::None};
    const unsigned char* b = scan.Bytes;
    if (scan.End >= 2 && b[0] == kProfileUtf16LeMark[0] && b[1] == kProfileUtf16LeMark[1]) {
        format = {TProfileEncoding::Utf16Le, TProfileMark::Utf16Le};
        scan.Pos = 2;
    } else if (scan.End >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        format.Mark = TProfileMark::Utf16Be;
    } else if (scan.End >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        format.Mark = TProfileMark::Utf8;
    }
    TLine line;
    if (format.Encoding == TProfileEncoding::Utf16Le) {
        Pass<TWide>(scan, line, handler, first, header, keepRaw);
    } else {
        Pass<TNarrow>(scan, line, handler, first, header, keepRaw);
    }
    return format;
}

}  // namespace

TProfileFormat ProfilePass(TByteSource source, TProfileHandler handler, TProfileNext first,
                           std::u16string_view header, bool keepRaw) {
    return PassOf(source, handler, first, header, keepRaw);
}

bool ProfileSameName(const TProfileText<kProfileNameChars>& text, std::u16string_view name) {
    if (text.Length != name.size() || text.Kept != name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char16_t a = text.Units[i];
        if (a != name[i] && ProfileFoldCase(a) != ProfileFoldCase(name[i])) return false;
    }
    return true;
}

namespace {

// Where a look-up puts what it finds. Take is told the line whose value key i
// takes, once per key: the first line of that key in the first section of the
// wanted name. Taken says whether key i has its value already.
template <class TLine>
struct TTaker {
    void* Context;
    bool (*Taken)(void* context, std::size_t key);
    void (*Take)(void* context, std::size_t key, const TLine& line);
};

// A look-up as a handler of the pass.
template <class TLine>
struct TLookup {
    std::u16string_view Section;
    const std::u16string_view* Keys;
    TTaker<TLine> Taker;
    std::size_t Count;
    const TProfileObserver* Observer;
    TProfilePlace Place;
    bool SectionFound;
    std::size_t Found;  // keys whose value is taken
};

// Tells the observer of a look-up a line. Only a line with its value's text
// can be observed; a look-up of integers has no observer.
void Observe(const TProfileObserver* observer, const TProfileLine& line, TProfilePlace place, int key, bool used) {
    observer->Line(observer->Context, line, place, key, used);
}
void Observe(const TProfileObserver*, const TProfileIntegerLine&, TProfilePlace, int, bool) {}

// Only the first section of the wanted name is read, and in it the first line
// of each key. Without an observer nothing else matters: outside that section
// only its header is looked for, and the pass ends with the section, or once
// every key is found.
template <class TLine>
TProfileNext LookupLine(void* context, const TLine& line) {
    TLookup<TLine>& l = *static_cast<TLookup<TLine>*>(context);
    int key = -1;
    bool used = false;
    if (line.Kind == TProfileLineKind::Header) {
        l.Place = !ProfileSameName(line.Name, l.Section) ? TProfilePlace::Other
                  : l.SectionFound                       ? TProfilePlace::LaterWanted
                                                         : TProfilePlace::Wanted;
        l.SectionFound = l.SectionFound || l.Place == TProfilePlace::Wanted;
    } else if (line.Kind == TProfileLineKind::Entry) {
        for (std::size_t i = 0; i < l.Count; ++i) {
            if (!ProfileSameName(line.Name, l.Keys[i])) continue;
            if (key < 0) key = static_cast<int>(i);
            if (l.Place != TProfilePlace::Wanted || l.Taker.Taken(l.Taker.Context, i)) continue;
            l.Taker.Take(l.Taker.Context, i, line);
            used = true;
            ++l.Found;
        }
    }
    if (l.Observer != nullptr) {
        Observe(l.Observer, line, l.Place, key, used);
        return TProfileNext::EveryLine;
    }
    if (l.Place != TProfilePlace::Wanted) return l.SectionFound ? TProfileNext::Stop : TProfileNext::HeadersOnly;
    return l.Found == l.Count ? TProfileNext::Stop : TProfileNext::EveryLine;
}

template <class TLine>
TProfileLookupResult LookupWith(TByteSource source, std::u16string_view section, const std::u16string_view* keys,
                                std::size_t count, TTaker<TLine> taker, const TProfileObserver* observer) {
    TLookup<TLine> lookup{section, keys, taker, count, observer, TProfilePlace::BeforeAnyHeader, false, 0};
    const bool observed = observer != nullptr;
    const TProfileFormat format =
        PassOf<TLine>(source, {&lookup, LookupLine<TLine>}, observed ? TProfileNext::EveryLine : TProfileNext::HeadersOnly,
                      section, observed);
    return {lookup.SectionFound, format.Encoding, format.Mark};
}

bool TextTaken(void* context, std::size_t key) { return static_cast<TProfileValue*>(context)[key].Line != 0; }

void TakeText(void* context, std::size_t key, const TProfileLine& line) {
    TProfileValue& value = static_cast<TProfileValue*>(context)[key];
    std::memcpy(value.Text, line.Value.Units, line.Value.Kept * sizeof(char16_t));
    value.Text[line.Value.Kept] = 0;
    value.Length = line.Value.Kept;
    value.Line = line.Number;
}

bool IntegerTaken(void* context, std::size_t key) {
    return static_cast<TProfileIntegerValue*>(context)[key].Line != 0;
}

void TakeInteger(void* context, std::size_t key, const TProfileIntegerLine& line) {
    static_cast<TProfileIntegerValue*>(context)[key] = {line.Value.Status, line.Value.Value, line.Number};
}

}  // namespace

TProfileLookupResult ProfileLookup(TByteSource source, std::u16string_view section, const std::u16string_view* keys,
                                   TProfileValue* values, std::size_t count, const TProfileObserver* observer) {
    for (std::size_t i = 0; i < count; ++i) {
        values[i].Text[0] = 0;
        values[i].Length = 0;
        values[i].Line = 0;
    }
    return LookupWith<TProfileLine>(source, section, keys, count, {values, TextTaken, TakeText}, observer);
}

TProfileLookupResult ProfileLookupIntegers(TByteSource source, std::u16string_view section,
                                           const std::u16string_view* keys, TProfileIntegerValue* values,
                                           std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) values[i] = {TProfileInteger::Empty, 0, 0};
    return LookupWith<TProfileIntegerLine>(source, section, keys, count, {values, IntegerTaken, TakeInteger},
                                           nullptr);
}
