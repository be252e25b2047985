/*
 * Writes one face patch through WriteFacePatch, choosing the standard row count and the stepped or
 * smooth form as template arguments.
 */
#include "face.h"

#include "patch_row.h"

int32_t AddFace(TPointGrid* grid, int32_t span, int32_t b, TGridPoint A, TGridPoint B, bool crystallized) {
    const int32_t rows = grid->RowCount;
    // Even when nothing is written, the usual key column is returned, so the caller's walk of
    // patches goes on.
    if (rows <= 0) return b - 3 * span;
    TGridPoint* at = &GridPointAt(grid, 0, b);
    const TRun down = RunOver(rows - 1);
    WithStandardRows(span, rows, [&](auto standardRows) {
        // The row count arrives as the type's constant value, so it can be a template argument.
        constexpr int32_t kRows = decltype(standardRows)::value;
        if (crystallized) {
            WriteFacePatch<kRows, true>(at, rows, down, span, b, A, B);
        } else {
            WriteFacePatch<kRows, false>(at, rows, down, span, b, A, B);
        }
    });
    return b - 3 * span;
}
