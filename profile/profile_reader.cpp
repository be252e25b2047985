// The reader is one line loop, Pass, over three parts:
// - the buffer: Fill keeps at least one whole unit at hand, carrying the odd
//   byte of a UTF-16 unit that a read split, and making an odd last byte a
//   unit of its own; ReadAtLeast is the only place the source is read. A pad
//   after the bytes the source fills lets a search read a whole block from
//   any unit of the buffer;
// - the searches: FindFirst finds the first unit of a stretch that a Hit
//   looks for (a line's end, a key's '=', a unit at or below the space), and
//   SkipBlocks, while the handler wants headers only, passes over the whole
//   blocks in which no wanted header can start, counting their line ends.
//   Both go a block of 16 units at a time where simd.h allows SSE2, so that
//   the sections before the wanted one go at the speed of the bytes;
//   otherwise FindFirst goes a unit at a time and SkipBlocks skips nothing;
// - the rules: Feed reads one slice of a line, Finish and FinishValue end it.
//   What a header is, is decided there alone: SkipBlocks stops at every '['
//   that may start the wanted one, and Feed reads the line from its start.
//   A key and a value go by stretches rather than unit by unit: one search
//   finds where a key's first stretch ends, at its '=' or at a unit that
//   whitespace, NUL or another control character may be; PutStretch puts a
//   stretch at once, and only such a unit goes to Append, where the trimming
//   and NUL rules are. A value that is the whole rest of its line, with no
//   such unit, is put whole (PutWhole): a run reads its integer at once.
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
#include <type_traits>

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
//
// Every byte's character, worked out from the table above as the program is
// compiled, so that a byte decodes with one load and no test.
struct TCp1252 {
    char16_t Units[256];
};

constexpr TCp1252 Cp1252() {
    TCp1252 table{};
    for (unsigned b = 0; b < 256; ++b) {
        table.Units[b] = b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : static_cast<char16_t>(b);
    }
    return table;
}

constexpr TCp1252 kCp1252 = Cp1252();

// Raw is the unit undecoded: what a search for an ASCII character, or for a
// unit above the space, may look at instead, since a unit is either as Decode
// gives it or both are above the space.
struct TNarrow {
    static constexpr std::size_t kBytes = 1;
    static char16_t Decode(const unsigned char* p) { return kCp1252.Units[*p]; }
    static char16_t Raw(const unsigned char* p) { return *p; }
};

struct TWide {
    static constexpr std::size_t kBytes = 2;
    static char16_t Decode(const unsigned char* p) { return static_cast<char16_t>(p[0] | p[1] << 8); }
    static char16_t Raw(const unsigned char* p) { return Decode(p); }
};

// Tab, line feed, vertical tab, form feed, carriage return, Ctrl-Z and space;
// no-break and other Unicode spaces are text.
bool IsBlank(char16_t c) { return ProfileIsBlank(c); }

// ---- The buffer ---------------------------------------------------------------

// Bytes of the largest block a search reads: 16 units of two bytes.
constexpr std::size_t kScanPadBytes = 32;

// The state of a pass: 16 KB of buffer and a few words.
struct TProfileScan {
    TByteSource Source;
    std::size_t Pos;  // next byte of Bytes to read
    std::size_t End;  // bytes in Bytes
    bool Ended;       // the source has given its last byte
    // The source fills the first kProfileReadBytes; the rest is there so
    // that a block search may read a whole block from any unit it is given.
    unsigned char Bytes[kProfileReadBytes + kScanPadBytes];
};



template <class U>
std::size_t Units(const TProfileScan& scan) {
    return (scan.End - scan.Pos) / U::kBytes;
}

// Reads until the buffer holds `bytes` bytes or the source has ended. A
// source that claims more than it was given room for is broken, and ends.
// The pad's worth of bytes after those read is zeroed, so that a search
// reading on past them reads bytes of known value: they make no difference
// to what it finds, but a check of the memory read sees none unset.
void ReadAtLeast(TProfileScan& scan, std::size_t bytes) {
    while (scan.End < bytes && !scan.Ended) {
        const std::size_t room = kProfileReadBytes - scan.End;
        const std::size_t got = scan.Source.Read(scan.Source.Context, scan.Bytes + scan.End, room);
        if (got == 0 || got > room) {
            scan.Ended = true;
        } else {
            scan.End += got;
            std::memset(scan.Bytes + scan.End, 0, kScanPadBytes);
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

// ---- The searches -------------------------------------------------------------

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

// A block of 16 units as 16 lanes: 0xFF where the unit is at or below the
// space (what is left of it, less the space, saturates to zero).
template <class U>
__m128i LowLanes(const unsigned char* p);

template <>
__m128i LowLanes<TNarrow>(const unsigned char* p) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm_cmpeq_epi8(_mm_subs_epu8(units, _mm_set1_epi8(' ')), _mm_setzero_si128());
}

template <>
__m128i LowLanes<TWide>(const unsigned char* p) {
    const __m128i space = _mm_set1_epi16(' ');
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    return _mm_packs_epi16(_mm_cmpeq_epi16(_mm_subs_epu16(low, space), zero),
                           _mm_cmpeq_epi16(_mm_subs_epu16(high, space), zero));
}
#endif

// The first unit in [p, end) that `Hit` looks for, or end: Hit::Unit tells
// it of a unit and, where SSE2 is at hand, Hit::Block marks it in a block's
// lanes. [p, end) lies in a pass's buffer, whose pad lets a whole block be
// read from any unit in it: a stretch shorter than a block, a key, is then
// searched a block at a time too.
template <class U, class Hit>
inline const unsigned char* FindFirst(const unsigned char* p, const unsigned char* end) {
#if BOXES_SSE2
    constexpr std::size_t kBlockBytes = kBlockUnits * U::kBytes;
    for (; p < end; p += kBlockBytes) {
        const unsigned found = Mask(Hit::Block(p));
        if (found != 0) {
            const unsigned char* const at = p + static_cast<std::size_t>(std::countr_zero(found)) * U::kBytes;
            return at < end ? at : end;
        }
    }
    return end;
#else
    for (; p < end && !Hit::Unit(U::Raw(p)); p += U::kBytes) {
    }
    return p;
#endif
}

// What FindFirst looks for: the key's '='.
template <class U>
struct TEqualsHit {
#if BOXES_SSE2
    static __m128i Block(const unsigned char* p) { return Lanes<U>(p, static_cast<char>(kProfileEquals)); }
#endif
    static bool Unit(char16_t c) { return c == kProfileEquals; }
};

// What FindFirst looks for: a unit at or below the space, whitespace or NUL
// or another control character.
template <class U>
struct TLowHit {
#if BOXES_SSE2
    static __m128i Block(const unsigned char* p) { return LowLanes<U>(p); }
#endif
    static bool Unit(char16_t c) { return c <= u' '; }
};

// What FindFirst looks for: where the line's text ends, a CR or a LF.
template <class U>
struct TLineEndHit {
#if BOXES_SSE2
    static __m128i Block(const unsigned char* p) { return _mm_or_si128(Lanes<U>(p, '\r'), Lanes<U>(p, '\n')); }
#endif
    static bool Unit(char16_t c) { return ProfileIsLineEnd(c); }
};

// What FindFirst looks for: where a key's first stretch ends, at its '=' or
// at a unit that TLowHit looks for.
template <class U>
struct TKeyHit {
#if BOXES_SSE2
    static __m128i Block(const unsigned char* p) {
        return _mm_or_si128(Lanes<U>(p, static_cast<char>(kProfileEquals)), LowLanes<U>(p));
    }
#endif
    static bool Unit(char16_t c) { return c == kProfileEquals || c <= u' '; }
};

// Whether a header whose name has the unit `c` at `index` (counted from its
// first unit that is not whitespace) may be named `wanted`. Any name may be
// when no name is wanted.
bool MayBeWantedAt(std::u16string_view wanted, std::size_t index, char16_t c) {
    return wanted.empty() || index >= wanted.size() || ProfileFoldCase(c) == ProfileFoldCase(wanted[index]);
}

#if BOXES_SSE2
// The line ends of the block at `p`, each as one lane, its key: a CR's own
// (so that a CR LF is one line end, keyed at its CR), and a lone LF's at
// the unit before it. So a LF at the block's first unit is keyed in the
// block before, and one just after the block in this one. Reads the unit
// after the block too.
template <class U>
__m128i LineEndKeys(const unsigned char* p) {
    return _mm_or_si128(Lanes<U>(p, '\r'), Lanes<U>(p + U::kBytes, '\n'));
}
#endif

// Headers only: from the start of a line at `p`, passes over the whole blocks
// in which no header named `wanted` can start, counting their line ends into
// `ends`. Returns the start of the line at which the line-by-line reading
// resumes: that of a '[' whose next unit may begin the wanted name (or is
// whitespace), or of the line running into the last units of the buffer.
// The blocks go four at a time: their line ends are counted in lanes, each
// at its key (LineEndKeys), and summed when the skip ends or the byte-sized
// lanes could fill; a group with no '[' at all, what most are, costs one
// test, and one with some looks at the unit after each '['. Where the last
// line began is looked for only when the skip ends.
template <class U>
[[gnu::noinline]] const unsigned char* SkipBlocks(const unsigned char* p, const unsigned char* end,
                                                  std::u16string_view wanted, std::size_t& ends) {
#if BOXES_SSE2
    constexpr std::size_t kBlockBytes = kBlockUnits * U::kBytes;
    constexpr std::size_t kGroupBytes = 4 * kBlockBytes;
    // A LF at the start is the end of an empty line, keyed before it: it is
    // counted here, and the skip starts after it.
    while (p < end && U::Raw(p) == u'\n') {
        ++ends;
        p += U::kBytes;
    }
    const unsigned char* const start = p;
    __m128i counts = _mm_setzero_si128();  // line ends per lane, as negative bytes
    unsigned left = 255;                   // line ends a lane may yet count
    const auto sum = [&] {
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        ends += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
        counts = _mm_setzero_si128();
        left = 255;
    };
    unsigned keysBefore = 0;  // the keys of the block at `p` before where the skip stops in it
    // The group's last unit is followed by one more, which LineEndKeys reads.
    for (; static_cast<std::size_t>(end - p) > kGroupBytes; p += kGroupBytes) {
        const __m128i open0 = Lanes<U>(p, static_cast<char>(kProfileHeaderOpen));
        const __m128i open1 = Lanes<U>(p + kBlockBytes, static_cast<char>(kProfileHeaderOpen));
        const __m128i open2 = Lanes<U>(p + 2 * kBlockBytes, static_cast<char>(kProfileHeaderOpen));
        const __m128i open3 = Lanes<U>(p + 3 * kBlockBytes, static_cast<char>(kProfileHeaderOpen));
        if (Mask(_mm_or_si128(_mm_or_si128(open0, open1), _mm_or_si128(open2, open3))) != 0) {
            uint64_t opens = static_cast<uint64_t>(Mask(open0)) | static_cast<uint64_t>(Mask(open1)) << 16 |
                             static_cast<uint64_t>(Mask(open2)) << 32 | static_cast<uint64_t>(Mask(open3)) << 48;
            for (; opens != 0; opens &= opens - 1) {
                const auto at = static_cast<std::size_t>(std::countr_zero(opens));
                const char16_t next = U::Decode(p + (at + 1) * U::kBytes);
                if (IsBlank(next) || MayBeWantedAt(wanted, 0, next)) break;
            }
            if (opens != 0) {
                // The skip stops in the block of that '[': the blocks before
                // it are counted whole, and it up to the '['.
                const auto at = static_cast<std::size_t>(std::countr_zero(opens));
                for (std::size_t block = 0; block < at / kBlockUnits; ++block) {
                    counts = _mm_sub_epi8(counts, LineEndKeys<U>(p));
                    p += kBlockBytes;
                }
                keysBefore = Mask(LineEndKeys<U>(p)) & ((1u << (at % kBlockUnits)) - 1);
                break;
            }
        }
        counts = _mm_sub_epi8(counts, _mm_add_epi8(_mm_add_epi8(LineEndKeys<U>(p), LineEndKeys<U>(p + kBlockBytes)),
                                                   _mm_add_epi8(LineEndKeys<U>(p + 2 * kBlockBytes),
                                                                LineEndKeys<U>(p + 3 * kBlockBytes))));
        left -= 4;
        if (left < 4) sum();
    }
    sum();
    for (unsigned keys = keysBefore; keys != 0; keys &= keys - 1) ++ends;
    // The line resumed starts after the last line end keyed before `p`'s
    // block ends or the skip stops in it: after its CR, or after the LF that
    // follows its key.
    for (const unsigned char* block = p;; block -= kBlockBytes) {
        const unsigned keys = block == p ? keysBefore : Mask(LineEndKeys<U>(block));
        if (keys != 0) {
            const unsigned char* const after = block + static_cast<std::size_t>(std::bit_width(keys)) * U::kBytes;
            return U::Raw(after) == u'\n' ? after + U::kBytes : after;
        }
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

// Keeps the integer read of a value instead of its text. A value that is
// the whole rest of its line and has no whitespace or control character, what
// a value usually is, is read at once (PutWhole). Otherwise the value the rules
// end with is a stretch of the units streamed (see ValueSpan): from the first
// unit, or, quoted, from the second, and up to an end known only once the
// line has ended. So the read runs from both starts, each only as far as a
// value may reach (U and Q), and keeps how each stood where the value may yet
// end: U after the last unit that is not whitespace, or at a NUL after all
// before it; Q before the last unit that is not whitespace, the closing
// quote (a NUL changes nothing here: a quoted value's last unit is its
// quote, never whitespace); and, quoted, Q after 2046 units (the text of
// 2047 that gives 2046).
//
// A streamed value without a quote costs one read: Q and
// its two marks are started only when the first unit is a quote, since no
// other value can lose a pair; and U's mark is taken only where whitespace
// follows the value's units (InBlanks), since until then U itself is it.
struct TIntegerKeep {
    TProfileIntegerRead* Out;
    TProfileIntegerScan U;
    TProfileIntegerScan UAtEnd;  // when InBlanks
    TProfileIntegerScan Q;       // the three Q, when Quoted
    TProfileIntegerScan QBeforeEnd;
    TProfileIntegerScan Q2046;
    char16_t First;
    bool Quoted;    // the first unit is a quote, which may be half of a pair
    bool InBlanks;  // whitespace since the last unit that is not, so far
    bool Whole;     // the value was read at once (PutWhole): Out holds its reading
};

inline void Put(TIntegerKeep& k, std::size_t index, char16_t c, bool blank) {
    if (index == 0) {
        k.First = c;
        k.Quoted = c == u'"' || c == u'\'';
        if (k.Quoted) k.Q = k.QBeforeEnd = k.Q2046 = TProfileIntegerScan{};
    }
    if (blank && !k.InBlanks) k.UAtEnd = k.U;
    k.InBlanks = blank;
    if (index < kProfileBufferChars - 1) ProfileIntegerFeed(k.U, c);
    if (!k.Quoted) return;
    if (!blank) k.QBeforeEnd = k.Q;
    if (index >= 1 && index < kProfileBufferChars) ProfileIntegerFeed(k.Q, c);
    if (index == kProfileBufferChars - 2) k.Q2046 = k.Q;
}

// A NUL ends the text where it stands, whitespace before it included.
inline void AtCut(TIntegerKeep& k) { k.InBlanks = false; }

// Put, for a stretch of units above the space from `index` on: a text keeps
// what fits, decoded in a loop of its own. Where SSE2 is at hand, bytes
// below 0x80, which decode to themselves, are widened 16 at a time: the
// block may read on into the buffer's pad and write past the stretch, into
// units the text does not keep yet, as long as it stays inside the text.
template <class U, std::size_t N>
inline void PutRun(TTextKeep<N>& k, std::size_t index, const unsigned char* p, const unsigned char* end) {
    if (index >= N) return;
    const std::size_t units = static_cast<std::size_t>(end - p) / U::kBytes;
    std::size_t n = units < N - index ? units : N - index;
    char16_t* out = k.Text->Units + index;
#if BOXES_SSE2
    if constexpr (U::kBytes == 1) {
        while (n != 0 && static_cast<std::size_t>(k.Text->Units + N - out) >= kBlockUnits) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            if (_mm_movemask_epi8(bytes) != 0) break;  // a byte above 0x7F: the table decodes it
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(bytes, _mm_setzero_si128()));
            const std::size_t done = n < kBlockUnits ? n : kBlockUnits;
            p += done;
            out += done;
            n -= done;
        }
    }
#endif
    for (std::size_t i = 0; i < n; ++i) out[i] = U::Decode(p + i * U::kBytes);
}

template <class U>
inline void PutRun(TIntegerKeep& k, std::size_t index, const unsigned char* p, const unsigned char* end) {
    for (; p < end; p += U::kBytes) Put(k, index++, U::Decode(p), false);
}

// A field keeping into `text` or `read`, the line's, for the whole pass.
template <std::size_t N>
void Bind(TField<TTextKeep<N>>& f, TProfileText<N>& text) {
    f.Keep.Text = &text;
}

void Bind(TField<TIntegerKeep>& f, TProfileIntegerRead& read) { f.Keep.Out = &read; }

// A field ready for its first unit: a name's at every line's start, a
// value's at the line's '=', so that a line without one costs nothing for
// its read state. What is set here is what is read before it is written:
// Last and Previous only follow a unit put, and First and Quoted are set by
// the first.
template <class K>
void StartCounts(TField<K>& f) {
    f.Count = 0;
    f.End = 0;
    f.Cut = false;
}

template <std::size_t N>
void Start(TField<TTextKeep<N>>& f) {
    StartCounts(f);
}

void Start(TField<TIntegerKeep>& f) {
    f.Keep.U = {};
    f.Keep.InBlanks = false;
    f.Keep.Whole = false;
    StartCounts(f);
}

// The field type that keeps into `T`.
template <class T>
struct TFieldOf;
template <std::size_t N>
struct TFieldOf<TProfileText<N>> {
    using Type = TField<TTextKeep<N>>;
};
template <>
struct TFieldOf<TProfileIntegerRead> {
    using Type = TField<TIntegerKeep>;
};

template <class K>
inline void Append(TField<K>& f, char16_t c) {
    if (f.Cut) return;
    // Above the space a unit is neither whitespace nor NUL: the usual unit of
    // a name or a value takes the shortest way through what follows.
    if (c > u' ') {
        Put(f.Keep, f.Count, c, false);
        f.End = ++f.Count;
        f.Previous = c;
        f.Last = c;
        return;
    }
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

// A stretch [p, end) of units above the space, put at once, and the field's
// marks set at its end.
template <class U, class K>
inline void PutStretch(TField<K>& f, const unsigned char* p, const unsigned char* end) {
    PutRun<U>(f.Keep, f.Count, p, end);
    const char16_t last = U::Decode(end - U::kBytes);
    f.Count += static_cast<std::size_t>(end - p) / U::kBytes;
    f.End = f.Count;
    f.Previous = last;
    f.Last = last;
}

// Append, for each unit of [p, end) until a NUL cuts the field. A stretch of
// units above the space, what names and values are mostly made of, is found
// a block at a time and put at once, without Append's checks for whitespace
// and NUL.
template <class U, class K>
[[gnu::noinline]] void AppendRun(TField<K>& f, const unsigned char* p, const unsigned char* end) {
    while (p < end && !f.Cut) {
        const unsigned char* const stop = FindFirst<U, TLowHit<U>>(p, end);
        if (stop != p) {
            PutStretch<U>(f, p, stop);
            p = stop;
        }
        if (p == end) return;
        Append(f, U::Decode(p));
        p += U::kBytes;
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

// A line without '=': its value is the empty text.
void NoValue(TField<TTextKeep<kProfileBufferChars>>& f) {
    f.Keep.Text->Length = 0;
    f.Keep.Text->Kept = 0;
}

void NoValue(TField<TIntegerKeep>& f) { *f.Keep.Out = {TProfileInteger::Empty, 0}; }

// The read as it stood after exactly the value's units.
void FinishValue(TField<TIntegerKeep>& f) {
    const TIntegerKeep& k = f.Keep;
    if (k.Whole) return;
    const TValueSpan span = ValueSpan(f.End, f.End > 0 ? k.First : 0, f.Last);
    const TProfileIntegerScan* read = k.InBlanks ? &k.UAtEnd : &k.U;
    if (span.Begin != 0) {
        read = k.QBeforeEnd.Fed == span.Kept ? &k.QBeforeEnd : k.Q2046.Fed == span.Kept ? &k.Q2046 : &k.Q;
    }
    *k.Out = ProfileIntegerEnd(*read);
}

// A whole value, [p, end): the rest of its line, with no whitespace and no
// control character, so that neither the trimming nor a NUL changes it. A
// text is put as any stretch is; an integer is read at once over the units
// that the quote rule and the cut leave, with no marks to follow.
template <class U, std::size_t N>
inline void PutWhole(TField<TTextKeep<N>>& f, const unsigned char* p, const unsigned char* end) {
    PutStretch<U>(f, p, end);
}

template <class U>
inline void PutWhole(TField<TIntegerKeep>& f, const unsigned char* p, const unsigned char* end) {
    const std::size_t n = static_cast<std::size_t>(end - p) / U::kBytes;
    const TValueSpan span = ValueSpan(n, U::Decode(p), U::Decode(end - U::kBytes));
    TProfileIntegerScan read{};
    const unsigned char* const last = p + (span.Begin + span.Kept) * U::kBytes;
    for (const unsigned char* q = p + span.Begin * U::kBytes; q < last; q += U::kBytes) {
        ProfileIntegerFeed(read, U::Decode(q));
    }
    *f.Keep.Out = ProfileIntegerEnd(read);
    f.Keep.Whole = true;
    f.Count = n;
    f.End = n;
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

// The rules over one slice of a line, [p, end), which holds no line end;
// `lineEnds` when the line ends at `end`.
// False once the rest of the line can change nothing (a comment, a header's
// ']' and the text after it, or a value's NUL and all after it), and, with
// `headersOnly`, as soon as the line is seen to be passed over.
template <class U, class V, class TLine>
bool Feed(TLineRules<V>& r, TLine& line, const unsigned char* p, const unsigned char* end, bool headersOnly,
          bool lineEnds) {
    for (; p < end; p += U::kBytes) {
        const char16_t c = U::Decode(p);
        // An entry line goes from Lead through Key to Value by falling
        // through, a stretch at a time, rather than back round the loop.
        switch (r.State) {
            case TState::Lead:
                if (IsBlank(c)) break;
                if (c == kProfileHeaderOpen) {
                    line.Kind = TProfileLineKind::Header;
                    r.State = TState::HeaderName;
                    break;
                }
                if (headersOnly) {
                    r.State = TState::Rest;
                    r.Passed = true;
                    return false;
                }
                if (c == kProfileComment) {
                    line.Kind = TProfileLineKind::Comment;
                    r.State = TState::Rest;
                    return false;
                }
                line.Kind = TProfileLineKind::Entry;
                if (c == kProfileEquals) {
                    line.HasEquals = true;
                    r.State = TState::Value;
                    Start(r.Value);
                    break;
                }
                // The key starts at this unit.
                r.State = TState::Key;
                [[fallthrough]];
            case TState::Key: {
                // The key runs to the first '=', here or in a later slice.
                // A key without whitespace or a control character is one
                // stretch, found with its '=' in one search.
                if (!r.Name.Cut) {
                    const unsigned char* const stop = FindFirst<U, TKeyHit<U>>(p, end);
                    if (stop != p) {
                        PutStretch<U>(r.Name, p, stop);
                        p = stop;
                    }
                }
                const unsigned char* const equals =
                    p < end && U::Raw(p) == kProfileEquals ? p : FindFirst<U, TEqualsHit<U>>(p, end);
                if (p != equals) AppendRun<U>(r.Name, p, equals);
                if (equals == end) return true;
                line.HasEquals = true;
                r.State = TState::Value;
                Start(r.Value);
                p = equals + U::kBytes;
                [[fallthrough]];
            }
            case TState::Value:
                // The rest of the slice is the value's. Where it is the rest
                // of the line and has no whitespace or control character,
                // it is the whole value as it stands, and is put so.
                if (r.Value.Count == 0 && !r.Value.Cut && p < end) {
                    const unsigned char* const stop = FindFirst<U, TLowHit<U>>(p, end);
                    if (stop == end && lineEnds) {
                        PutWhole<U>(r.Value, p, end);
                        return true;
                    }
                    if (stop != p) {
                        PutStretch<U>(r.Value, p, stop);
                        p = stop;
                    }
                }
                AppendRun<U>(r.Value, p, end);
                return !r.Value.Cut;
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
//
// The handler is a template argument, so that a look-up's handler is compiled
// into the loop rather than called through a pointer for every line.
template <class U, class TLine, TProfileNext (*HandleLine)(void*, const TLine&)>
void Pass(TProfileScan& scan, TLine& line, void* context, TProfileNext next, std::u16string_view wanted,
          bool keepRawAsked) {
    // Only a line with its value's text is ever shown to a person: a run's
    // look-up, of integers, keeps no line as written.
    const bool keepRaw = std::is_same_v<TLine, TProfileLine> && keepRawAsked;
    std::size_t number = 0;
    bool afterCr = false;  // the last line ended at a CR: a LF next belongs to it
    bool lineEnded = true;
    TLineRules<typename TFieldOf<decltype(line.Value)>::Type> rules;
    rules.Wanted = wanted;
    Bind(rules.Name, line.Name);
    Bind(rules.Value, line.Value);
    line.Raw.Length = 0;
    line.Raw.Kept = 0;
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
        if (keepRaw) line.Raw.Length = 0;
        rules.State = TState::Lead;
        Start(rules.Name);
        rules.Passed = false;
        bool feeding = true;
        lineEnded = false;
        while (Fill<U>(scan)) {
            const unsigned char* const p = scan.Bytes + scan.Pos;
            const unsigned char* const end = p + Units<U>(scan) * U::kBytes;
            const unsigned char* const lineEnd = FindFirst<U, TLineEndHit<U>>(p, end);
            if (keepRaw) KeepRaw<U>(line, p, lineEnd);
            if (feeding) feeding = Feed<U>(rules, line, p, lineEnd, headersOnly, lineEnd != end);
            scan.Pos = static_cast<std::size_t>(lineEnd - scan.Bytes);
            if (lineEnd != end) {
                afterCr = U::Decode(lineEnd) == u'\r';
                scan.Pos += U::kBytes;
                // The LF of a CR LF, where it is at hand already.
                if (afterCr && lineEnd + U::kBytes < end && U::Decode(lineEnd + U::kBytes) == u'\n') {
                    scan.Pos += U::kBytes;
                    afterCr = false;
                }
                lineEnded = true;
                break;
            }
        }
        if (rules.Passed || (headersOnly && line.Kind != TProfileLineKind::Header)) continue;
        if (keepRaw) line.Raw.Kept = line.Raw.Length < kProfileRawChars ? line.Raw.Length : kProfileRawChars;
        Finish(rules.Name);
        line.NameCut = rules.Name.Cut;
        // Only a value after '=' was started.
        if (line.HasEquals) {
            FinishValue(rules.Value);
        } else {
            NoValue(rules.Value);
        }
        next = HandleLine(context, line);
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

template <class TLine, TProfileNext (*HandleLine)(void*, const TLine&)>
TProfileFormat PassOf(TByteSource source, void* context, TProfileNext first, std::u16string_view header,
                      bool keepRaw) {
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
        Pass<TWide, TLine, HandleLine>(scan, line, context, first, header, keepRaw);
    } else {
        Pass<TNarrow, TLine, HandleLine>(scan, line, context, first, header, keepRaw);
    }
    return format;
}

// A handler known only as the pass runs.
TProfileNext HandOn(void* context, const TProfileLine& line) {
    const TProfileHandler& handler = *static_cast<const TProfileHandler*>(context);
    return handler.Line(handler.Context, line);
}

}  // namespace

TProfileFormat ProfilePass(TByteSource source, TProfileHandler handler, TProfileNext first,
                           std::u16string_view header, bool keepRaw) {
    return PassOf<TProfileLine, HandOn>(source, &handler, first, header, keepRaw);
}

namespace {

// Four units, the first lowest, with ASCII a..z made upper case as
// ProfileFoldCase makes each: a unit is lower case when its low 15 bits are
// 'a' or above but not '{' or above, and its top bit is clear. The sums of
// the low 15 bits cannot carry into the next unit.
uint64_t FoldCase4(uint64_t units) {
    constexpr uint64_t kLow15 = 0x7FFF7FFF7FFF7FFFu;
    constexpr uint64_t kTop = 0x8000800080008000u;
    const uint64_t low = units & kLow15;
    const uint64_t fromA = low + (kTop - 0x0061006100610061u);  // top bit: 'a' or above
    const uint64_t fromBrace = low + (kTop - 0x007B007B007B007Bu);  // top bit: '{' or above
    const uint64_t lower = fromA & ~fromBrace & ~units & kTop;
    return units - (lower >> 10);  // 0x8000 >> 10 is the 0x20 between the cases
}

}  // namespace

namespace {

// Whether four units of a name are four of another, ignoring ASCII case.
inline bool SameUnits4(const char16_t* a, const char16_t* b) {
    uint64_t x = 0;
    uint64_t y = 0;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    // Only where they differ as written does case need folding, and only
    // where they differ in nothing but the bit between the cases can it help.
    const uint64_t differ = x ^ y;
    if (differ == 0) return true;
    if ((differ & ~0x0020002000200020u) != 0) return false;
    return FoldCase4(x) == FoldCase4(y);
}

#if BOXES_SSE2
// Whether eight units of a name are eight of another, ignoring ASCII case.
// Written the same, what a name and its key mostly are, they cost one
// comparison; otherwise each unit in a..z is made upper case first, a unit
// at or above 0x8000 (negative here) being none of them.
inline bool SameUnits8(const char16_t* a, const char16_t* b) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(x, y)) == 0xFFFF) return true;
    const auto fold = [](__m128i u) {
        const __m128i lower = _mm_and_si128(_mm_cmpgt_epi16(u, _mm_set1_epi16('a' - 1)),
                                            _mm_cmplt_epi16(u, _mm_set1_epi16('z' + 1)));
        return _mm_sub_epi16(u, _mm_and_si128(lower, _mm_set1_epi16(0x20)));
    };
    return _mm_movemask_epi8(_mm_cmpeq_epi16(fold(x), fold(y))) == 0xFFFF;
}
#endif

// ProfileSameName, inline where a look-up compares a line's name with each
// key: most keys differ in length, and cost that one comparison.
inline bool SameName(const TProfileText<kProfileNameChars>& text, std::u16string_view name) {
    const std::size_t n = name.size();
    if (text.Length != n || text.Kept != n) return false;
#if BOXES_SSE2
    // Eight units at a time, the last eight overlapping those before them
    // where the length is no multiple of eight.
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 < n; i += 8) {
            if (!SameUnits8(text.Units + i, name.data() + i)) return false;
        }
        return SameUnits8(text.Units + n - 8, name.data() + n - 8);
    }
#endif
    if (n < 4) {
        for (std::size_t i = 0; i < n; ++i) {
            if (ProfileFoldCase(text.Units[i]) != ProfileFoldCase(name[i])) return false;
        }
        return true;
    }
    // Four units at a time, the last four overlapping those before them
    // where the length is no multiple of four.
    for (std::size_t i = 0; i + 4 < n; i += 4) {
        if (!SameUnits4(text.Units + i, name.data() + i)) return false;
    }
    return SameUnits4(text.Units + n - 4, name.data() + n - 4);
}

}  // namespace

bool ProfileSameName(const TProfileText<kProfileNameChars>& text, std::u16string_view name) {
    return SameName(text, name);
}

namespace {

// Where a look-up puts what it finds: the values of one type per kind of
// line. Take is told the line whose value key i takes, once per key: the
// first line of that key in the first section of the wanted name. Taken says
// whether key i has its value already.
bool Taken(const TProfileValue* values, std::size_t key) { return values[key].Line != 0; }

void Take(TProfileValue* values, std::size_t key, const TProfileLine& line) {
    TProfileValue& value = values[key];
    std::memcpy(value.Text, line.Value.Units, line.Value.Kept * sizeof(char16_t));
    value.Text[line.Value.Kept] = 0;
    value.Length = line.Value.Kept;
    value.Line = line.Number;
}

bool Taken(const TProfileIntegerValue* values, std::size_t key) { return values[key].Line != 0; }

void Take(TProfileIntegerValue* values, std::size_t key, const TProfileIntegerLine& line) {
    values[key] = {line.Value.Status, line.Value.Value, line.Number};
}

// A look-up as a handler of the pass.
template <class TLine, class TValue>
struct TLookup {
    std::u16string_view Section;
    const std::u16string_view* Keys;
    TValue* Values;
    std::size_t Count;
    const TProfileObserver* Observer;
    TProfilePlace Place;
    bool SectionFound;
    std::size_t Found;  // keys whose value is taken
    std::size_t Open;   // the first key without its value: every key before it has one
};

// Tells the observer of a look-up a line. Only a line with its value's text
// can be observed; a look-up of integers has no observer.
void Observe(const TProfileObserver* observer, const TProfileLine& line, TProfilePlace place, int key, bool used) {
    observer->Line(observer->Context, line, place, key, used);
}

// Whether the keys of a look-up are known to be distinct, so that the first a
// line names is the only one: a run's are (TProfileDistinctKeys).
template <class TValue>
constexpr bool kKeysDistinct = std::is_same_v<TValue, TProfileIntegerValue>;

// Only the first section of the wanted name is read, and in it the first line
// of each key. Without an observer nothing else matters: outside that section
// only its header is looked for, and the pass ends with the section, or once
// every key is found; and the keys before the first that has no value yet are
// not looked at, so that keys written in the order they are asked for cost a
// comparison each (only an observer is told which key a later line names).
template <class TLine, class TValue>
[[gnu::always_inline]] inline TProfileNext LookupLine(void* context, const TLine& line) {
    TLookup<TLine, TValue>& l = *static_cast<TLookup<TLine, TValue>*>(context);
    // Only a line with its value's text can be observed.
    constexpr bool kObservable = std::is_same_v<TLine, TProfileLine>;
    int key = -1;
    bool used = false;
    if (line.Kind == TProfileLineKind::Header) {
        l.Place = !SameName(line.Name, l.Section) ? TProfilePlace::Other
                  : l.SectionFound                       ? TProfilePlace::LaterWanted
                                                         : TProfilePlace::Wanted;
        l.SectionFound = l.SectionFound || l.Place == TProfilePlace::Wanted;
    } else if (line.Kind == TProfileLineKind::Entry && (kObservable || l.Place == TProfilePlace::Wanted)) {
        // In locals: a value is written through a pointer that might, for
        // all the compiler knows, point into the look-up itself. A key of
        // another length costs one comparison.
        const std::u16string_view* const keys = l.Keys;
        TValue* const values = l.Values;
        const std::size_t count = l.Count;
        const std::size_t length = line.Name.Length;
        const bool wanted = l.Place == TProfilePlace::Wanted;
        for (std::size_t i = kObservable && l.Observer != nullptr ? 0 : l.Open; i < count; ++i) {
            if (keys[i].size() != length || !SameName(line.Name, keys[i])) continue;
            if (key < 0) key = static_cast<int>(i);
            if (wanted && !Taken(values, i)) {
                Take(values, i, line);
                used = true;
                ++l.Found;
            }
            if (kKeysDistinct<TValue>) break;
        }
        if (used) {
            std::size_t open = l.Open;
            while (open < count && Taken(values, open)) ++open;
            l.Open = open;
        }
    }
    if constexpr (kObservable) {
        if (l.Observer != nullptr) {
            Observe(l.Observer, line, l.Place, key, used);
            return TProfileNext::EveryLine;
        }
    }
    if (l.Place != TProfilePlace::Wanted) return l.SectionFound ? TProfileNext::Stop : TProfileNext::HeadersOnly;
    return l.Found == l.Count ? TProfileNext::Stop : TProfileNext::EveryLine;
}

template <class TLine, class TValue>
TProfileLookupResult LookupWith(TByteSource source, std::u16string_view section, const std::u16string_view* keys,
                                std::size_t count, TValue* values, const TProfileObserver* observer) {
    TLookup<TLine, TValue> lookup{section, keys, values, count, observer, TProfilePlace::BeforeAnyHeader, false, 0, 0};
    const bool observed = observer != nullptr;
    const TProfileFormat format = PassOf<TLine, LookupLine<TLine, TValue>>(
        source, &lookup, observed ? TProfileNext::EveryLine : TProfileNext::HeadersOnly, section, observed);
    return {lookup.SectionFound, format.Encoding, format.Mark};
}

}  // namespace

TProfileLookupResult ProfileLookup(TByteSource source, std::u16string_view section, const std::u16string_view* keys,
                                   TProfileValue* values, std::size_t count, const TProfileObserver* observer) {
    for (std::size_t i = 0; i < count; ++i) {
        values[i].Text[0] = 0;
        values[i].Length = 0;
        values[i].Line = 0;
    }
    return LookupWith<TProfileLine>(source, section, keys, count, values, observer);
}

TProfileLookupResult ProfileLookupIntegers(TByteSource source, std::u16string_view section,
                                           TProfileDistinctKeys keys, TProfileIntegerValue* values) {
    for (std::size_t i = 0; i < keys.Count; ++i) values[i] = {TProfileInteger::Empty, 0, 0};
    return LookupWith<TProfileIntegerLine>(source, section, keys.Names, keys.Count, values, nullptr);
}
