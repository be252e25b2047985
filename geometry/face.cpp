#include "face.h"

#include <emmintrin.h>

#include "interpolate.h"
#include "patch_row.h"

TRowsDown RowsDown(const TPointGrid* grid) {
    const TRun run = RunOver(grid->RowCount - 1);
    return {run, WeightsAt(0, run)};
}

int32_t AddFace(TPointGrid* grid, int32_t span, int32_t b, TGridPoint A, TGridPoint B, bool crystallized) {
    return AddFaceDown(grid, span, b, A, B, crystallized, RowsDown(grid));
}

int32_t AddFaceDown(TPointGrid* grid, int32_t span, int32_t b, const TGridPoint& A, const TGridPoint& B,
                    bool crystallized, const TRowsDown& down) {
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
        WritePatch(grid, span, b, A, B, crystallized, [first, rest](int32_t j) { return j == 0 ? first : rest; });
        return b - 3 * span;
    }

    // Both lines share the two coordinates that run down the rows, computed
    // as one pair per row over RowCount - 1 steps; the third is copied from
    // the corners. Rows come in turn, so the row's weights step on from row
    // 0's.
    // The closures hold copies, not references: the writer's stores could
    // alias anything a reference reached, and it would load it again for
    // every row.
    if (sameY) {
        WritePatch(grid, span, b, A, B, crystallized,
                   [from = _mm_set_pd(A.z, A.y), to = _mm_set_pd(B.z, B.y), keep = KeepX(B, A), run = down.Run,
                    row = down.Row0](int32_t) mutable {
                       const TRowMiddle m = MiddleKeepingX(InterpolatePair(from, to, row, run), keep);
                       StepOn(row);
                       return m;
                   });
    } else {
        WritePatch(grid, span, b, A, B, crystallized,
                   [from = _mm_set_pd(A.z, A.x), to = _mm_set_pd(B.z, B.x), keep = KeepY(B, A), run = down.Run,
                    row = down.Row0](int32_t) mutable {
                       const TRowMiddle m = MiddleKeepingY(InterpolatePair(from, to, row, run), keep);
                       StepOn(row);
                       return m;
                   });
    }
    return b - 3 * span;
}
