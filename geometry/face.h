// Face patches: one flat rectangle of a shape written into 4 * span
// consecutive grid columns, walking from column b towards column 0.
//
// The key columns of a patch are K0 = b, K1 = b - span, K2 = b - 2*span and
// K3 = b - 3*span; the patch covers b down to b - 4*span + 1 (patch_row.h
// fills the sections between them). Only the strip between K1 and K2 encloses
// area: the first and last sections collapse onto the face's two corners, so
// the host draws the face as a rectangle of its own.
//
// Nothing here allocates, throws or blocks. AddFace does not check the grid's
// bounds: the caller keeps the patch inside columns 0 .. ColCount-1 and inside
// the rows the host allocated. Rows 0 .. RowCount-1 are written; a
// RowCount <= 0 writes nothing.
#pragma once

#include <cstdint>

#include "records.h"

// Writes the face with opposite corners A and B into the patch starting at
// column b and returns its last key column, b - 3*span; the next patch starts
// one span below that. span is a power of two (1, 2, 4, ..., as the levels
// give it): the sections between the key columns are written two points at a
// time.
// When A.y == B.y the patch crosses x from column to column and runs over y
// and z down the rows; otherwise it crosses y and runs over x and z.
// Smooth form: K1 and K2 are interpolated down the rows and the columns
// between them across. Stepped form (crystallized): one row of quads only,
// between rows 0 and 1; rows 1 .. RowCount-1 coincide.
int32_t AddFace(TPointGrid* grid, int32_t span, int32_t b, TGridPoint A, TGridPoint B, bool crystallized);
