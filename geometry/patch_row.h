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

// Rows 0 .. rows-1 of a patch with span > 1, `at` at row 0's column b; the
// span is Span when that is not 0, otherwise span. Kept out of line: a call
// per patch is little beside its 4 * span points a row, and inlined, these
// loops would crowd the level-0 loops out of their callers.
template <int32_t Span, typename Middle>
[[gnu::noinline]] void WritePatchRows(TGridPoint* at, int32_t rows, int32_t span, int32_t b, const TPointLanes& l0,
                                    const TPointLanes& l3, bool crystallized, Middle& middle) {
    const int32_t s = Span != 0 ? Span : span;
    const TPairPieces k0Pair = PiecesOf(l0, l0);
    const TPairPieces k3Pair = PiecesOf(l3, l3);
    const bool tail = b - 3 * s - 1 >= 0;
    const TRun across = RunOver(s);
    for (int32_t r = 0; r < rows; ++r, at += kGridRowSlots) {
        const TRowMiddle& m = middle(r);
        const TPointLanes l1 = {m.k1xy, _mm_shuffle_pd(m.k1xy, m.k1zK0x, 1)};
        const TPointLanes l2 = {_mm_shuffle_pd(m.k3zK2x, m.k2yz, 1), m.k2yz};
        WritePatchRow(at, s, tail, k0Pair, k3Pair, l1, l2, l3, crystallized, across);
    }
}

// The whole patch at b, rows 0 .. RowCount-1: k0 and k3 are the same in every
// row, and middle(row) gives the row's middle pieces; it is called once for
// each row, in turn from row 0. Level 0 (span 1), the commonest patch of a
// full grid, is just those six pieces per row and takes a loop of its own.
template <typename Middle>
inline void WritePatch(TPointGrid* grid, int32_t span, int32_t b, const TGridPoint& k0, const TGridPoint& k3,
                       bool crystallized, Middle middle) {
    const int32_t rows = grid->RowCount;
    if (rows <= 0) return;
    TGridPoint* at = &GridPointAt(grid, 0, b);
    const TPointLanes l0 = LanesOf(k0);
    const TPointLanes l3 = LanesOf(k3);
    if (span == 1) {
        for (int32_t r = 0; r < rows; ++r, at += kGridRowSlots) {
            const TRowMiddle& m = middle(r);
            double* d = &at[-3].x;
            _mm_storeu_pd(d, l3.xy);
            _mm_storeu_pd(d + 2, m.k3zK2x);
            _mm_storeu_pd(d + 4, m.k2yz);
            _mm_storeu_pd(d + 6, m.k1xy);
            _mm_storeu_pd(d + 8, m.k1zK0x);
            _mm_storeu_pd(d + 10, l0.yz);
        }
        return;
    }
    // The usual spans get a loop each, with the span a constant: their
    // sections unroll, and the weights across them fold into constants.
    switch (span) {
        case 2:
            WritePatchRows<2>(at, rows, span, b, l0, l3, crystallized, middle);
            break;
        case 4:
            WritePatchRows<4>(at, rows, span, b, l0, l3, crystallized, middle);
            break;
        case 8:
            WritePatchRows<8>(at, rows, span, b, l0, l3, crystallized, middle);
            break;
        default:
            WritePatchRows<0>(at, rows, span, b, l0, l3, crystallized, middle);
            break;
    }
}

// The middle pieces of four key points given whole.
inline TRowMiddle MiddleOf(const TGridPoint& k3, const TGridPoint& k2, const TGridPoint& k1, const TGridPoint& k0) {
    return {_mm_set_pd(k2.x, k3.z), _mm_set_pd(k2.z, k2.y), _mm_set_pd(k1.y, k1.x), _mm_set_pd(k0.x, k1.z)};
}

// The middle pieces when K1 = (k0.x, y, z) and K2 = (k3.x, y, z), with
// yz = [y z]: lines that keep their corners' x.
inline TRowMiddle MiddleKeepingX(__m128d yz, const TGridPoint& k3, const TGridPoint& k0) {
    const __m128d k0x = _mm_set1_pd(k0.x);
    return {_mm_set_pd(k3.x, k3.z), yz, _mm_unpacklo_pd(k0x, yz), _mm_shuffle_pd(yz, k0x, 1)};
}

// The middle pieces when K1 = (x, k0.y, z) and K2 = (x, k3.y, z), with
// xz = [x z]: lines that keep their corners' y.
inline TRowMiddle MiddleKeepingY(__m128d xz, const TGridPoint& k3, const TGridPoint& k0) {
    return {_mm_unpacklo_pd(_mm_set1_pd(k3.z), xz), _mm_shuffle_pd(_mm_set1_pd(k3.y), xz, 2),
            _mm_unpacklo_pd(xz, _mm_set1_pd(k0.y)), _mm_shuffle_pd(xz, _mm_set1_pd(k0.x), 1)};
}
