// A patch written row by row, the one writer behind faces and tiles: each
// row's four key points are known, and the 4 * span columns from b downwards
// follow from them. Row by row the stores are contiguous (a row's points lie
// side by side, a column's 6168 bytes apart), and a patch takes one pass over
// its rows instead of one per key column and section.
#pragma once

#include <cstdint>

#include "interpolate.h"
#include "records.h"

// One row of the patch; `at` points at the row's column b, so at[-i] is
// column b - i. With the key columns K0 = b, K1 = b - span, K2 = b - 2*span
// and K3 = b - 3*span:
//   smooth form:  K0's section all k0; K1, then span-1 points interpolated
//                 from k1 to k2 (step k of span); K2, then span-1 copies of
//                 k3; K3's section all k3.
//   stepped form (crystallized): each key point followed by span-1 copies of
//                 itself.
// K3's section, below K3, is written only when K3 - 1 >= 0, so a patch whose
// K3 is column 0 ends there.
inline void WritePatchRow(TGridPoint* at, int32_t span, int32_t b, const TGridPoint& k0, const TGridPoint& k1,
                          const TGridPoint& k2, const TGridPoint& k3, bool crystallized) {
    const int32_t s = span;
    for (int32_t i = 0; i < s; ++i) at[-i] = k0;
    at -= s;
    at[0] = k1;
    if (crystallized) {
        for (int32_t k = 1; k < s; ++k) at[-k] = k1;
    } else {
        for (int32_t k = 1; k < s; ++k) {
            at[-k] = {Interpolate(k1.x, k2.x, k, s), Interpolate(k1.y, k2.y, k, s), Interpolate(k1.z, k2.z, k, s)};
        }
    }
    at -= s;
    at[0] = k2;
    const TGridPoint& afterK2 = crystallized ? k2 : k3;
    for (int32_t i = 1; i < s; ++i) at[-i] = afterK2;
    at -= s;
    at[0] = k3;
    if (b - 3 * s - 1 >= 0) {
        for (int32_t i = 1; i < s; ++i) at[-i] = k3;
    }
}

// The whole patch at b, rows 0 .. RowCount-1: k0 and k3 are the same in every
// row, and middle(row, k1, k2) gives the row's two middle key points. Level 0
// (span 1), the commonest patch of a full grid, is just the four key points
// of each row and takes a loop of its own.
template <typename Middle>
inline void WritePatch(TPointGrid* grid, int32_t span, int32_t b, const TGridPoint& k0, const TGridPoint& k3,
                       bool crystallized, Middle middle) {
    const int32_t rows = grid->RowCount;
    if (rows <= 0) return;
    TGridPoint* at = &GridPointAt(grid, 0, b);
    TGridPoint k1;
    TGridPoint k2;
    if (span == 1) {
        for (int32_t r = 0; r < rows; ++r, at += kGridRowSlots) {
            middle(r, k1, k2);
            at[0] = k0;
            at[-1] = k1;
            at[-2] = k2;
            at[-3] = k3;
        }
        return;
    }
    for (int32_t r = 0; r < rows; ++r, at += kGridRowSlots) {
        middle(r, k1, k2);
        WritePatchRow(at, span, b, k0, k1, k2, k3, crystallized);
    }
}
