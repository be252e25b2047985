#include "shapes.h"

#include "interpolate.h"
#include "patch_row.h"
#include "wide_rows.h"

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

// The corner a face's pick names, from the box's two corners.
TGridPoint PickCorner(const uint8_t (&pick)[3], const TGridPoint (&corners)[2]) {
    return {corners[pick[0]].x, corners[pick[1]].y, corners[pick[2]].z};
}

// The first faceCount faces of the box P-Q, each a patch of 4 * span
// columns, from `at` (row 0, column b) down. Unrolled, each face's corners are
// picked from P and Q at compile time rather than through the table at run
// time.
template <int32_t Rows, bool Crystallized>
void WriteBox(TGridPoint* at, int32_t rows, const TRun& down, int32_t span, int32_t b, const TGridPoint& P,
              const TGridPoint& Q, int32_t faceCount) {
    const TGridPoint corners[2] = {P, Q};
#pragma GCC unroll 6
    for (int32_t i = 0; i < faceCount; ++i) {
        const TFaceCorners& face = kBoxFaces[i];
        WriteFacePatch<Rows, Crystallized>(at, rows, down, span, b, PickCorner(face.a, corners),
                                           PickCorner(face.b, corners));
        b -= 4 * span;
        at -= 4 * span;
    }
}

#if defined(BOXES_WIDE_ROWS)
// WriteBox 32 bytes at a time (see WithWideRows).
template <int32_t Span, int32_t Rows, bool Crystallized>
BOXES_WIDE void WriteBoxWide(TGridPoint* at, int32_t rows, const TGridPoint& P, const TGridPoint& Q,
                             int32_t faceCount) {
    const TGridPoint corners[2] = {P, Q};
#pragma GCC unroll 6
    for (int32_t i = 0; i < faceCount; ++i) {
        const TFaceCorners& face = kBoxFaces[i];
        WriteFacePatchWide<Span, Rows, Crystallized>(at, rows, PickCorner(face.a, corners),
                                                     PickCorner(face.b, corners));
        at -= 4 * Span;
    }
}

// WriteTilePatch 32 bytes at a time (see WithWideRows).
template <int32_t Span, int32_t Rows, bool Crystallized>
BOXES_WIDE void WriteTileWide(TGridPoint* at, int32_t rows, const TGridPoint& P, const TGridPoint& Q) {
    WriteTilePatchWide<Span, Rows, Crystallized>(at, rows, P, Q);
}
#endif

}  // namespace

int32_t AddBox(TPointGrid* grid, int32_t span, int32_t b, TGridPoint P, TGridPoint Q,
               int32_t faceCount, bool crystallized) {
    // Each face starts 4 * span columns below the last; the box ends on the
    // last face's K3, one span above where the next face would start.
    const int32_t end = b - 4 * span * faceCount + span;
    const int32_t rows = grid->RowCount;
    if (rows <= 0) return end;
    // Every face runs down the same rows: the row count and the run are
    // worked out once for the box.
    TGridPoint* at = &GridPointAt(grid, 0, b);
    const TRun down = RunOver(rows - 1);
#if defined(BOXES_WIDE_ROWS)
    // The lowest column of the box: its last face's K3 section ends there.
    const bool wide = WithWideRows(span, rows, end - span + 1, [&](auto wideSpan, auto wideRows) {
        constexpr int32_t kSpan = decltype(wideSpan)::value;
        constexpr int32_t kRows = decltype(wideRows)::value;
        if (crystallized) {
            WriteBoxWide<kSpan, kRows, true>(at, rows, P, Q, faceCount);
        } else {
            WriteBoxWide<kSpan, kRows, false>(at, rows, P, Q, faceCount);
        }
    });
    if (wide) return end;
#endif
    WithStandardRows(span, rows, [&](auto standardRows) {
        constexpr int32_t kRows = decltype(standardRows)::value;
        if (crystallized) {
            WriteBox<kRows, true>(at, rows, down, span, b, P, Q, faceCount);
        } else {
            WriteBox<kRows, false>(at, rows, down, span, b, P, Q, faceCount);
        }
    });
    return end;
}

int32_t AddTile(TPointGrid* grid, int32_t span, int32_t b, TGridPoint P, TGridPoint Q, bool crystallized) {
    const int32_t rows = grid->RowCount;
    if (rows <= 0) return b - 3 * span;
    TGridPoint* at = &GridPointAt(grid, 0, b);
#if defined(BOXES_WIDE_ROWS)
    const bool wide = WithWideRows(span, rows, b - 4 * span + 1, [&](auto wideSpan, auto wideRows) {
        constexpr int32_t kSpan = decltype(wideSpan)::value;
        constexpr int32_t kRows = decltype(wideRows)::value;
        if (crystallized) {
            WriteTileWide<kSpan, kRows, true>(at, rows, P, Q);
        } else {
            WriteTileWide<kSpan, kRows, false>(at, rows, P, Q);
        }
    });
    if (wide) return b - 3 * span;
#endif
    WithStandardRows(span, rows, [&](auto standardRows) {
        constexpr int32_t kRows = decltype(standardRows)::value;
        if (crystallized) {
            WriteTilePatch<kRows, true>(at, rows, span, b, P, Q);
        } else {
            WriteTilePatch<kRows, false>(at, rows, span, b, P, Q);
        }
    });
    return b - 3 * span;
}
