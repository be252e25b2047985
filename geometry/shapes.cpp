#include "shapes.h"

#include <emmintrin.h>

#include "face.h"
#include "interpolate.h"
#include "patch_row.h"

int32_t AddBox(TPointGrid* grid, int32_t span, int32_t b, TGridPoint P, TGridPoint Q,
               int32_t faceCount, bool crystallized) {
    // Each face's corners A and B. Faces run around the sides first, so that
    // dropping the last one or two leaves an open box or a sleeve.
    const TGridPoint faces[kClosedBoxFaces][2] = {
        {{P.x, P.y, P.z}, {Q.x, P.y, Q.z}},  // side in the plane y = P.y
        {{Q.x, P.y, P.z}, {Q.x, Q.y, Q.z}},  // side in the plane x = Q.x
        {{Q.x, Q.y, P.z}, {P.x, Q.y, Q.z}},  // side in the plane y = Q.y
        {{P.x, Q.y, P.z}, {P.x, P.y, Q.z}},  // side in the plane x = P.x
        {{Q.x, Q.y, P.z}, {P.x, P.y, P.z}},  // floor, z = P.z (open boxes end here)
        {{P.x, Q.y, Q.z}, {Q.x, P.y, Q.z}},  // lid, z = Q.z (closed boxes only)
    };
    const TRowsDown down = RowsDown(grid);
    // faceCount is at least 4, so `last` always ends as a face's last key
    // column.
    int32_t last = b;
    int32_t start = b;
    for (int32_t i = 0; i < faceCount; ++i) {
        last = AddFaceDown(grid, span, start, faces[i][0], faces[i][1], crystallized, down);
        start = last - span;
    }
    return last;
}

int32_t AddTile(TPointGrid* grid, int32_t span, int32_t b, TGridPoint P, TGridPoint Q, bool crystallized) {
    const int32_t n = grid->RowCount - 1;
    // The fold row; integer division rounds toward zero.
    const int32_t f = n / 2;

    if (crystallized) {
        // Row 0 and the rows past the fold sit on the near edge, rows 1 .. f
        // on the far edge.
        const TRowMiddle near = MiddleOf(Q, {Q.x, P.y, P.z}, P, P);
        const TRowMiddle far = MiddleOf(Q, Q, {P.x, Q.y, Q.z}, P);
        WritePatch(grid, span, b, P, Q, crystallized,
                   [near, far, f](int32_t i) { return i >= 1 && i <= f ? far : near; });
    } else {
        // Out to Q's y and z at the fold row and back again: a row past the
        // fold repeats row n - i, computed the same way. y and z go as one
        // pair; x is copied from the corners.
        WritePatch(grid, span, b, P, Q, crystallized,
                   [from = _mm_set_pd(P.z, P.y), to = _mm_set_pd(Q.z, Q.y), keep = KeepX(Q, P), out = RunOver(f), f,
                    n](int32_t i) { return MiddleKeepingX(InterpolatePair(from, to, i <= f ? i : n - i, out), keep); });
    }
    return b - 3 * span;
}
