// A patch written row by row, the one writer behind faces and tiles: each
// row's four key points are known, and the 4 * span columns from b downwards
// follow from them. Row by row the stores are contiguous (a row's points lie
// side by side, a column's 6168 bytes apart), and a patch takes one pass over
// its rows instead of one per key column and section.
//
// Points are stored two at a time, as the three 16-byte pieces two neighbours
// fill: a 24-byte point alone needs two stores, a pair three. Every section
// of a patch is span columns wide, an even number once span > 1, so a row
// splits into whole pairs (but for K3 alone when its section is left out).
//
// The one writer of every build: GCC's and clang's, the DLL's, the plain
// (BOXES_SIMD=OFF) build's and the playground's WebAssembly take this same
// code; lanes.h alone knows whether a pair is one SSE2 register or two
// doubles. Every function on the way from a shape to
// its stores is inlined, so that a patch's corners stay in registers and its
// constants fold: a corner written a double at a time and read back 16 bytes
// at a time across a call would stall the store.
//
// Nothing here allocates, throws or blocks.
#pragma once

#include "lanes.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "interpolate.h"
#include "records.h"

// A point in two registers that overlap in y: the pieces a point takes in
// memory start at its x or at its y, whichever way it lies against the 16-byte
// stores, and the one a computed point lacks is a single shuffle away.
struct TPointLanes {
    TLanePair xy;
    TLanePair yz;
};

// Built from the three doubles rather than loaded 16 bytes at a time: a point
// is often written just before, a double at a time, and a wide load of narrow
// stores cannot be forwarded from them, which stalls.
[[gnu::always_inline]] inline TPointLanes LanesOf(const TGridPoint& p) {
    return {PairOf(p.x, p.y), PairOf(p.y, p.z)};
}

// Two neighbouring points as the memory holds them: [x0 y0] [z0 x1] [y1 z1].
struct TPairPieces {
    TLanePair a;
    TLanePair b;
    TLanePair c;
};

// lo is the point at the lower address (the higher column), hi the one after.
[[gnu::always_inline]] inline TPairPieces PiecesOf(const TPointLanes& lo, const TPointLanes& hi) {
    return {lo.xy, PairHighLow(lo.yz, hi.xy), hi.yz};
}

// Writes at[0] and at[1].
[[gnu::always_inline]] inline void StorePair(TGridPoint* at, const TPairPieces& pair) {
    double* d = &at->x;
    StoreLanes(d, pair.a);
    StoreLanes(d + 2, pair.b);
    StoreLanes(d + 4, pair.c);
}

// Writes at[0] .. at[2 * pairs - 1], the same pair over and over.
[[gnu::always_inline]] inline void StorePairs(TGridPoint* at, int32_t pairs, const TPairPieces& pair) {
    for (int32_t i = 0; i < pairs; ++i) StorePair(at + 2 * i, pair);
}

[[gnu::always_inline]] inline void StorePoint(TGridPoint* at, const TPointLanes& p) {
    StoreLanes(&at->x, p.xy);
    StoreHighLane(&at->z, p.yz);
}

// The four key points of a row, K3 K2 K1 K0 from the lowest address up, fill
// six pieces: [K3.x K3.y] [K3.z K2.x] [K2.y K2.z] [K1.x K1.y] [K1.z K0.x]
// [K0.y K0.z]. The first and last are the same in every row; these are the
// four between, all that a row's middle key points change.
struct TRowMiddle {
    TLanePair k3zK2x;
    TLanePair k2yz;
    TLanePair k1xy;
    TLanePair k1zK0x;
};

// The middle pieces of four key points given whole.
[[gnu::always_inline]] inline TRowMiddle MiddleOf(const TGridPoint& k3, const TGridPoint& k2, const TGridPoint& k1,
                                                  const TGridPoint& k0) {
    return {PairOf(k3.z, k2.x), PairOf(k2.y, k2.z), PairOf(k1.x, k1.y), PairOf(k1.z, k0.x)};
}

// What stays the same in every row of a patch, held in locals of the row loop:
// the stores go through pointers that may alias any double, so anything read
// through a reference inside the loop would be read again after every store.
struct TPatchEnds {
    TPointLanes l0;
    TPointLanes l3;
    TPairPieces k0Pair;
    TPairPieces k3Pair;
    bool tail;  // K3 - 1 >= 0: K3's section is written
};

[[gnu::always_inline]] inline TPatchEnds PatchEnds(const TGridPoint& k0, const TGridPoint& k3, int32_t b,
                                                   int32_t span) {
    const TPointLanes l0 = LanesOf(k0);
    const TPointLanes l3 = LanesOf(k3);
    return {l0, l3, PiecesOf(l0, l0), PiecesOf(l3, l3), b - 3 * span - 1 >= 0};
}

// A span of 1: the row is just the six pieces of its four key points, `at`
// at its column b.
[[gnu::always_inline]] inline void WriteKeyRow(TGridPoint* at, const TPatchEnds& e, const TRowMiddle& m) {
    double* d = &at[-3].x;
    StoreLanes(d, e.l3.xy);
    StoreLanes(d + 2, m.k3zK2x);
    StoreLanes(d + 4, m.k2yz);
    StoreLanes(d + 6, m.k1xy);
    StoreLanes(d + 8, m.k1zK0x);
    StoreLanes(d + 10, e.l0.yz);
}

// The span of a patch: Span when the code knows it (1, 2, 4 or 8), otherwise
// span as given.
template <int32_t Span>
constexpr int32_t SpanOr(int32_t span) {
    return Span != 0 ? Span : span;
}

// The row count of a patch: Rows when the code knows it (5 or 9), otherwise
// rows as given.
template <int32_t Rows>
constexpr int32_t RowsOr(int32_t rows) {
    return Rows != 0 ? Rows : rows;
}

// ---------------------------------------------------------------------------
// Smooth patches, faces and tiles alike: K1 and K2 share one pair of
// coordinates, v, that runs from `from` to `to` down the rows; the third
// coordinate of each is its corner's. KeepX: v is [y z] and K1, K2 keep k0.x
// and k3.x; otherwise v is [x z] and they keep k0.y and k3.y. In a row of span
// s, K0's section is all k0, K2's and K3's sections all k3, and column K1 - k
// holds step k of s from K1 to K2.
//
// Across a row, the kept coordinate runs from k0's to k3's whatever the row,
// so it is worked out once for the patch; v's pair runs from v to v, and is
// worked out in each row, one pair a step.

// The kept coordinate at steps 1 .. s-1 across, each in both lanes; index k
// holds step k. A span is at most 64: a patch of 4 spans, or its first 3 and
// K3, lies in a row of 257 columns, and spans are powers of two.
inline constexpr int32_t kMaxSpan = 64;

template <int32_t Span>
struct TKeptAcross {
    TLanePair At[static_cast<std::size_t>(Span != 0 ? Span : kMaxSpan)];
};

// Rows folded at their middle (tiles) go out to the fold and come back, a row
// past the fold repeating row Last - row; faces run over all their rows.
template <bool Folded>
constexpr int32_t FoldOf(int32_t rows) {
    return Folded ? (rows - 1) / 2 : rows - 1;
}

// One row of a smooth patch of span s > 1 (even), `at` at its column b, v
// the row's running pair. kept: TKeptAcross of the patch.
template <int32_t Span, bool KeepX>
[[gnu::always_inline]] inline void WriteSmoothRow(TGridPoint* at, int32_t span, const TPatchEnds& e,
                                                  const TLanePair* kept, TLanePair v, const TRun& across,
                                                  TLanePair acrossScale) {
    const int32_t s = SpanOr<Span>(span);
    // K3's and K2's sections: k3 but for K2 itself, in the last pair.
    if (e.tail) {
        StorePairs(at - (4 * s - 1), s - 1, e.k3Pair);
    } else {
        StorePoint(at - 3 * s, e.l3);
        StorePairs(at - (3 * s - 1), s / 2 - 1, e.k3Pair);
    }
    if constexpr (KeepX) {
        StorePair(at - (2 * s + 1), {e.k3Pair.a, e.k3Pair.b, v});
    } else {
        StorePair(at - (2 * s + 1), {e.k3Pair.a, PairLowLow(e.k3Pair.b, v), PairLowHigh(e.k3Pair.c, v)});
    }

    // Between K2 and K1: the pair at K1 - k, K1 - k + 1 holds steps k and
    // k - 1, v's pair at each step from the row and the kept coordinate from
    // the patch.
    for (int32_t k = s - 1; k > 1; k -= 2) {
        const TLanePair hi = InterpolatePair(v, v, k, across, acrossScale);
        const TLanePair lo = InterpolatePair(v, v, k - 1, across, acrossScale);
        if constexpr (KeepX) {
            StorePair(at - s - k, {PairLowLow(kept[k], hi), PairHighLow(hi, kept[k - 1]), lo});
        } else {
            StorePair(at - s - k,
                      {PairLowLow(hi, kept[k]), PairHighLow(hi, lo), PairLowHigh(kept[k - 1], lo)});
        }
    }
    // Step 1 and K1.
    const TLanePair first = InterpolatePair(v, v, 1, across, acrossScale);
    if constexpr (KeepX) {
        StorePair(at - s - 1, {PairLowLow(kept[1], first), PairHighLow(first, e.k0Pair.a), v});
    } else {
        StorePair(at - s - 1,
                  {PairLowLow(first, kept[1]), PairHighLow(first, v), PairLowHigh(e.k0Pair.c, v)});
    }

    StorePairs(at - (s - 1), s / 2, e.k0Pair);
}

// The middle pieces of a span-1 row, from its running pair v: K1 and K2 keep
// x or y, taken from the pieces of the patch's ends.
template <bool KeepX>
[[gnu::always_inline]] inline TRowMiddle SmoothMiddle(TLanePair v, const TPatchEnds& e) {
    if constexpr (KeepX) {
        // [k3.z k3.x] [v.y v.z] [k0.x v.y] [v.z k0.x]
        return {e.k3Pair.b, v, PairLowLow(e.k0Pair.a, v), PairHighLow(v, e.k0Pair.a)};
    } else {
        // [k3.z v.x] [k3.y v.z] [v.x k0.y] [v.z k0.x]
        return {PairLowLow(e.k3Pair.b, v), PairLowHigh(e.k3Pair.c, v), PairLowLow(v, e.k0Pair.c),
                PairHighLow(v, e.k0Pair.a)};
    }
}

// One row of a smooth patch of any span, `at` at its column b, v the row's
// running pair.
template <int32_t Span, bool KeepX>
[[gnu::always_inline]] inline void WriteSmoothRowAt(TGridPoint* at, int32_t span, const TPatchEnds& e,
                                                    const TLanePair* kept, TLanePair v, const TRun& across,
                                                    TLanePair acrossScale) {
    if constexpr (Span == 1) {
        WriteKeyRow(at, e, SmoothMiddle<KeepX>(v, e));
    } else {
        WriteSmoothRow<Span, KeepX>(at, span, e, kept, v, across, acrossScale);
    }
}

// Rows R... of a smooth patch whose row count the code knows, unrolled whole,
// each with its weights down the rows as constants.
template <int32_t Span, bool KeepX, bool Folded, int32_t... R>
[[gnu::always_inline]] inline void WriteSmoothKnownRows(TGridPoint* at, int32_t span, const TPatchEnds& e,
                                                        const TLanePair* kept, TLanePair from, TLanePair to,
                                                        const TRun& across, TLanePair acrossScale,
                                                        std::integer_sequence<int32_t, R...>) {
    constexpr int32_t kLast = static_cast<int32_t>(sizeof...(R)) - 1;
    constexpr int32_t kFold = FoldOf<Folded>(kLast + 1);
    constexpr TRun kDown = RunOver(kFold);
    const TLanePair scale = PairBoth(kDown.Scale);
    (WriteSmoothRowAt<Span, KeepX>(at + R * kGridRowSlots, span, e, kept,
                                   InterpolatePair(from, to, R <= kFold ? R : kLast - R, kDown, scale), across,
                                   acrossScale),
     ...);
}

// The rows of a smooth patch, `at` at row 0, column b; rows >= 1. down is
// RunOver(FoldOf<Folded>(rows)). Rows known: the rows unroll whole, each
// with its weights as constants. Otherwise the weights are stepped from row
// to row: they are whole numbers of magnitude below 2^32, exact in a double,
// so adding or taking 1.0 gives exactly the doubles that converting the step
// gives.
template <int32_t Span, int32_t Rows, bool KeepX, bool Folded>
[[gnu::always_inline]] inline void WriteSmoothRows(TGridPoint* at, int32_t rows, int32_t span, int32_t b,
                                                   const TGridPoint& k0, const TGridPoint& k3, TLanePair from,
                                                   TLanePair to, const TRun& down) {
    const int32_t s = SpanOr<Span>(span);
    const TPatchEnds e = PatchEnds(k0, k3, b, s);
    const TRun across = RunOver(s);
    const TLanePair acrossScale = PairBoth(across.Scale);
    TKeptAcross<Span> kept;
    if constexpr (Span != 1) {
        const TLanePair p = PairBoth(KeepX ? k0.x : k0.y);
        const TLanePair q = PairBoth(KeepX ? k3.x : k3.y);
        for (int32_t k = 1; k < s; ++k) kept.At[k] = InterpolatePair(p, q, k, across, acrossScale);
    }
    if constexpr (Rows != 0) {
        WriteSmoothKnownRows<Span, KeepX, Folded>(at, s, e, kept.At, from, to, across, acrossScale,
                                                  std::make_integer_sequence<int32_t, Rows>{});
    } else {
        const int32_t last = rows - 1;
        const int32_t fold = FoldOf<Folded>(rows);
        const TLanePair scale = PairBoth(down.Scale);
        const TLanePair one = PairBoth(1.0);
        TStepWeights w = WeightsAt(0, down);
        int32_t r = 0;
        for (; r <= fold; ++r, at += kGridRowSlots) {
            WriteSmoothRowAt<Span, KeepX>(at, s, e, kept.At, InterpolateLanes(from, to, w.Back, w.Ahead, scale, down),
                                          across, acrossScale);
            w.Back = w.Back - one;
            w.Ahead = w.Ahead + one;
        }
        // Past the fold, back from step last - r.
        w = WeightsAt(last - r, down);
        for (; r < rows; ++r, at += kGridRowSlots) {
            WriteSmoothRowAt<Span, KeepX>(at, s, e, kept.At, InterpolateLanes(from, to, w.Back, w.Ahead, scale, down),
                                          across, acrossScale);
            w.Back = w.Back + one;
            w.Ahead = w.Ahead - one;
        }
    }
}

// ---------------------------------------------------------------------------
// Stepped patches (crystallized): each key point followed by s-1 copies of
// itself. Row 0 and the rows past the fold hold the near key points, rows
// 1 .. fold the far ones (a face: its start, then its end; a tile: near,
// far, near again past its fold).

// The pieces of the middle key points of one kind of row, near or far: a
// span of 1 writes the middle as it is, wider spans the pairs of K2 and K1.
template <int32_t Span>
struct TSteppedRowKind {
    TRowMiddle Middle;
};

template <int32_t Span>
    requires(Span != 1)
struct TSteppedRowKind<Span> {
    TPairPieces K2Pair;
    TPairPieces K1Pair;
};

template <int32_t Span>
[[gnu::always_inline]] inline TSteppedRowKind<Span> SteppedRowKind(const TRowMiddle& m) {
    if constexpr (Span == 1) {
        return {m};
    } else {
        const TPointLanes l2 = {PairHighLow(m.k3zK2x, m.k2yz), m.k2yz};
        const TPointLanes l1 = {m.k1xy, PairHighLow(m.k1xy, m.k1zK0x)};
        return {PiecesOf(l2, l2), PiecesOf(l1, l1)};
    }
}

// One row of a stepped patch, `at` at its column b.
template <int32_t Span>
[[gnu::always_inline]] inline void WriteSteppedRow(TGridPoint* at, int32_t span, const TPatchEnds& e,
                                                   const TSteppedRowKind<Span>& kind) {
    if constexpr (Span == 1) {
        WriteKeyRow(at, e, kind.Middle);
    } else {
        const int32_t s = SpanOr<Span>(span);
        const int32_t pairs = s / 2;
        if (e.tail) {
            StorePairs(at - (4 * s - 1), pairs, e.k3Pair);
        } else {
            StorePoint(at - 3 * s, e.l3);
        }
        StorePairs(at - (3 * s - 1), pairs, kind.K2Pair);
        StorePairs(at - (2 * s - 1), pairs, kind.K1Pair);
        StorePairs(at - (s - 1), pairs, e.k0Pair);
    }
}

// The rows of a stepped patch, `at` at row 0, column b; rows >= 1.
template <int32_t Span, int32_t Rows, bool Folded>
[[gnu::always_inline]] inline void WriteSteppedRows(TGridPoint* at, int32_t rows, int32_t span, int32_t b,
                                                    const TGridPoint& k0, const TGridPoint& k3,
                                                    const TRowMiddle& nearMiddle, const TRowMiddle& farMiddle) {
    const int32_t s = SpanOr<Span>(span);
    const TPatchEnds e = PatchEnds(k0, k3, b, s);
    const TSteppedRowKind<Span> nearRow = SteppedRowKind<Span>(nearMiddle);
    const TSteppedRowKind<Span> farRow = SteppedRowKind<Span>(farMiddle);
    // Three runs of equal rows: row 0, rows 1 .. fold, and the rest.
    const int32_t n = RowsOr<Rows>(rows);
    const int32_t farEnd = FoldOf<Folded>(n) + 1;
    WriteSteppedRow<Span>(at, s, e, nearRow);
    at += kGridRowSlots;
    int32_t r = 1;
    for (; r < farEnd; ++r, at += kGridRowSlots) WriteSteppedRow<Span>(at, s, e, farRow);
    for (; r < n; ++r, at += kGridRowSlots) WriteSteppedRow<Span>(at, s, e, nearRow);
}

// ---------------------------------------------------------------------------
// A whole patch from its two corners, faces and tiles alike.

// Where the patch's two lines, L1 in K1 and L2 in K2, run. KeepX: they keep
// A.x and B.x and run over y and z down the rows; otherwise they keep A.y and
// B.y and run over x and z. L1 starts at A and L2 ends at B; these are their
// other ends, the points a stepped patch jumps to (L1) or from (L2) between
// rows 0 and 1.
[[gnu::always_inline]] inline TGridPoint LineOneEnd(const TGridPoint& A, const TGridPoint& B, bool keepX) {
    return keepX ? TGridPoint{A.x, B.y, B.z} : TGridPoint{B.x, A.y, B.z};
}
[[gnu::always_inline]] inline TGridPoint LineTwoStart(const TGridPoint& A, const TGridPoint& B, bool keepX) {
    return keepX ? TGridPoint{B.x, A.y, A.z} : TGridPoint{A.x, B.y, A.z};
}

// The patch with corners A (every row of K0) and B (every row of K3) at b,
// `at` at row 0, column b, of a grid of `rows` rows (its RowCount, >= 1).
// Folded (a tile): the lines go out to their far ends at row (rows - 1) / 2
// (integer division rounds toward zero) and come back, a row past the fold
// repeating row rows - 1 - row; otherwise they run over all the rows. down is
// RunOver(FoldOf<Folded>(rows)). Smooth form: the lines' two running
// coordinates go as one pair per row, and the third is copied from the
// corners. Stepped form: row 0 and the rows past the fold hold the lines'
// near ends, rows 1 .. fold their far ends, so only rows 0-1 enclose area.
// Span and Rows: as WithPatchForm gives them.
template <int32_t Span, int32_t Rows, bool Crystallized, bool Folded>
[[gnu::always_inline]] inline void WritePatch(TGridPoint* at, int32_t rows, int32_t span, int32_t b, const TRun& down,
                                              const TGridPoint& A, const TGridPoint& B, bool keepX) {
    if constexpr (Crystallized) {
        WriteSteppedRows<Span, Rows, Folded>(at, rows, span, b, A, B, MiddleOf(B, LineTwoStart(A, B, keepX), A, A),
                                             MiddleOf(B, B, LineOneEnd(A, B, keepX), A));
    } else if (keepX) {
        WriteSmoothRows<Span, Rows, true, Folded>(at, rows, span, b, A, B, PairOf(A.y, A.z), PairOf(B.y, B.z),
                                                  down);
    } else {
        WriteSmoothRows<Span, Rows, false, Folded>(at, rows, span, b, A, B, PairOf(A.x, A.z), PairOf(B.x, B.z),
                                                   down);
    }
}

// ---------------------------------------------------------------------------
// What every patch of a run shares: its span and its rows, each a constant
// where the code knows it (KnownSpan, KnownRows: 0 where it is read at run
// time), and its form.
template <int32_t KnownSpan, int32_t KnownRows, bool Crystallized>
struct TPatchForm {
    int32_t Span;
    int32_t Rows;     // the grid's RowCount, >= 1
    TRun Down;        // RunOver(Rows - 1): a face's lines
    TRun FoldedDown;  // RunOver((Rows - 1) / 2): a tile's, out to the fold
};

// Calls write(form) with the TPatchForm of span, rows (>= 1) and
// crystallized. The usual spans (1, 2, 4, 8) each get code of their own with
// the span a constant, so that their sections unroll and the weights across
// them fold into constants; level 0 (span 1), the commonest patch of a full
// grid, also knows the standard grids' row counts (5 and 9), so that its rows
// unroll whole. Other spans and row counts take the same code with both read
// at run time. Decided once for a run, or for a shape.
template <typename Write>
inline void WithPatchForm(int32_t span, int32_t rows, bool crystallized, Write write) {
    const auto withForm = [&]<int32_t KnownSpan, int32_t KnownRows>() {
        const TRun down = RunOver(rows - 1);
        const TRun foldedDown = RunOver(FoldOf<true>(rows));
        if (crystallized) {
            write(TPatchForm<KnownSpan, KnownRows, true>{span, rows, down, foldedDown});
        } else {
            write(TPatchForm<KnownSpan, KnownRows, false>{span, rows, down, foldedDown});
        }
    };
    switch (span) {
        case 1:
            if (rows == 5) {
                withForm.template operator()<1, 5>();
            } else if (rows == 9) {
                withForm.template operator()<1, 9>();
            } else {
                withForm.template operator()<1, 0>();
            }
            break;
        case 2:
            withForm.template operator()<2, 0>();
            break;
        case 4:
            withForm.template operator()<4, 0>();
            break;
        case 8:
            withForm.template operator()<8, 0>();
            break;
        default:
            withForm.template operator()<0, 0>();
            break;
    }
}
