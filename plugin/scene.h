// The scene: which shapes a run makes, where each stands, which columns it takes.
//
// The layout (LayoutScene) is worked out apart from the grid, and BuildScene
// writes exactly what it says, so that whatever reports a layout reports the
// scene the module makes.
#pragma once

#include <bit>
#include <cstdint>
#include <iterator>

#include "records.h"
#include "settings.h"
#include "shapes.h"

// Columns per section of a face: 1 for level <= 0, otherwise 2^level. Levels
// of 31 and more give 2^31, wider than any grid, so that nothing is placed
// rather than a doubling overflowing.
int64_t SpanOf(int32_t level);
inline constexpr int32_t kLevelSpanStops = 31;

// The grid a run fills: its RowCount and ColCount once the Size setting has
// been applied.
struct TGridSize {
    int32_t RowCount;
    int32_t ColCount;
};

// Size 0 gives 5 rows x 257 columns and Size 1 9 x 129; any other Size keeps
// the host's hostRowCount and hostColCount as they are, even when they are
// zero, negative or wider than a row's 257 slots.
TGridSize SceneGridSize(int32_t size, int32_t hostRowCount, int32_t hostColCount);

// What each kind is: the one table the layout, the geometry, the
// explanation, the pictures and the tests take a kind's faces, setting,
// name, colour, patches and height from. A new kind of shape is a row here
// (and its count a setting).
struct TShapeKind {
    int32_t PatchCount;    // face patches per shape; a tile is a single patch
    TSettingKey CountKey;  // the setting that asks for shapes of the kind
    const char* Name;      // "closed box"
    const char* Plural;    // "closed boxes"
    const char* Colour;    // "#rrggbb", as every picture of a surface draws the kind
    TPatchSet Patches;     // the rows of kShapePatches each shape writes
    int32_t Height;        // Q.z - P.z, in layout units of 1/16: 8 for a box, 0 for a flat tile
};
// The kinds, in the order they are laid out; a kind's index is also the N of
// its BoxesNCount setting.
inline constexpr TShapeKind kShapeKindTable[] = {
    {kClosedBoxFaces, TSettingKey::Boxes0Count, "closed box", "closed boxes", "#c8553d", kClosedBoxPatches, 8},
    {kOpenBoxFaces, TSettingKey::Boxes1Count, "open box", "open boxes", "#e0a030", kOpenBoxPatches, 8},
    {kSleeveFaces, TSettingKey::Boxes2Count, "sleeve", "sleeves", "#3d7fc8", kSleevePatches, 8},
    {kTilePatches, TSettingKey::Boxes3Count, "tile", "tiles", "#4f9d5d", kTilePatch, 0},
};
static_assert([] {
    for (const TShapeKind& kind : kShapeKindTable) {
        if (kind.PatchCount != std::popcount(kind.Patches)) return false;
    }
    return true;
}(), "a kind's PatchCount counts its Patches");
// How many kinds the table has, and the index of each kind the code names.
inline constexpr int32_t kShapeKinds = static_cast<int32_t>(std::size(kShapeKindTable));
inline constexpr int32_t kClosedBoxKind = 0;
inline constexpr int32_t kOpenBoxKind = 1;
inline constexpr int32_t kSleeveKind = 2;
inline constexpr int32_t kTileKind = 3;

// The colour of a quad that belongs to no shape (the origin filler, the joins).
inline constexpr const char* kFillerColour = "#9a9a9a";

// Every shape takes at least 4 columns (a tile at level 0) out of at most 257,
// so no layout places more than 64 shapes.
inline constexpr int32_t kMaxPlacements = kGridRowSlots / 4;
// Shapes stand six to a row (see LayoutScene), so 64 shapes need at most 11
// rows.
inline constexpr int32_t kShapesPerRow = 6;
inline constexpr int32_t kMaxShapeRows = (kMaxPlacements + kShapesPerRow - 1) / kShapesPerRow;

// One kind of shape in a layout.
struct TKindLayout {
    int32_t Faces;        // face patches per shape: its kind's PatchCount
    int32_t Asked;        // the kind's count setting, as given (may be negative)
    int32_t Placed;       // shapes of the kind in the scene: 0 .. max(Asked, 0)
    int64_t ShapeColumns;  // columns one shape takes: 4 * span * Faces
};

// Why the layout ended.
enum class TLayoutEnd : int32_t {
    // Every shape asked for was placed.
    AllPlaced,
    // The grid has no rows (RowCount <= 0): no shape is placed, and no point
    // is written at all.
    NoRows,
    // The shape would fit in the empty grid, but the shapes before it have
    // left too few columns.
    GridFull,
    // The shape is wider than the whole grid at this level, but would fit at
    // level 0 (4 * Faces <= ColumnCount < ShapeColumns): a lower level helps.
    LevelTooHigh,
    // The shape is wider than the whole grid even at level 0
    // (4 * Faces > ColumnCount); a host grid of few or no columns.
    GridTooNarrow,
};

// A placed shape. Its columns run from FirstColumn down to
// FirstColumn - ShapeColumns + 1 of its kind.
struct TShapePlacement {
    int32_t Kind;         // an index into kShapeKindTable
    int32_t Index;        // the shape's index within its kind: 0 .. Placed - 1
    int32_t ShapeRow;     // index into TSceneLayout::ShapeRows
    int32_t FirstColumn;  // the column the shape starts at, its b
    TGridPoint P;         // near corner
    TGridPoint Q;         // far corner; a tile's Q.z is its P.z
};

// A row of shapes: placements First .. First + Count - 1, all with P.z == Z.
struct TShapeRow {
    double Z;
    int32_t First;
    int32_t Count;
};

// A whole layout. Of the two arrays only the first PlacementCount placements
// and the first ShapeRowCount rows belong to it.
struct TSceneLayout {
    int64_t Span;          // SpanOf(Level): columns per section of a face
    int32_t RowCount;      // the grid's RowCount; <= 0 writes no point
    int32_t ColumnCount;   // columns available: ColCount clamped to 0 .. 257
    TKindLayout Kinds[kShapeKinds];
    TLayoutEnd End;
    int32_t EndKind;       // the kind of the first shape left out; -1 for AllPlaced
    int32_t EndIndex;      // its index within its kind; -1 for AllPlaced
    int32_t OriginColumns;  // columns 0 .. OriginColumns-1 are set to the origin
    int32_t PlacementCount;
    int32_t ShapeRowCount;
    TShapePlacement Placements[kMaxPlacements];  // in layout order
    TShapeRow ShapeRows[kMaxShapeRows];          // climbing in z
};

// Lays out the settings' shapes on a grid of rowCount rows and colCount
// columns, as SceneGridSize gives them, into *layout; touches no grid. Every
// field of *layout is set except the array entries past PlacementCount and
// ShapeRowCount, which keep what they held.
// - A single column cursor starts at the last column, ColumnCount - 1, and
//   walks towards column 0: the closed boxes, the open boxes, the sleeves,
//   then the tiles, each kind's shapes in index order.
// - A shape is placed when its ShapeColumns <= cursor + 1; it starts at the
//   cursor, which then moves past it. The first shape that does not fit ends
//   the layout: it and every later shape of every kind are left out, and End,
//   EndKind and EndIndex say which it is and why. A count <= 0 places nothing
//   and ends nothing.
// - Corners, in units u = 1/16: the first shape's P is (-15u, -15u, -15u),
//   each shape's Q lies 4u beyond its P in x and y, and its kind's Height
//   in z (8u for a box, 0 for a tile). Each next shape stands 5u further
//   along x; after six the row is full and the next row starts back at
//   x = -15u, u higher than the row's tallest shape: 9u when the full row
//   holds a box, u when it holds tiles alone. Tiles continue the row the
//   boxes left off.
// - The columns from the final cursor down to 0 take the origin; with
//   rowCount <= 0 nothing is placed and OriginColumns is 0.
// Never fails.
void LayoutScene(const TBoxSettings& settings, int32_t rowCount, int32_t colCount, TSceneLayout* layout);

// Fills the grid from the settings:
// - Kind becomes 2, and RowCount and ColCount become SceneGridSize's.
// - Each shape of LayoutScene's layout is written at its placement, as
//   AddShape writes its kind's Patches; BuildScene walks the same layout code
//   and writes each shape as it is placed, keeping no list.
// - Columns 0 .. OriginColumns-1 of the layout are set to the origin.
// Only rows 0 .. RowCount-1 and columns 0 .. min(ColCount, 257)-1 are
// written, and nothing else of the record. Allocates nothing and never fails.
void BuildScene(TPointGrid* grid, const TBoxSettings& settings);
