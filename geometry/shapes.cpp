/*
 * Entry points declared in shapes.h: each reads the grid's RowCount, lets WithPatchForm choose the
 * patch form once, and writes through WriteShape or WritePatch; a RowCount of zero or less writes
 * nothing, but the shape still returns the column it would have ended on.
 */
#include "shapes.h"

#include <algorithm>

#include "shape_writer.h"

int32_t AddShape(TPointGrid* grid, int32_t span, int32_t b, const TGridPoint& P, const TGridPoint& Q,
                 TPatchSet patches, bool crystallized) {
    const int32_t rows = grid->RowCount;
    // With no rows this returns what WriteShape would: span 2, b 40, two patches gives 40 - 16 + 2
    // = 26.
    if (rows <= 0) return b - 4 * span * std::popcount(patches) + span;
    int32_t last = 0;
    WithPatchForm(span, rows, crystallized,
                  [&](const auto& form) { last = WriteShape(form, grid, b, P, Q, patches); });
    return last;
}

int32_t AddFace(TPointGrid* grid, int32_t span, int32_t b, TGridPoint A, TGridPoint B, bool crystallized) {
    const int32_t rows = grid->RowCount;
    if (rows <= 0) return b - 3 * span;
    WithPatchForm(span, rows, crystallized, [&]<int32_t KnownSpan, int32_t KnownRows, bool Crystallized>(
                                                const TPatchForm<KnownSpan, KnownRows, Crystallized>& form) {
        // A lone face chooses its lay as a face in WriteShape does: it crosses x when A.y equals
        // B.y.
        WritePatch<KnownSpan, KnownRows, Crystallized, false>(&GridPointAt(grid, 0, b), rows, span, b, form.Down, A,
                                                              B, A.y == B.y);
    });
    return b - 3 * span;
}

int32_t AddBox(TPointGrid* grid, int32_t span, int32_t b, TGridPoint P, TGridPoint Q, int32_t faceCount,
               bool crystallized) {
    // The clamp keeps BoxFaces' shift within 0 .. 6 faces.
    AddShape(grid, span, b, P, Q, BoxFaces(std::clamp(faceCount, 0, kClosedBoxFaces)), crystallized);
    return b - 4 * span * faceCount + span;
}

int32_t AddTile(TPointGrid* grid, int32_t span, int32_t b, TGridPoint P, TGridPoint Q, bool crystallized) {
    return AddShape(grid, span, b, P, Q, kTilePatch, crystallized);
}
