#include "face.h"

#include "interpolate.h"

namespace {

// Columns from-1 down to from-(span-1), every row, become copies of column key.
void CopySection(TPointGrid* grid, int32_t from, int32_t key, int32_t span) {
    const int32_t rows = grid->RowCount;
    for (int32_t r = 0; r < rows; ++r) {
        const TGridPoint source = GridPointAt(grid, r, key);
        for (int32_t k = 1; k < span; ++k) GridPointAt(grid, r, from - k) = source;
    }
}

}  // namespace

int32_t AddFace(TPointGrid* grid, int32_t span, int32_t b, TGridPoint A, TGridPoint B, bool crystallized) {
    const int32_t k0 = b;
    const int32_t k1 = b - span;
    const int32_t k2 = b - 2 * span;
    const int32_t k3 = b - 3 * span;
    const int32_t o = grid->RowCount - 1;
    // Equal y (a NaN compares unequal, and -0.0 equals 0.0): the face lies in
    // a plane of constant y, so its lines L1 and L2 keep A.x and B.x and run
    // over y and z. Otherwise they keep A.y and B.y and run over x and z.
    const bool sameY = A.y == B.y;

    for (int32_t j = 0; j <= o; ++j) GridPointAt(grid, j, k0) = A;

    if (!crystallized) {
        for (int32_t j = 0; j <= o; ++j) {
            const double z = Interpolate(A.z, B.z, j, o);
            if (sameY) {
                const double y = Interpolate(A.y, B.y, j, o);
                GridPointAt(grid, j, k1) = {A.x, y, z};
                GridPointAt(grid, j, k2) = {B.x, y, z};
            } else {
                const double x = Interpolate(A.x, B.x, j, o);
                GridPointAt(grid, j, k1) = {x, A.y, z};
                GridPointAt(grid, j, k2) = {x, B.y, z};
            }
        }
    } else {
        // L1 runs from A, L2 ends at B; each jumps from its start in row 0 to
        // its end in row 1 and stays there, so only rows 0-1 enclose area.
        const TGridPoint l1End = sameY ? TGridPoint{A.x, B.y, B.z} : TGridPoint{B.x, A.y, B.z};
        const TGridPoint l2Start = sameY ? TGridPoint{B.x, A.y, A.z} : TGridPoint{A.x, B.y, A.z};
        for (int32_t j = 0; j <= o; ++j) {
            GridPointAt(grid, j, k1) = j == 0 ? A : l1End;
            GridPointAt(grid, j, k2) = j == 0 ? l2Start : B;
        }
    }

    for (int32_t j = 0; j <= o; ++j) GridPointAt(grid, j, k3) = B;

    if (span > 1) {
        if (crystallized) {
            FillStepped(grid, span, b);
        } else {
            FillSmooth(grid, span, b);
        }
    }
    return k3;
}

void FillSmooth(TPointGrid* grid, int32_t span, int32_t b) {
    const int32_t k0 = b;
    const int32_t k1 = b - span;
    const int32_t k2 = b - 2 * span;
    const int32_t k3 = b - 3 * span;
    const int32_t rows = grid->RowCount;

    CopySection(grid, k0, k0, span);
    // The face proper: the only columns subdivided across, step k of span
    // from L1 to L2 in each row.
    for (int32_t r = 0; r < rows; ++r) {
        const TGridPoint p = GridPointAt(grid, r, k1);
        const TGridPoint q = GridPointAt(grid, r, k2);
        for (int32_t k = 1; k < span; ++k) {
            GridPointAt(grid, r, k1 - k) = {Interpolate(p.x, q.x, k, span), Interpolate(p.y, q.y, k, span),
                                            Interpolate(p.z, q.z, k, span)};
        }
    }
    // L2's section repeats B (column K3), not L2: the strip from L2 to it is
    // degenerate because L2 ends at B.
    CopySection(grid, k2, k3, span);
    if (k3 - 1 >= 0) CopySection(grid, k3, k3, span);
}

void FillStepped(TPointGrid* grid, int32_t span, int32_t b) {
    const int32_t k0 = b;
    const int32_t k1 = b - span;
    const int32_t k2 = b - 2 * span;
    const int32_t k3 = b - 3 * span;

    CopySection(grid, k0, k0, span);
    CopySection(grid, k1, k1, span);
    CopySection(grid, k2, k2, span);
    if (k3 - 1 >= 0) CopySection(grid, k3, k3, span);
}
