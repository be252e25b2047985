// Face patches: one flat rectangle of a shape written into 4 * span
// consecutive grid columns, walking from column b towards column 0.
//
// The key columns of a patch are K0 = b, K1 = b - span, K2 = b - 2*span and
// K3 = b - 3*span; the patch covers b down to b - 4*span + 1. Only the strip
// between K1 and K2 encloses area: the first and last sections collapse onto
// the face's two corners, so the host draws the face as a rectangle of its own.
//
// None of these routines checks the grid's bounds: the caller keeps the patch
// inside columns 0 .. ColCount-1 and inside the rows the host allocated. Rows
// 0 .. RowCount-1 are written; a RowCount <= 0 writes nothing.
#pragma once

#include <cstdint>

#include "records.h"

// Writes the face with opposite corners A and B into the patch starting at
// column b and returns its last key column, b - 3*span; the next patch starts
// one span below that.
// When A.y == B.y the patch crosses x from column to column and runs over y
// and z down the rows; otherwise it crosses y and runs over x and z.
// Smooth form: K1 and K2 are interpolated down the rows and the columns
// between them across. Stepped form (crystallized): one row of quads only,
// between rows 0 and 1; rows 1 .. RowCount-1 coincide.
int32_t AddFace(TPointGrid* grid, int32_t span, int32_t b, TGridPoint A, TGridPoint B, bool crystallized);

// Fills the non-key columns of the patch at b from its key columns, which the
// caller has written: K0's section copies K0, the columns between K1 and K2
// are interpolated across, and K2's and K3's sections copy K3. K3's own
// section is written only when K3 - 1 >= 0. Call only with span > 1.
void FillSmooth(TPointGrid* grid, int32_t span, int32_t b);

// The stepped counterpart of FillSmooth: each key column's section holds
// copies of that key column. Call only with span > 1.
void FillStepped(TPointGrid* grid, int32_t span, int32_t b);
