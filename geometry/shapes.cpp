#include "shapes.h"

#include "face.h"
#include "patch_row.h"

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
    const double xs[2] = {P.x, Q.x};
    const double ys[2] = {P.y, Q.y};
    const double zs[2] = {P.z, Q.z};
    return {xs[pick[0]], ys[pick[1]], zs[pick[2]]};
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
    const int32_t n = grid->RowCount - 1;
    // The fold row; integer division rounds toward zero.
    const int32_t f = n / 2;
    const TGridPoint far1 = {P.x, Q.y, Q.z};
    const TGridPoint near2 = {Q.x, P.y, P.z};

    if (crystallized) {
        // Row 0 and the rows past the fold sit on the near edge, rows 1 .. f
        // on the far edge.
        WritePatch(grid, span, b, P, Q, crystallized, [&](int32_t i, TGridPoint& k1, TGridPoint& k2) {
            const bool far = i >= 1 && i <= f;
            k1 = far ? far1 : P;
            k2 = far ? Q : near2;
        });
    } else {
        // Out to Q's y and z at the fold row and back again: a row past the
        // fold repeats row n - i, computed the same way.
        WritePatch(grid, span, b, P, Q, crystallized, [&](int32_t i, TGridPoint& k1, TGridPoint& k2) {
            const int32_t step = i <= f ? i : n - i;
            const double y = Interpolate(P.y, Q.y, step, f);
            const double z = Interpolate(P.z, Q.z, step, f);
            k1 = {P.x, y, z};
            k2 = {Q.x, y, z};
        });
    }
    return b - 3 * span;
}
