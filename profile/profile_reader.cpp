// The reader is one line loop (ProfileNextLine) over three parts:
// - the buffer: Fill keeps at least one whole unit at hand, carrying the odd
//   byte of a UTF-16 unit that a read split, and making an odd last byte a
//   unit of its own;
// - the line splitter: a line is handed out as slices of the buffer, a line
//   longer than the buffer as several; line ends, CR LF and line numbers are
//   handled there, and so is the fast path of a pass that wants headers only
//   (SkipToHeader), which goes a block at a time: 16 units, or 32 bytes of
//   Windows-1252 text where the processor has AVX2;
// - the rules: Feed reads one slice of a line, Finish and FinishValue end it.
// Each part is a template of the unit, TNarrow (a Windows-1252 byte) or TWide
// (a UTF-16LE unit), and Decode is the only place either becomes a character.
#include "profile_reader.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define BOXES_PROFILE_AVX2 1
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

// The characters the line structure turns on (CR, LF, '[') and whitespace are
// ASCII, and no Windows-1252 byte decodes to an ASCII character but its own:
// so the block searches below compare bytes and units undecoded.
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
bool IsBlank(char16_t c) { return (c >= u'\t' && c <= u'\r') || c == 0x1A || c == u' '; }

bool IsLineEnd(char16_t c) { return c == u'\r' || c == u'\n'; }

// ---- The buffer ---------------------------------------------------------------

template <class U>
std::size_t Units(const TProfileScan& scan) {
    return (scan.End - scan.Pos) / U::kBytes;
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
    while (scan.End < U::kBytes && !scan.Ended) {
        const std::size_t room = sizeof scan.Bytes - scan.End;
        const std::size_t got = scan.Source.Read(scan.Source.Context, scan.Bytes + scan.End, room);
        if (got == 0 || got > room) {
            scan.Ended = true;  // the end, or a broken source
        } else {
            scan.End += got;
        }
    }
    if (scan.End == 0) return false;
    if (scan.End < U::kBytes) scan.Bytes[scan.End++] = 0;  // the source has ended
    return true;
}

// ---- The line splitter ------------------------------------------------------

#if defined(__SSE2__)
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

unsigned Mask(__m128i lanes) { return static_cast<unsigned>(_mm_movemask_epi8(lanes)); }
#endif

// The first CR or LF in [p, end), or end.
template <class U>
const unsigned char* FindLineEnd(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
    constexpr std::size_t kBlockBytes = kBlockUnits * U::kBytes;
    for (; static_cast<std::size_t>(end - p) >= kBlockBytes; p += kBlockBytes) {
        const unsigned breaks = Mask(_mm_or_si128(Lanes<U>(p, '\r'), Lanes<U>(p, '\n')));
        if (breaks != 0) return p + static_cast<std::size_t>(__builtin_ctz(breaks)) * U::kBytes;
    }
#endif
    for (; p < end && !IsLineEnd(U::Decode(p)); p += U::kBytes) {
    }
    return p;
}

// Whether the line holds only whitespace before `at`, looking back no further
// than `anchor`, where it is known to be `blankAtAnchor`.
template <class U>
bool BlankBefore(const unsigned char* anchor, const unsigned char* at, bool blankAtAnchor) {
    while (at != anchor) {
        at -= U::kBytes;
        const char16_t c = U::Decode(at);
        if (IsLineEnd(c)) return true;
        if (!IsBlank(c)) return false;
    }
    return blankAtAnchor;
}

// Whether the header whose '[' is at `open` may be named as one starting
// with `first` (0: any name) is: its first character after whitespace, where
// the buffer holds it, folded as names compare. A name that ends at once (at
// ']', a NUL or the line's end) is empty and starts with nothing.
template <class U>
bool MayBeNamed(const unsigned char* open, const unsigned char* end, char16_t first) {
    if (first == 0) return true;
    const char16_t folded = ProfileFoldCase(first);
    for (const unsigned char* p = open + U::kBytes; p < end; p += U::kBytes) {
        const char16_t c = U::Decode(p);
        if (ProfileFoldCase(c) == folded) return true;
        if (!IsBlank(c) || IsLineEnd(c)) return false;
    }
    return true;
}

#if defined(__SSE2__)
// The line ends of the block at `p`, as lanes: LFs, and CRs that no LF
// follows, so that a CR LF counts once. Reads the unit after the block too.
template <class U>
__m128i LineEndLanes(const unsigned char* p) {
    const __m128i lfNext = Lanes<U>(p + U::kBytes, '\n');
    return _mm_or_si128(Lanes<U>(p, '\n'), _mm_andnot_si128(lfNext, Lanes<U>(p, '\r')));
}

// PassBlocks' state.
struct TBlockPass {
    const unsigned char* Anchor;  // where the pass started
    bool Blank;                   // the line at Anchor so far holds only whitespace
    const unsigned char* End;
    char16_t First;               // see MayBeNamed
    char16_t FoldedFirst;         // ProfileFoldCase(First)
    __m128i Counts;               // line ends per lane (at most 255 blocks' worth), as negative bytes
    const unsigned char* Found;   // the '[' of a header, once one is found
};

// Whether the '[' at `open` is a header's whose name may start with
// pass.First. Most often a name follows the '[' at once, and is not the one.
template <class U>
inline bool HeaderAt(const TBlockPass& pass, const unsigned char* open) {
    const char16_t next = U::Decode(open + U::kBytes);
    if (ProfileFoldCase(next) != pass.FoldedFirst && pass.FoldedFirst != 0 && !IsBlank(next)) return false;
    return MayBeNamed<U>(open, pass.End, pass.First) && BlankBefore<U>(pass.Anchor, open, pass.Blank);
}

// kBlocks blocks from `p`: their line ends counted into pass.Counts, or, up
// to the first header in them, counted into `ends` and the header's '[' kept
// as pass.Found. False when one is.
template <class U, std::size_t kBlocks>
bool PassStep(TBlockPass& pass, const unsigned char* p, std::size_t& ends) {
    constexpr std::size_t kBlockBytes = kBlockUnits * U::kBytes;
    __m128i lineEnds[kBlocks];
    __m128i opens[kBlocks];
    __m128i anyOpen = _mm_setzero_si128();
    for (std::size_t k = 0; k < kBlocks; ++k) {
        lineEnds[k] = LineEndLanes<U>(p + k * kBlockBytes);
        opens[k] = Lanes<U>(p + k * kBlockBytes, '[');
        anyOpen = _mm_or_si128(anyOpen, opens[k]);
    }
    if (Mask(anyOpen) != 0) {
        for (std::size_t k = 0; k < kBlocks; ++k) {
            const unsigned char* const block = p + k * kBlockBytes;
            for (unsigned o = Mask(opens[k]); o != 0; o &= o - 1) {
                const unsigned i = static_cast<unsigned>(__builtin_ctz(o));
                if (!HeaderAt<U>(pass, block + i * U::kBytes)) continue;
                // The line ends before it in its block, one by one.
                for (unsigned before = Mask(lineEnds[k]) & ((1u << i) - 1); before != 0; before &= before - 1) ++ends;
                pass.Found = block + i * U::kBytes;
                return false;
            }
            pass.Counts = _mm_sub_epi8(pass.Counts, lineEnds[k]);
        }
        return true;
    }
    for (std::size_t k = 0; k < kBlocks; ++k) pass.Counts = _mm_sub_epi8(pass.Counts, lineEnds[k]);
    return true;
}

// The lanes' counts added to `ends`, and cleared.
void Flush(TBlockPass& pass, std::size_t& ends) {
    const __m128i sums = _mm_sad_epu8(pass.Counts, _mm_setzero_si128());
    ends += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
            static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    pass.Counts = _mm_setzero_si128();
}
#endif

#if defined(BOXES_PROFILE_AVX2)
// The lanes' counts of line ends, summed.
__attribute__((target("avx2"))) inline std::size_t SumAvx2(__m256i counts) {
    const __m256i sums = _mm256_sad_epu8(counts, _mm256_setzero_si256());
    const __m128i halves = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    return static_cast<std::size_t>(_mm_cvtsi128_si32(halves)) +
           static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(halves, 8)));
}

// PassBlocks over Windows-1252 text where the processor has AVX2, chosen at
// run time: the same blocks' work, 32 bytes at a time. It finds what the
// 16-byte blocks find, and leaves fewer than 33 bytes to them.
__attribute__((target("avx2"))) const unsigned char* PassBlocksAvx2(TBlockPass& pass, const unsigned char* p,
                                                                     std::size_t& ends) {
    constexpr std::size_t kBytes = 32;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i open = _mm256_set1_epi8('[');
    __m256i counts = zero;  // line ends per lane, as negative bytes
    unsigned left = 255;    // blocks a lane may yet count
    for (; static_cast<std::size_t>(pass.End - p) > kBytes; p += kBytes) {
        const __m256i units = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
        const __m256i lineEnds = _mm256_or_si256(
            _mm256_cmpeq_epi8(units, lf), _mm256_andnot_si256(_mm256_cmpeq_epi8(next, lf), _mm256_cmpeq_epi8(units, cr)));
        for (auto opens = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(units, open))); opens != 0;
             opens &= opens - 1) {
            const unsigned i = static_cast<unsigned>(__builtin_ctz(opens));
            if (!HeaderAt<TNarrow>(pass, p + i)) continue;
            for (unsigned before = static_cast<unsigned>(_mm256_movemask_epi8(lineEnds)) & ((1u << i) - 1);
                 before != 0; before &= before - 1) {
                ++ends;
            }
            pass.Found = p + i;
            break;
        }
        if (pass.Found != nullptr) break;
        counts = _mm256_sub_epi8(counts, lineEnds);
        if (--left == 0) {
            ends += SumAvx2(counts);
            counts = zero;
            left = 255;
        }
    }
    ends += SumAvx2(counts);
    return p;
}
#endif

// The bulk of SkipToHeader: whole blocks, for as long as a block and the unit
// after it are at hand, four at a time where it can. A block without '['
// costs a few instructions: its line ends are counted in lanes, summed now
// and then. A '[' is looked at closer (HeaderAt); a header there is returned
// as `found`, with the line ends before it counted. The units before `p` have
// been counted, none of them a CR whose LF is at `p`, and the line at `p` is
// `blank` so far.
template <class U>
const unsigned char* PassBlocks(const unsigned char* p, const unsigned char* end, bool blank, char16_t first,
                                std::size_t& ends, const unsigned char*& found) {
#if defined(__SSE2__)
    constexpr std::size_t kBlockBytes = kBlockUnits * U::kBytes;
    constexpr std::size_t kStep = 4;  // blocks
    TBlockPass pass{p, blank, end, first, ProfileFoldCase(first), _mm_setzero_si128(), nullptr};
#if defined(BOXES_PROFILE_AVX2)
    if constexpr (U::kBytes == 1) {
        if (__builtin_cpu_supports("avx2")) p = PassBlocksAvx2(pass, p, ends);
    }
#endif
    for (unsigned steps = 255 / kStep; pass.Found == nullptr && static_cast<std::size_t>(end - p) > kStep * kBlockBytes;) {
        if (!PassStep<U, kStep>(pass, p, ends)) break;
        p += kStep * kBlockBytes;
        if (--steps == 0) {
            Flush(pass, ends);
            steps = 255 / kStep;
        }
    }
    while (pass.Found == nullptr && static_cast<std::size_t>(end - p) > kBlockBytes) {
        if (!PassStep<U, 1>(pass, p, ends)) break;
        p += kBlockBytes;
    }
    Flush(pass, ends);
    found = pass.Found;
    if (found != nullptr) p = found;
#else
    (void)end, (void)blank, (void)first, (void)ends, (void)found;
#endif
    return p;
}

// For a pass that wants headers only: from the start of a line, passes over
// every line but a header, counting them, and stops at the '[' of the next
// header whose name may start with scan.HeaderFirst. False when the file ends
// first. Unit by unit where PassBlocks cannot go: at the end of the buffer,
// and after a CR.
template <class U>
bool SkipToHeader(TProfileScan& scan) {
    std::size_t ends = 0;
    bool blank = true;  // the line so far holds only whitespace
    bool cr = false;    // the last unit was a CR, and a line end
    bool header = false;
    while (!header && Fill<U>(scan)) {
        const unsigned char* p = scan.Bytes + scan.Pos;
        const unsigned char* const end = p + Units<U>(scan) * U::kBytes;
        while (p < end) {
            if (!cr) {
                const unsigned char* const from = p;
                const unsigned char* found = nullptr;
                p = PassBlocks<U>(p, end, blank, scan.HeaderFirst, ends, found);
                if (found != nullptr) {
                    header = true;
                    break;
                }
                if (p != from) blank = BlankBefore<U>(from, p, blank);
                if (p == end) break;
            }
            const char16_t c = U::Decode(p);
            const bool lfOfCrLf = cr && c == u'\n';  // the line ended at the CR
            cr = false;
            if (lfOfCrLf) {
                blank = true;
            } else if (IsLineEnd(c)) {
                ++ends;
                blank = true;
                cr = c == u'\r';
            } else if (c == u'[' && blank && MayBeNamed<U>(p, end, scan.HeaderFirst)) {
                header = true;
                break;
            } else if (!IsBlank(c)) {
                blank = false;
            }
            p += U::kBytes;
        }
        scan.Pos = static_cast<std::size_t>(p - scan.Bytes);
    }
    scan.LineNumber += ends;
    // A CR at the end of the last buffer may yet have its LF.
    scan.AfterCr = cr;
    return header;
}

// ---- The rules --------------------------------------------------------------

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

// A line as the rules read it so far.
struct TLineRules {
    TState State;
    TField<kProfileNameChars> Name;
    TField<kProfileBufferChars> Value;
};

// The rules over one slice of a line, [p, end), which holds no line end.
// False once the rest of the line can change nothing (a comment, a header's
// ']' and the text after it, or a value's NUL and all after it).
template <class U>
bool Feed(TLineRules& r, TProfileLine& line, const unsigned char* p, const unsigned char* end) {
    for (; p < end; p += U::kBytes) {
        const char16_t c = U::Decode(p);
        switch (r.State) {
            case TState::Lead:
                if (IsBlank(c)) break;
                if (c == u'[') {
                    line.Kind = TProfileLineKind::Header;
                    r.State = TState::HeaderName;
                } else if (c == u';') {
                    line.Kind = TProfileLineKind::Comment;
                    r.State = TState::Rest;
                    return false;
                } else if (c == u'=') {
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
                if (c == u']') {
                    line.Closed = true;
                    r.State = TState::AfterHeader;
                } else {
                    Append(r.Name, c);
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
                if (c == u'=') {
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
template <class U>
void KeepRaw(TProfileLine& line, const unsigned char* p, const unsigned char* end) {
    for (; p < end; p += U::kBytes) {
        if (line.Raw.Length < kProfileRawChars) line.Raw.Units[line.Raw.Length] = U::Decode(p);
        ++line.Raw.Length;
    }
}

// ---- The line loop ----------------------------------------------------------

template <class U>
bool NextLine(TProfileScan& scan, TProfileLine& line) {
    if (scan.AtEnd) return false;
    // The LF of a CR LF that a read, or the end of a skip, left for this line.
    if (scan.AfterCr) {
        scan.AfterCr = false;
        if (Fill<U>(scan) && U::Decode(scan.Bytes + scan.Pos) == u'\n') scan.Pos += U::kBytes;
    }
    if (scan.HeadersOnly && !SkipToHeader<U>(scan)) {
        scan.AtEnd = true;
        return false;
    }
    line.Number = ++scan.LineNumber;
    line.Kind = TProfileLineKind::Blank;
    line.HasEquals = false;
    line.Closed = false;
    line.TextAfter = false;
    line.Raw.Length = 0;
    TLineRules rules{TState::Lead, FieldOf(line.Name), FieldOf(line.Value)};
    bool feeding = true;
    for (;;) {
        if (!Fill<U>(scan)) {
            scan.AtEnd = true;
            break;
        }
        const unsigned char* const p = scan.Bytes + scan.Pos;
        const unsigned char* const end = p + Units<U>(scan) * U::kBytes;
        const unsigned char* const lineEnd = FindLineEnd<U>(p, end);
        if (scan.KeepRaw) KeepRaw<U>(line, p, lineEnd);
        if (feeding) feeding = Feed<U>(rules, line, p, lineEnd);
        scan.Pos = static_cast<std::size_t>(lineEnd - scan.Bytes);
        if (lineEnd != end) {
            scan.AfterCr = U::Decode(lineEnd) == u'\r';
            scan.Pos += U::kBytes;
            break;
        }
    }
    line.Raw.Kept = line.Raw.Length < kProfileRawChars ? line.Raw.Length : kProfileRawChars;
    Finish(rules.Name);
    line.NameCut = rules.Name.Cut;
    FinishValue(rules.Value);
    return true;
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

void ProfileScanStart(TProfileScan& scan, TByteSource source, bool keepRaw) {
    scan.Source = source;
    scan.KeepRaw = keepRaw;
    scan.HeadersOnly = false;
    scan.HeaderFirst = 0;
    scan.Pos = 0;
    scan.End = 0;
    scan.Ended = false;
    scan.LineNumber = 0;
    scan.AtEnd = false;
    scan.AfterCr = false;
    // The mark needs the first three bytes, however the source hands them out.
    while (!scan.Ended && scan.End < 3) {
        const std::size_t room = sizeof scan.Bytes - scan.End;
        const std::size_t got = scan.Source.Read(scan.Source.Context, scan.Bytes + scan.End, room);
        if (got == 0 || got > room) {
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

bool ProfileNextLine(TProfileScan& scan, TProfileLine& line) {
    return scan.Encoding == TProfileEncoding::Utf16Le ? NextLine<TWide>(scan, line) : NextLine<TNarrow>(scan, line);
}

namespace {

// A name's length and three of its characters, case-folded: enough to tell
// apart any two keys of the settings (the four counts differ in the middle)
// without walking the names.
uint32_t NameHash(const char16_t* units, std::size_t count) {
    if (count == 0) return 0;
    return static_cast<uint32_t>(count) * 0x9E3779B1u ^ static_cast<uint32_t>(ProfileFoldCase(units[0])) << 20 ^
           static_cast<uint32_t>(ProfileFoldCase(units[count / 2])) << 10 ^ ProfileFoldCase(units[count - 1]);
}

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
    // Outside the section only a header that may be its own matters.
    scan.HeadersOnly = true;
    scan.HeaderFirst = section.empty() ? u'\0' : section[0];
    bool inSection = false;
    std::size_t found = 0;
    while (found < count && ProfileNextLine(scan, line)) {
        if (line.Kind == TProfileLineKind::Header) {
            // Only the first section of the name counts: the next header ends it.
            if (inSection) break;
            inSection = ProfileSameName(line.Name, section);
            if (inSection) result.SectionFound = true;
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
