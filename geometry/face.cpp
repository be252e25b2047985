#include "face.h"

#include "patch_row.h"

int32_t AddFace(TPointGrid* grid, int32_t span, int32_t b, TGridPoint A, TGridPoint B, bool crystallized) {
    WriteFacePatch(grid, grid->RowCount, RunOver(grid->RowCount - 1), span, b, A, B, crystallized);
    return b - 3 * span;
}
