#include "face.h"

#include <emmintrin.h>

#include "interpolate.h"
#include "patch_row.h"

int32_t AddFace(TPointGrid* grid, int32_t span, int32_t b, TGridPoint A, TGridPoint B, bool crystallized) {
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
                          {MiddleOf(B, l2Start, A, A), MiddleOf(B, B, l1End, A), grid->RowCount - 1});
        return b - 3 * span;
    }

    // Both lines share the two coordinates that run down the rows, computed
    // as one pair per row over RowCount - 1 steps; the third is copied from
    // the corners.
    const int32_t last = grid->RowCount - 1;
    const TRun down = RunOver(last);
    if (sameY) {
        WriteSmoothPatch(grid, span, b, A, B, {_mm_set_pd(A.z, A.y), _mm_set_pd(B.z, B.y), down, last, last, true});
    } else {
        WriteSmoothPatch(grid, span, b, A, B, {_mm_set_pd(A.z, A.x), _mm_set_pd(B.z, B.x), down, last, last, false});
    }
    return b - 3 * span;
}
