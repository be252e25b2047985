#include "face.h"

#include "interpolate.h"
#include "patch_row.h"

int32_t AddFace(TPointGrid* grid, int32_t span, int32_t b, TGridPoint A, TGridPoint B, bool crystallized) {
    const int32_t o = grid->RowCount - 1;
    // Equal y (a NaN compares unequal, and -0.0 equals 0.0): the face lies in
    // a plane of constant y, so its lines L1 and L2 keep A.x and B.x and run
    // over y and z. Otherwise they keep A.y and B.y and run over x and z.
    const bool sameY = A.y == B.y;

    if (crystallized) {
        // L1 runs from A to its end and L2 from its start to B, each jumping
        // there between rows 0 and 1, so only rows 0-1 enclose area.
        const TGridPoint l1End = sameY ? TGridPoint{A.x, B.y, B.z} : TGridPoint{B.x, A.y, B.z};
        const TGridPoint l2Start = sameY ? TGridPoint{B.x, A.y, A.z} : TGridPoint{A.x, B.y, A.z};
        WritePatch(grid, span, b, A, B, crystallized, [&](int32_t j, TGridPoint& l1, TGridPoint& l2) {
            l1 = j == 0 ? A : l1End;
            l2 = j == 0 ? l2Start : B;
        });
    } else if (sameY) {
        WritePatch(grid, span, b, A, B, crystallized, [&](int32_t j, TGridPoint& l1, TGridPoint& l2) {
            const double y = Interpolate(A.y, B.y, j, o);
            const double z = Interpolate(A.z, B.z, j, o);
            l1 = {A.x, y, z};
            l2 = {B.x, y, z};
        });
    } else {
        WritePatch(grid, span, b, A, B, crystallized, [&](int32_t j, TGridPoint& l1, TGridPoint& l2) {
            const double x = Interpolate(A.x, B.x, j, o);
            const double z = Interpolate(A.z, B.z, j, o);
            l1 = {x, A.y, z};
            l2 = {x, B.y, z};
        });
    }
    return b - 3 * span;
}
