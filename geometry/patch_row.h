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
// Nothing here allocates, throws or blocks.
#pragma once

#include "lanes.h"

#include <cstdint>

#include "interpolate.h"
#include "records.h"

// A point in two registers that overlap in y: the pieces a point takes in
// memory start at its x or at its y, whichever way it lies against the 16-byte
// stores, and the one a computed point lacks is a single shuffle away.
struct TPointLanes {
    __m128d xy;
    __m128d yz;
};

// Built from the three doubles rather than loaded 16 bytes at a time: a point
// is often written just before, a double at a time, and a wide load of narrow
// stores cannot be forwarded from them, which stalls.
inline TPointLanes LanesOf(const TGridPoint& p) { return {_mm_set_pd(p.y, p.x), _mm_set_pd(p.z, p.y)}; }

// Two neighbouring points as the memory holds them: [x0 y0] [z0 x1] [y1 z1].
struct TPairPieces {
    __m128d a;
    __m128d b;
    __m128d c;
};

// lo is the point at the lower address (the higher column), hi the one after.
inline TPairPieces PiecesOf(const TPointLanes& lo, const TPointLanes& hi) {
    return {lo.xy, _mm_shuffle_pd(lo.yz, hi.xy, 1), hi.yz};
}

// Writes at[0] and at[1].
inline void StorePair(TGridPoint* at, const TPairPieces& pair) {
    double* d = &at->x;
    _mm_storeu_pd(d, pair.a);
    _mm_storeu_pd(d + 2, pair.b);
    _mm_storeu_pd(d + 4, pair.c);
}

// Writes at[0] .. at[2 * pairs - 1], the same pair over and over.
inline void StorePairs(TGridPoint* at, int32_t pairs, const TPairPieces& pair) {
    for (int32_t i = 0; i < pairs; ++i) StorePair(at + 2 * i, pair);
}

inline void StorePoint(TGridPoint* at, const TPointLanes& p) {
    _mm_storeu_pd(&at->x, p.xy);
    _mm_storeh_pd(&at->z, p.yz);
}

// One row of a patch with span s > 1 (so s is even); `at` points at the row's
// column b, so at[-i] is column b - i. With the key columns K0 = b,
// K1 = b - s, K2 = b - 2*s and K3 = b - 3*s:
//   smooth form:  K0's section all k0; K1, then s-1 points interpolated
//                 from k1 to k2 (step k of the run `across`, over s steps);
//                 K2, then s-1 copies of k3; K3's section all k3.
//   stepped form (crystallized): each key point followed by s-1 copies of
//                 itself.
// K3's section, below K3, is written only when `tail` (K3 - 1 >= 0); without
// it the row ends at K3. k0Pair and k3Pair are PiecesOf(k0, k0) and of k3,
// the same for every row.
inline void WritePatchRow(TGridPoint* at, int32_t s, bool tail, const TPairPieces& k0Pair,
                          const TPairPieces& k3Pair, const TPointLanes& k1, const TPointLanes& k2,
                          const TPointLanes& k3, bool crystallized, const TRun& across) {
    const int32_t pairs = s / 2;
    if (tail) {
        StorePairs(at - (4 * s - 1), pairs, k3Pair);
    } else {
        StorePoint(at - 3 * s, k3);
    }

    TGridPoint* section = at - (3 * s - 1);
    if (crystallized) {
        StorePairs(section, pairs, PiecesOf(k2, k2));
    } else {
        StorePairs(section, pairs - 1, k3Pair);
        StorePair(section + s - 2, PiecesOf(k3, k2));
    }

    // Column K1 - k holds step k; the pair at K1 - k, K1 - k + 1 takes its
    // pieces [x y] at step k, [z x] at steps k and k - 1, [y z] at step k - 1
    // straight from the same pieces of k1 and k2.
    section = at - (2 * s - 1);
    if (crystallized) {
        StorePairs(section, pairs, PiecesOf(k1, k1));
    } else {
        const TPairPieces from = PiecesOf(k1, k1);
        const TPairPieces to = PiecesOf(k2, k2);
        for (int32_t k = s - 1; k > 1; k -= 2) {
            StorePair(at - s - k, {InterpolatePair(from.a, to.a, k, across),
                                   InterpolatePair(from.b, to.b, k, k - 1, across),
                                   InterpolatePair(from.c, to.c, k - 1, across)});
        }
        const __m128d firstXY = InterpolatePair(from.a, to.a, 1, across);
        const __m128d firstZ = InterpolatePair(from.b, to.b, 1, across);
        StorePair(at - s - 1, {firstXY, _mm_unpacklo_pd(firstZ, k1.xy), k1.yz});
    }

    StorePairs(at - (s - 1), pairs, k0Pair);
}

// The four key points of a row, K3 K2 K1 K0 from the lowest address up, fill
// six pieces: [K3.x K3.y] [K3.z K2.x] [K2.y K2.z] [K1.x K1.y] [K1.z K0.x]
// [K0.y K0.z]. The first and last are the same in every row; these are the
// four between, all that a row's middle key points change.
struct TRowMiddle {
    __m128d k3zK2x;
    __m128d k2yz;
    __m128d k1xy;
    __m128d k1zK0x;
};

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

inline TPatchEnds PatchEnds(const TGridPoint& k0, const TGridPoint& k3, int32_t b, int32_t span) {
    const TPointLanes l0 = LanesOf(k0);
    const TPointLanes l3 = LanesOf(k3);
    return {l0, l3, PiecesOf(l0, l0), PiecesOf(l3, l3), b - 3 * span - 1 >= 0};
}

// One row, `at` at its column b, with span Span (or span when Span is 0).
// Level 0 (span 1), the commonest patch of a full grid, is just the six
// pieces of its four key points.
template <int32_t Span>
inline void WriteRow(TGridPoint* at, int32_t span, const TPatchEnds& e, const TRowMiddle& m, bool crystallized,
                     const TRun& across) {
    if constexpr (Span == 1) {
        double* d = &at[-3].x;
        _mm_storeu_pd(d, e.l3.xy);
        _mm_storeu_pd(d + 2, m.k3zK2x);
        _mm_storeu_pd(d + 4, m.k2yz);
        _mm_storeu_pd(d + 6, m.k1xy);
        _mm_storeu_pd(d + 8, m.k1zK0x);
        _mm_storeu_pd(d + 10, e.l0.yz);
    } else {
        const int32_t s = Span != 0 ? Span : span;
        const TPointLanes l1 = {m.k1xy, _mm_shuffle_pd(m.k1xy, m.k1zK0x, 1)};
        const TPointLanes l2 = {_mm_shuffle_pd(m.k3zK2x, m.k2yz, 1), m.k2yz};
        WritePatchRow(at, s, e.tail, e.k0Pair, e.k3Pair, l1, l2, e.l3, crystallized, across);
    }
}

// The middle pieces when K1 = (k0.x, y, z) and K2 = (k3.x, y, z), with
// yz = [y z]: lines that keep their corners' x. k0x is k0.x in both lanes,
// k3zx = [k3.z k3.x].
inline TRowMiddle MiddleKeepingX(__m128d yz, __m128d k3zx, __m128d k0x) {
    return {k3zx, yz, _mm_unpacklo_pd(k0x, yz), _mm_shuffle_pd(yz, k0x, 1)};
}

// The middle pieces when K1 = (x, k0.y, z) and K2 = (x, k3.y, z), with
// xz = [x z]: lines that keep their corners' y. Each argument but xz holds
// the named coordinate in both lanes.
inline TRowMiddle MiddleKeepingY(__m128d xz, __m128d k3z, __m128d k3y, __m128d k0y, __m128d k0x) {
    return {_mm_unpacklo_pd(k3z, xz), _mm_shuffle_pd(k3y, xz, 2), _mm_unpacklo_pd(xz, k0y),
            _mm_shuffle_pd(xz, k0x, 1)};
}

// The smooth patches, faces and tiles alike: K1 and K2 share one pair of
// coordinates that runs from From to To down the rows, the third coordinate
// of each is its corner's. KeepX: the pair is [y z] and K1, K2 keep k0.x and
// k3.x; otherwise it is [x z] and they keep k0.y and k3.y.
// Rows 0 .. Fold go out over steps 0 .. Fold of Down; each row after the
// fold repeats row Last - row (a tile, folded across its middle row; a face
// has Fold = Last = RowCount - 1 and no row after it).
struct TSmoothLines {
    __m128d From;
    __m128d To;
    TRun Down;
    int32_t Fold;
    int32_t Last;
    bool KeepX;
};

// The row loop of a smooth patch. Everything it reads is read once, into
// locals, before it: its weights and the pieces that do not change stay in
// registers instead of making a round trip through memory every row, which
// would chain each row's stores behind the last row's reloads. Multiply: Down
// is over a power of two steps (no zero steps, no divide), as in the standard
// grids; otherwise each row goes through the general interpolation.
template <int32_t Span, bool KeepX, bool Multiply>
inline void WriteSmoothRows(TGridPoint* at, int32_t rows, int32_t span, int32_t b, const TGridPoint& k0,
                            const TGridPoint& k3, const TSmoothLines& lines) {
    const TPatchEnds e = PatchEnds(k0, k3, b, span);
    const TRun across = RunOver(Span != 0 ? Span : span);
    const TRun down = lines.Down;
    const __m128d from = lines.From;
    const __m128d to = lines.To;
    const __m128d scale = _mm_set1_pd(down.Scale);
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d k0x = _mm_set1_pd(k0.x);
    const __m128d k0y = _mm_set1_pd(k0.y);
    const __m128d k3y = _mm_set1_pd(k3.y);
    const __m128d k3z = _mm_set1_pd(k3.z);
    const __m128d k3zx = _mm_set_pd(k3.x, k3.z);
    const int32_t fold = lines.Fold;
    const int32_t last = lines.Last;
    TStepWeights w = WeightsAt(0, down);
    int32_t r = 0;
    // Two legs: out to the fold, stepping the weights on, then back from step
    // Last - r, stepping them the other way. The weights are whole numbers of
    // magnitude below 2^32, exact in a double, so adding or taking 1.0 gives
    // exactly the doubles that converting the step gives.
    __m128d step = one;
    for (int32_t leg = 0; leg < 2; ++leg) {
        const int32_t end = leg == 0 ? (fold + 1 < rows ? fold + 1 : rows) : rows;
        for (; r < end; ++r, at += kGridRowSlots) {
            __m128d v;
            if constexpr (Multiply) {
                v = (w.Back * from + w.Ahead * to) * scale;
            } else {
                v = InterpolateLanes(from, to, w.Back, w.Ahead, scale, down);
            }
            const TRowMiddle m = KeepX ? MiddleKeepingX(v, k3zx, k0x) : MiddleKeepingY(v, k3z, k3y, k0y, k0x);
            WriteRow<Span>(at, span, e, m, false, across);
            w.Back = w.Back - step;
            w.Ahead = w.Ahead + step;
        }
        w = WeightsAt(last - r, down);
        step = -one;
    }
}

// The spans over 1 out of line, one call per patch: inlined, their long rows
// would crowd the level-0 loops out of their callers.
template <int32_t Span, bool KeepX, bool Multiply>
[[gnu::noinline]] void WriteSmoothRowsApart(TGridPoint* at, int32_t rows, int32_t span, int32_t b,
                                            const TGridPoint& k0, const TGridPoint& k3, const TSmoothLines& lines) {
    WriteSmoothRows<Span, KeepX, Multiply>(at, rows, span, b, k0, k3, lines);
}

template <bool KeepX, bool Multiply>
inline void WriteSmoothPatchAs(TGridPoint* at, int32_t rows, int32_t span, int32_t b, const TGridPoint& k0,
                               const TGridPoint& k3, const TSmoothLines& lines) {
    if (span == 1) {
        WriteSmoothRows<1, KeepX, Multiply>(at, rows, span, b, k0, k3, lines);
        return;
    }
    // The usual spans get a loop each, with the span a constant: their
    // sections unroll, and the weights across them fold into constants. Runs
    // that divide come from unusual grids only, and take the general loop.
    switch (Multiply ? span : 0) {
        case 2:
            WriteSmoothRowsApart<2, KeepX, Multiply>(at, rows, span, b, k0, k3, lines);
            break;
        case 4:
            WriteSmoothRowsApart<4, KeepX, Multiply>(at, rows, span, b, k0, k3, lines);
            break;
        case 8:
            WriteSmoothRowsApart<8, KeepX, Multiply>(at, rows, span, b, k0, k3, lines);
            break;
        default:
            WriteSmoothRowsApart<0, KeepX, Multiply>(at, rows, span, b, k0, k3, lines);
            break;
    }
}

// The whole smooth patch at b, rows 0 .. rows-1 (the grid's RowCount), K0 all k0 and K3 all k3.
inline void WriteSmoothPatch(TPointGrid* grid, int32_t span, int32_t b, const TGridPoint& k0, const TGridPoint& k3,
                             const TSmoothLines& lines, int32_t rows) {
    if (rows <= 0) return;
    TGridPoint* at = &GridPointAt(grid, 0, b);
    if (lines.Down.PowerOfTwo) {
        if (lines.KeepX) {
            WriteSmoothPatchAs<true, true>(at, rows, span, b, k0, k3, lines);
        } else {
            WriteSmoothPatchAs<false, true>(at, rows, span, b, k0, k3, lines);
        }
    } else if (lines.KeepX) {
        WriteSmoothPatchAs<true, false>(at, rows, span, b, k0, k3, lines);
    } else {
        WriteSmoothPatchAs<false, false>(at, rows, span, b, k0, k3, lines);
    }
}

// The stepped patches: row 0 and the rows after Fold hold Near, rows
// 1 .. Fold hold Far (a face: its start, then its end; a tile: near, far,
// near again past its fold).
struct TSteppedLines {
    TRowMiddle Near;
    TRowMiddle Far;
    int32_t Fold;
};

// The row loop of a stepped patch: three runs of equal rows. rows >= 1.
template <int32_t Span>
inline void WriteSteppedRows(TGridPoint* at, int32_t rows, int32_t span, int32_t b, const TGridPoint& k0,
                             const TGridPoint& k3, const TSteppedLines& lines) {
    const TPatchEnds e = PatchEnds(k0, k3, b, span);
    const TRun across = RunOver(Span != 0 ? Span : span);
    const TRowMiddle near = lines.Near;
    const TRowMiddle far = lines.Far;
    const int32_t farEnd = lines.Fold + 1 < rows ? lines.Fold + 1 : rows;
    WriteRow<Span>(at, span, e, near, true, across);
    at += kGridRowSlots;
    int32_t r = 1;
    for (; r < farEnd; ++r, at += kGridRowSlots) WriteRow<Span>(at, span, e, far, true, across);
    for (; r < rows; ++r, at += kGridRowSlots) WriteRow<Span>(at, span, e, near, true, across);
}

// As WriteSmoothRowsApart.
template <int32_t Span>
[[gnu::noinline]] void WriteSteppedRowsApart(TGridPoint* at, int32_t rows, int32_t span, int32_t b,
                                             const TGridPoint& k0, const TGridPoint& k3, const TSteppedLines& lines) {
    WriteSteppedRows<Span>(at, rows, span, b, k0, k3, lines);
}

// The whole stepped patch at b, rows 0 .. rows-1 (the grid's RowCount), K0 all k0 and K3 all k3.
inline void WriteSteppedPatch(TPointGrid* grid, int32_t span, int32_t b, const TGridPoint& k0, const TGridPoint& k3,
                              const TSteppedLines& lines, int32_t rows) {
    if (rows <= 0) return;
    TGridPoint* at = &GridPointAt(grid, 0, b);
    switch (span) {
        case 1:
            WriteSteppedRows<1>(at, rows, span, b, k0, k3, lines);
            break;
        case 2:
            WriteSteppedRowsApart<2>(at, rows, span, b, k0, k3, lines);
            break;
        case 4:
            WriteSteppedRowsApart<4>(at, rows, span, b, k0, k3, lines);
            break;
        case 8:
            WriteSteppedRowsApart<8>(at, rows, span, b, k0, k3, lines);
            break;
        default:
            WriteSteppedRowsApart<0>(at, rows, span, b, k0, k3, lines);
            break;
    }
}

// The middle pieces of four key points given whole.
inline TRowMiddle MiddleOf(const TGridPoint& k3, const TGridPoint& k2, const TGridPoint& k1, const TGridPoint& k0) {
    return {_mm_set_pd(k2.x, k3.z), _mm_set_pd(k2.z, k2.y), _mm_set_pd(k1.y, k1.x), _mm_set_pd(k0.x, k1.z)};
}

// The face with opposite corners A and B at b, as AddFace writes it, for a
// grid of `rows` rows (its RowCount) whose faces run down over `down`,
// RunOver(rows - 1): a box works both out once for all of its faces.
inline void WriteFacePatch(TPointGrid* grid, int32_t rows, const TRun& down, int32_t span, int32_t b,
                           const TGridPoint& A, const TGridPoint& B, bool crystallized) {
    // Equal y (a NaN compares unequal, and -0.0 equals 0.0): the face lies in
    // a plane of constant y, so its lines L1 and L2 keep A.x and B.x and run
    // over y and z. Otherwise they keep A.y and B.y and run over x and z.
    const bool sameY = A.y == B.y;

    if (crystallized) {
        // L1 runs from A to its end and L2 from its start to B, each jumping
        // there between rows 0 and 1, so only rows 0-1 enclose area.
        const TGridPoint l1End = sameY ? TGridPoint{A.x, B.y, B.z} : TGridPoint{B.x, A.y, B.z};
        const TGridPoint l2Start = sameY ? TGridPoint{B.x, A.y, A.z} : TGridPoint{A.x, B.y, A.z};
        WriteSteppedPatch(grid, span, b, A, B,
                          {MiddleOf(B, l2Start, A, A), MiddleOf(B, B, l1End, A), rows - 1}, rows);
        return;
    }

    // Both lines share the two coordinates that run down the rows, computed
    // as one pair per row over rows - 1 steps; the third is copied from the
    // corners.
    const int32_t last = rows - 1;
    if (sameY) {
        WriteSmoothPatch(grid, span, b, A, B, {_mm_set_pd(A.z, A.y), _mm_set_pd(B.z, B.y), down, last, last, true},
                         rows);
    } else {
        WriteSmoothPatch(grid, span, b, A, B, {_mm_set_pd(A.z, A.x), _mm_set_pd(B.z, B.x), down, last, last, false},
                         rows);
    }
}
