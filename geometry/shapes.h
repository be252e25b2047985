// Boxes and tiles: shapes given by two opposite corners P and Q of an
// axis-aligned block, written as consecutive face patches (see face.h).
// Like AddFace, both take a span that is a power of two, walk from column b
// towards column 0, return their last key column, and leave the bounds to the
// caller. Nothing here allocates, throws or blocks.
#pragma once

#include <cstdint>

#include "records.h"

// Faces of the three box kinds: a closed box has all six, an open box lacks
// the lid (z = Q.z), a sleeve lacks both ends in z.
inline constexpr int32_t kClosedBoxFaces = 6;
inline constexpr int32_t kOpenBoxFaces = 5;
inline constexpr int32_t kSleeveFaces = 4;
// A tile is one patch of its own shape (AddTile).
inline constexpr int32_t kTilePatches = 1;

// Writes the first faceCount faces (4 .. 6) of the box P-Q, each a patch of
// 4 * span columns following the previous one without a gap, starting at
// column b. Returns the last key column of the last face,
// b - 4*span*faceCount + span.
int32_t AddBox(TPointGrid* grid, int32_t span, int32_t b, TGridPoint P, TGridPoint Q,
               int32_t faceCount, bool crystallized);

// Writes a tile, the square P-Q seen as a single patch folded across the
// grid's middle row: down to row (RowCount-1)/2 the columns go out to Q's y
// and z, below it they come back. Returns b - 3*span.
int32_t AddTile(TPointGrid* grid, int32_t span, int32_t b, TGridPoint P, TGridPoint Q, bool crystallized);
