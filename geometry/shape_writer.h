// The shapes of shapes.h as the patch writer writes them, for the code that
// writes many shapes of one form in a row: the scene decides the form once
// for a run (WithPatchForm) and writes each shape with WriteShape, inline,
// so that a shape costs the points it writes rather than calls and choices.
// AddShape, AddBox, AddTile and AddFace are the same code behind a call.
//
// Nothing here allocates, throws or blocks.
#pragma once

#include <cstdint>

#include "patch_row.h"
#include "records.h"
#include "shapes.h"

// The patches of `patches` of the shape P-Q from column b, as AddShape writes
// them, in a grid of form.Rows rows; returns the last key column of the last
// patch. Each patch's corners are picked from P and Q as kShapePatches says;
// unrolled, the picks and each patch's shape are constants.
template <int32_t KnownSpan, int32_t KnownRows, bool Crystallized>
[[gnu::always_inline]] inline int32_t WriteShape(const TPatchForm<KnownSpan, KnownRows, Crystallized>& form,
                                                 TPointGrid* grid, int32_t b, const TGridPoint& P,
                                                 const TGridPoint& Q, TPatchSet patches) {
    const int32_t span = SpanOr<KnownSpan>(form.Span);
    const int32_t rows = RowsOr<KnownRows>(form.Rows);
    const TGridPoint corners[2] = {P, Q};
    TGridPoint* at = &GridPointAt(grid, 0, b);
#pragma GCC unroll 32
    for (int32_t i = 0; i < kShapePatchCount; ++i) {
        if ((patches >> i & 1) == 0) continue;
        const TShapePatch& patch = kShapePatches[i];
        const TGridPoint A = {corners[patch.A[0]].x, corners[patch.A[1]].y, corners[patch.A[2]].z};
        const TGridPoint B = {corners[patch.B[0]].x, corners[patch.B[1]].y, corners[patch.B[2]].z};
        if (patch.Shape == TPatchShape::Tile) {
            WritePatch<KnownSpan, KnownRows, Crystallized, true>(at, rows, span, b, form.FoldedDown, A, B, true);
        } else {
            WritePatch<KnownSpan, KnownRows, Crystallized, false>(at, rows, span, b, form.Down, A, B, A.y == B.y);
        }
        b -= 4 * span;
        at -= 4 * span;
    }
    return b + span;
}
