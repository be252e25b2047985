#include "shapes.h"

#include <emmintrin.h>

#include "face.h"
#include "interpolate.h"
#include "patch_row.h"

namespace {

// One face of a box at level 0, where a face is its four key columns alone,
// ready for its rows: each row is six pieces, [K3.x K3.y], four middle
// pieces (patch_row.h's TRowMiddle), [K0.y K0.z].
struct TSteppedFace {
    __m128d K3xy;
    __m128d K0yz;
    TRowMiddle First;  // row 0's middle pieces
    TRowMiddle Rest;   // the other rows'
};

// The smooth form: the pair that runs down the rows, and the corners' part
// of the middle pieces, in face.cpp's two orientations.
struct TSmoothFace {
    __m128d K3xy;
    __m128d K0yz;
    __m128d From;
    __m128d To;
    bool SameY;
    TKeepX KeepX;  // when SameY
    TKeepY KeepY;  // otherwise
};

void StoreRow(TGridPoint* at, __m128d k3xy, const TRowMiddle& m, __m128d k0yz) {
    double* d = &at[-3].x;
    _mm_storeu_pd(d, k3xy);
    _mm_storeu_pd(d + 2, m.k3zK2x);
    _mm_storeu_pd(d + 4, m.k2yz);
    _mm_storeu_pd(d + 6, m.k1xy);
    _mm_storeu_pd(d + 8, m.k1zK0x);
    _mm_storeu_pd(d + 10, k0yz);
}

// A box at level 0, row by row across all of its faces: a face there is only
// four points a row, and the faces of a box share their rows' weights, so
// one pass over the rows writes every face, as AddFace would write each.
int32_t AddBoxLevel0(TPointGrid* grid, int32_t b, const TGridPoint (&corners)[kClosedBoxFaces][2], int32_t faceCount,
                     bool crystallized) {
    const int32_t rows = grid->RowCount;
    if (rows > 0) {
        TGridPoint* at = &GridPointAt(grid, 0, b);
        if (crystallized) {
            TSteppedFace faces[kClosedBoxFaces];
            for (int32_t i = 0; i < faceCount; ++i) {
                const TGridPoint& A = corners[i][0];
                const TGridPoint& B = corners[i][1];
                const bool sameY = A.y == B.y;
                const TGridPoint l1End = sameY ? TGridPoint{A.x, B.y, B.z} : TGridPoint{B.x, A.y, B.z};
                const TGridPoint l2Start = sameY ? TGridPoint{B.x, A.y, A.z} : TGridPoint{A.x, B.y, A.z};
                faces[i].K3xy = _mm_set_pd(B.y, B.x);
                faces[i].K0yz = _mm_set_pd(A.z, A.y);
                faces[i].First = MiddleOf(B, l2Start, A, A);
                faces[i].Rest = MiddleOf(B, B, l1End, A);
            }
            for (int32_t r = 0; r < rows; ++r, at += kGridRowSlots) {
                for (int32_t i = 0; i < faceCount; ++i) {
                    StoreRow(at - 4 * i, faces[i].K3xy, r == 0 ? faces[i].First : faces[i].Rest, faces[i].K0yz);
                }
            }
        } else {
            TSmoothFace faces[kClosedBoxFaces];
            for (int32_t i = 0; i < faceCount; ++i) {
                const TGridPoint& A = corners[i][0];
                const TGridPoint& B = corners[i][1];
                TSmoothFace& face = faces[i];
                face.K3xy = _mm_set_pd(B.y, B.x);
                face.K0yz = _mm_set_pd(A.z, A.y);
                face.SameY = A.y == B.y;
                if (face.SameY) {
                    face.From = _mm_set_pd(A.z, A.y);
                    face.To = _mm_set_pd(B.z, B.y);
                    face.KeepX = KeepX(B, A);
                } else {
                    face.From = _mm_set_pd(A.z, A.x);
                    face.To = _mm_set_pd(B.z, B.x);
                    face.KeepY = KeepY(B, A);
                }
            }
            const TRowsDown down = RowsDown(grid);
            TStepWeights row = down.Row0;
            for (int32_t r = 0; r < rows; ++r, at += kGridRowSlots) {
                for (int32_t i = 0; i < faceCount; ++i) {
                    const TSmoothFace& face = faces[i];
                    const __m128d v = InterpolatePair(face.From, face.To, row, down.Run);
                    StoreRow(at - 4 * i, face.K3xy,
                             face.SameY ? MiddleKeepingX(v, face.KeepX) : MiddleKeepingY(v, face.KeepY), face.K0yz);
                }
                StepOn(row);
            }
        }
    }
    return b - 4 * faceCount + 1;
}

}  // namespace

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
    if (span == 1) return AddBoxLevel0(grid, b, faces, faceCount, crystallized);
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
