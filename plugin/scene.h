// The scene: which shapes a run makes, where each stands, which columns it takes.
#pragma once

#include <cstdint>

#include "records.h"

// Columns per section of a face: 1 for level <= 0, otherwise 2^level. Levels
// of 31 and more give 2^31, wider than any grid, so that nothing is placed
// rather than a doubling overflowing.
int64_t SpanOf(int32_t level);

// Fills the grid from the settings:
// - Kind becomes 2; Size 0 sets 5 rows x 257 columns, Size 1 9 x 129, any
//   other Size keeps the host's RowCount and ColCount.
// - Shapes are laid out from the last column towards column 0: the closed
//   boxes, the open boxes, the sleeves, then the tiles, six to a row along x,
//   rows climbing in z.
// - Only columns 0 .. min(ColCount, 257)-1 of rows 0 .. RowCount-1 are
//   written. The first shape whose columns would reach below column 0 ends the
//   layout (it and every later shape are left out); every column left below
//   the shapes is set to the origin.
// Allocates nothing and never fails.
void BuildScene(TPointGrid* grid, const TBoxSettings& settings);
