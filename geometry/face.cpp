#include "face.h"

#include "patch_row.h"

int32_t AddFace(TPointGrid* grid, int32_t span, int32_t b, TGridPoint A, TGridPoint B, bool crystallized) {
    const int32_t rows = grid->RowCount;
    if (rows > 0) WriteFacePatch(&GridPointAt(grid, 0, b), rows, RunOver(rows - 1), span, b, A, B, crystallized);
    return b - 3 * span;
}
