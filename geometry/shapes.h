// Shapes: boxes, tiles and lone faces, each given by two opposite corners of
// an axis-aligned block and written as consecutive patches of 4 * span grid
// columns, walking from column b towards column 0.
//
// The key columns of a patch are K0 = b, K1 = b - span, K2 = b - 2*span and
// K3 = b - 3*span; the patch covers b down to b - 4*span + 1 (patch_row.h
// writes it). Only the strip between K1 and K2 encloses area: the first and
// last sections collapse onto the patch's two corners, so the host draws each
// face as a rectangle of its own. A shape's next patch starts one span below
// the last key column of the one before; a shape returns the last key column
// of its last patch.
//
// A shape is data: the patches it writes, as rows of kShapePatches. A new
// kind of shape is a new set of rows (and, for a new kind of patch, a new
// row).
//
// Nothing here allocates, throws or blocks. Nothing checks the grid's bounds:
// the caller keeps every patch inside columns 0 .. ColCount-1 and inside the
// rows the host allocated. Rows 0 .. RowCount-1 are written; a RowCount <= 0
// writes nothing.
#pragma once

#include <bit>
#include <cstdint>
#include <iterator>

#include "records.h"

// How a patch lies between its corners A (in K0) and B (in K3).
enum class TPatchShape : uint8_t {
    // A flat face: when A.y == B.y (a NaN compares unequal, -0.0 equals 0.0)
    // the patch crosses x from column to column and runs over y and z down
    // the rows; otherwise it crosses y and runs over x and z.
    Face,
    // A tile: it crosses x and runs over y and z out to the grid's middle row,
    // (RowCount - 1) / 2, and folds back over the same square below it.
    Tile,
};

// One patch of a shape with corners P and Q: which of them, P (0) or Q (1),
// gives each coordinate x, y, z of its corners A and B, and how it lies.
struct TShapePatch {
    uint8_t A[3];
    uint8_t B[3];
    TPatchShape Shape;
};

// Every patch a shape may write, in the order a shape writes them. The box's
// faces run around the sides first, so that dropping the last one or two
// leaves an open box or a sleeve.
inline constexpr TShapePatch kShapePatches[] = {
    {{0, 0, 0}, {1, 0, 1}, TPatchShape::Face},  // side y = P.y
    {{1, 0, 0}, {1, 1, 1}, TPatchShape::Face},  // side x = Q.x
    {{1, 1, 0}, {0, 1, 1}, TPatchShape::Face},  // side y = Q.y
    {{0, 1, 0}, {0, 0, 1}, TPatchShape::Face},  // side x = P.x
    {{1, 1, 0}, {0, 0, 0}, TPatchShape::Face},  // floor z = P.z
    {{0, 1, 1}, {1, 0, 1}, TPatchShape::Face},  // lid z = Q.z
    {{0, 0, 0}, {1, 1, 1}, TPatchShape::Tile},  // tile
};
inline constexpr int32_t kShapePatchCount = static_cast<int32_t>(std::size(kShapePatches));

// A set of rows of kShapePatches, bit i for row i.
using TPatchSet = uint32_t;
static_assert(kShapePatchCount <= 32, "a TPatchSet holds a bit per patch");

// The patch set of a box's first faceCount faces (rows 0 .. faceCount-1).
constexpr TPatchSet BoxFaces(int32_t faceCount) { return (TPatchSet{1} << faceCount) - 1; }

// The shapes the scene makes. A closed box has all six faces, an open box
// lacks the lid, a sleeve both the floor and the lid; a tile is one patch of
// its own shape.
inline constexpr TPatchSet kClosedBoxPatches = BoxFaces(6);
inline constexpr TPatchSet kOpenBoxPatches = BoxFaces(5);
inline constexpr TPatchSet kSleevePatches = BoxFaces(4);
inline constexpr TPatchSet kTilePatch = TPatchSet{1} << 6;
static_assert(kShapePatches[6].Shape == TPatchShape::Tile);

// Patches, and so columns of 4 * span, that each takes.
inline constexpr int32_t kClosedBoxFaces = std::popcount(kClosedBoxPatches);
inline constexpr int32_t kOpenBoxFaces = std::popcount(kOpenBoxPatches);
inline constexpr int32_t kSleeveFaces = std::popcount(kSleevePatches);
inline constexpr int32_t kTilePatches = std::popcount(kTilePatch);

// Writes the patches of `patches` of the shape P-Q, in the order of
// kShapePatches, each following the previous one without a gap, starting at
// column b, and returns the last key column of the last patch,
// b - 4*span*n + span for n patches. span is a power of two (1, 2, 4, ...,
// as the levels give it). Smooth form: the lines in K1 and K2 are
// interpolated down the rows and the columns between them across. Stepped
// form (crystallized): one row of quads only, between rows 0 and 1.
int32_t AddShape(TPointGrid* grid, int32_t span, int32_t b, const TGridPoint& P, const TGridPoint& Q,
                 TPatchSet patches, bool crystallized);

// The face with opposite corners A and B, a TPatchShape::Face patch alone,
// at b. Returns b - 3*span.
int32_t AddFace(TPointGrid* grid, int32_t span, int32_t b, TGridPoint A, TGridPoint B, bool crystallized);

// The first faceCount faces (4 .. 6) of the box P-Q: AddShape with
// BoxFaces(faceCount). Returns b - 4*span*faceCount + span.
int32_t AddBox(TPointGrid* grid, int32_t span, int32_t b, TGridPoint P, TGridPoint Q, int32_t faceCount,
               bool crystallized);

// The tile P-Q: AddShape with kTilePatch. Returns b - 3*span.
int32_t AddTile(TPointGrid* grid, int32_t span, int32_t b, TGridPoint P, TGridPoint Q, bool crystallized);
