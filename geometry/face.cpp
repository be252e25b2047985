#include "face.h"

#include "lanes.h"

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
        const TRowMiddle first = MiddleOf(B, l2Start, A, A);
        const TRowMiddle rest = MiddleOf(B, B, l1End, A);
        WritePatch(grid, span, b, A, B, crystallized, [&](int32_t j) -> const TRowMiddle& { return j == 0 ? first : rest; });
        return b - 3 * span;
    }

    // Both lines share the two coordinates that run down the rows, computed
    // as one pair per row over RowCount - 1 steps; the third is copied from
    // the corners.
    // Rows come in turn, so the row's weights step on from row 0's.
    const TRun down = RunOver(grid->RowCount - 1);
    TStepWeights row = WeightsAt(0, down);
    if (sameY) {
        const __m128d from = _mm_set_pd(A.z, A.y);
        const __m128d to = _mm_set_pd(B.z, B.y);
        WritePatch(grid, span, b, A, B, crystallized,
                   [&](int32_t) {
                       const TRowMiddle m = MiddleKeepingX(InterpolatePair(from, to, row, down), B, A);
                       StepOn(row);
                       return m;
                   });
    } else {
        const __m128d from = _mm_set_pd(A.z, A.x);
        const __m128d to = _mm_set_pd(B.z, B.x);
        WritePatch(grid, span, b, A, B, crystallized,
                   [&](int32_t) {
                       const TRowMiddle m = MiddleKeepingY(InterpolatePair(from, to, row, down), B, A);
                       StepOn(row);
                       return m;
                   });
    }
    return b - 3 * span;
}
