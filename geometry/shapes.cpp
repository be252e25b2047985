#include "shapes.h"

#include <algorithm>

#include "face.h"
#include "interpolate.h"

namespace {

// Which corner, P (0) or Q (1), gives each coordinate x, y, z of a face's
// corners A and B. Faces run around the sides first, so that dropping the
// last one or two rows leaves an open box or a sleeve.
struct TFaceCorners {
    uint8_t a[3];
    uint8_t b[3];
};

constexpr TFaceCorners kBoxFaces[kClosedBoxFaces] = {
    {{0, 0, 0}, {1, 0, 1}},  // side in the plane y = P.y
    {{1, 0, 0}, {1, 1, 1}},  // side in the plane x = Q.x
    {{1, 1, 0}, {0, 1, 1}},  // side in the plane y = Q.y
    {{0, 1, 0}, {0, 0, 1}},  // side in the plane x = P.x
    {{1, 1, 0}, {0, 0, 0}},  // floor, z = P.z (open boxes end here)
    {{0, 1, 1}, {1, 0, 1}},  // lid, z = Q.z (closed boxes only)
};

TGridPoint PickCorner(const uint8_t (&pick)[3], const TGridPoint& P, const TGridPoint& Q) {
    return {pick[0] ? Q.x : P.x, pick[1] ? Q.y : P.y, pick[2] ? Q.z : P.z};
}

}  // namespace

int32_t AddBox(TPointGrid* grid, int32_t span, int32_t b, TGridPoint P, TGridPoint Q,
               int32_t faceCount, bool crystallized) {
    // A box without faces would take no columns: the caller's next start,
    // the result minus span, stays at b.
    int32_t last = b + span;
    int32_t start = b;
    for (int32_t i = 0; i < faceCount; ++i) {
        const TFaceCorners& face = kBoxFaces[i];
        last = AddFace(grid, span, start, PickCorner(face.a, P, Q), PickCorner(face.b, P, Q), crystallized);
        start = last - span;
    }
    return last;
}

int32_t AddTile(TPointGrid* grid, int32_t span, int32_t b, TGridPoint P, TGridPoint Q, bool crystallized) {
    const int32_t k0 = b;
    const int32_t k1 = b - span;
    const int32_t k2 = b - 2 * span;
    const int32_t k3 = b - 3 * span;
    const int32_t n = grid->RowCount - 1;
    // The fold row; integer division rounds toward zero.
    const int32_t f = n / 2;
    // Rows 0 .. f are computed, rows f+1 .. n mirror or repeat them. With no
    // rows at all (n < 0) f would still be 0, so the computed rows stop at n.
    const int32_t top = std::min(f, n);

    for (int32_t i = 0; i <= n; ++i) GridPointAt(grid, i, k0) = P;

    if (!crystallized) {
        for (int32_t i = 0; i <= top; ++i) {
            const double y = Interpolate(P.y, Q.y, i, f);
            const double z = Interpolate(P.z, Q.z, i, f);
            GridPointAt(grid, i, k1) = {P.x, y, z};
            GridPointAt(grid, i, k2) = {Q.x, y, z};
        }
        // Out to Q's y and z at the fold row and back again.
        for (int32_t i = f + 1; i <= n; ++i) {
            GridPointAt(grid, i, k1) = GridPointAt(grid, n - i, k1);
            GridPointAt(grid, i, k2) = GridPointAt(grid, n - i, k2);
        }
    } else {
        const TGridPoint near1 = P;
        const TGridPoint near2 = {Q.x, P.y, P.z};
        const TGridPoint far1 = {P.x, Q.y, Q.z};
        const TGridPoint far2 = Q;
        for (int32_t i = 0; i <= n; ++i) {
            // Row 0 and the rows past the fold sit on the near edge; rows
            // 1 .. f on the far edge.
            const bool far = i >= 1 && i <= f;
            GridPointAt(grid, i, k1) = far ? far1 : near1;
            GridPointAt(grid, i, k2) = far ? far2 : near2;
        }
    }

    for (int32_t i = 0; i <= n; ++i) GridPointAt(grid, i, k3) = Q;

    if (span > 1) {
        if (crystallized) {
            FillStepped(grid, span, b);
        } else {
            FillSmooth(grid, span, b);
        }
    }
    return k3;
}
