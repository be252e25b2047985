// The layout of a scene: the grid size a run fills, where LayoutScene stands
// each shape and why it stops, and that BuildScene writes exactly that layout:
// one table of scenes checks both the layout and the grid written from it.
//
// BuildScene is checked against ReferenceScene below, which places and writes
// each shape in a single loop of its own and shares nothing with LayoutScene
// but the geometry and the kind table: a layout that disagrees with the scene
// it describes shows up as a difference between the two records or between
// the two lists of shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "scene.h"
#include "shapes.h"
#include "named_cases.h"
#include "patch_corners.h"
#include "test_grid.h"

namespace {

const char* EndName(TLayoutEnd end) {
    switch (end) {
        case TLayoutEnd::AllPlaced: return "all placed";
        case TLayoutEnd::NoRows: return "no rows";
        case TLayoutEnd::GridFull: return "grid full";
        case TLayoutEnd::LevelTooHigh: return "level too high";
        case TLayoutEnd::GridTooNarrow: return "grid too narrow";
    }
    return "unknown";
}

TSceneLayout Layout(const TBoxSettings& s, int32_t hostRows = 0, int32_t hostCols = 0) {
    const TGridSize size = SceneGridSize(s.Size, hostRows, hostCols);
    TSceneLayout layout;
    LayoutScene(s, size.RowCount, size.ColCount, &layout);
    return layout;
}

constexpr TGridPoint kOrigin = {0, 0, 0};

// One shape as ReferenceScene placed it.
struct TRefShape {
    int32_t Kind;
    int32_t Index;
    int32_t FirstColumn;
    TGridPoint P;
    TGridPoint Q;
};

struct TRefScene {
    int64_t Span = 0;
    int32_t Rows = 0;
    int32_t Columns = 0;
    std::vector<TRefShape> Shapes;
    int64_t Cursor = 0;   // the first column left to the origin
    int32_t StopKind = -1;  // the first shape that did not fit; -1: none
    int32_t StopIndex = -1;
};

// The scene placed and written shape by shape in one loop: the cursor starts
// at the last column, each shape that fits is written there with AddShape and
// its kind's Patches, and the cursor moves to one span below the last key
// column it returns. Apart from the bookkeeping, this is the whole scene in one place.
TRefScene ReferenceScene(TPointGrid* grid, const TBoxSettings& settings) {
    constexpr double u = 0.0625;
    TRefScene out;
    out.Span = settings.Level <= 0 ? 1 : int64_t{1} << std::min(settings.Level, 31);
    const bool crystallized = settings.Crystallized;

    grid->Kind = 2;
    if (settings.Size == 0) {
        grid->RowCount = 5;
        grid->ColCount = 257;
    } else if (settings.Size == 1) {
        grid->RowCount = 9;
        grid->ColCount = 129;
    }
    out.Rows = grid->RowCount;
    out.Columns = std::clamp(grid->ColCount, 0, kGridRowSlots);
    out.Cursor = out.Columns - 1;
    if (out.Rows <= 0) return out;

    bool full = false;
    auto fits = [&](int32_t kind, int32_t index) {
        if (!full && 4 * out.Span * kShapeKindTable[kind].PatchCount > out.Cursor + 1) {
            full = true;
            out.StopKind = kind;
            out.StopIndex = index;
        }
        return !full;
    };
    const auto span = static_cast<int32_t>(std::min<int64_t>(out.Span, kGridRowSlots));

    // Each kind in the kind table's order, as many as its count setting asks
    // for; a shape of the kind stands 4u by 4u and its Height tall, and a row
    // of six climbs u above its tallest shape.
    TGridPoint P = {(0 - u) * 15, (0 - u) * 15, (0 - u) * 15};
    int32_t rowHeight = 0;
    for (int32_t kind = 0; kind < kShapeKinds; ++kind) {
        const TShapeKind& shape = kShapeKindTable[kind];
        const int32_t count = SettingValue(settings, shape.CountKey);
        for (int32_t i = 0; i < count && fits(kind, i); ++i) {
            const TGridPoint Q = {P.x + 4 * u, P.y + 4 * u, P.z + shape.Height * u};
            const auto b = static_cast<int32_t>(out.Cursor);
            out.Shapes.push_back({kind, i, b, P, Q});
            out.Cursor = AddShape(grid, span, b, P, Q, shape.Patches, crystallized) - span;
            // The layout moves its cursor by the shape's width alone.
            EXPECT_EQ(out.Cursor, b - 4 * out.Span * shape.PatchCount) << "kind " << kind << " index " << i;
            rowHeight = std::max(rowHeight, shape.Height);
            P.x = P.x + 5 * u;
            if (P.x > 1 - 4 * u) {
                P.x = (0 - u) * 15;
                P.z = P.z + (rowHeight + 1) * u;
                rowHeight = 0;
            }
        }
    }
    for (int32_t r = 0; r < out.Rows; ++r) {
        for (int64_t c = 0; c <= out.Cursor; ++c) GridPointAt(grid, r, static_cast<int32_t>(c)) = {0.0, 0.0, 0.0};
    }
    return out;
}


struct TGridSizeCase {
    const char* Name;
    int32_t Size;
    int32_t HostRows;
    int32_t HostCols;
    TGridSize Want;
};
void PrintTo(const TGridSizeCase& c, std::ostream* os) { *os << c.Name; }

const TGridSizeCase kGridSizes[] = {
    {"size 0", 0, 3, 40, {5, 257}},
    {"size 0 over a host grid of -1 x -1", 0, -1, -1, {5, 257}},
    {"size 1", 1, 3, 40, {9, 129}},
    {"size 1 over a host grid of 0 x 0", 1, 0, 0, {9, 129}},
    {"size 2", 2, 3, 40, {3, 40}},
    {"size -1", -1, 0, 300, {0, 300}},
    {"lowest size", INT32_MIN, -7, INT32_MAX, {-7, INT32_MAX}},
    {"highest size", INT32_MAX, 12, -3, {12, -3}},
};

class SceneGridSizeOf : public testing::TestWithParam<TGridSizeCase> {};

TEST_P(SceneGridSizeOf, StandardSizesAndTheHostsOwn) {
    const TGridSizeCase& c = GetParam();
    const TGridSize got = SceneGridSize(c.Size, c.HostRows, c.HostCols);
    EXPECT_EQ(got.RowCount, c.Want.RowCount);
    EXPECT_EQ(got.ColCount, c.Want.ColCount);
}

INSTANTIATE_TEST_SUITE_P(Table, SceneGridSizeOf, testing::ValuesIn(kGridSizes), kByName);

// One shape of a scene as the layout places it.
struct TWantShape {
    int32_t placement;  // its place in the layout's list
    int32_t kind;
    int32_t index;
    int32_t firstColumn;
    int32_t shapeRow;
    TGridPoint P;
    TGridPoint Q;
};

// A row of shapes as the layout lists it.
struct TWantRow {
    double z;
    int32_t first;
    int32_t count;
};

// Tile i of a scene made of tiles alone, level 0, Size 0: six to a row of
// shapes, the rows 1/16 apart.
TWantShape TileAlone(int32_t i) {
    const double x = -0.9375 + 0.3125 * (i % 6);
    const double z = -0.9375 + 0.0625 * (i / 6);
    return {i, kTileKind, i, 256 - 4 * i, i / 6, {x, -0.9375, z}, {x + 0.25, -0.6875, z}};
}

std::vector<TWantShape> TilesAlone(int32_t count) {
    std::vector<TWantShape> tiles;
    for (int32_t i = 0; i < count; ++i) tiles.push_back(TileAlone(i));
    return tiles;
}

// Scenes, each laid out by LayoutScene and written by BuildScene: how many
// shapes of each kind are placed, which shape ends the layout and why, how
// many columns are left to the origin, where the shapes named stand and in
// which rows of shapes; and that the grid shows every placed shape at its
// columns, the origin below them, and nothing else.
struct TSceneCase {
    const char* name;
    TBoxSettings settings;
    int32_t hostRows;
    int32_t hostCols;
    int64_t span;
    int32_t columns;
    int32_t placed[kShapeKinds];
    TLayoutEnd end;
    int32_t endKind;
    int32_t endIndex;
    int32_t originColumns;
    std::vector<TWantShape> shapes = {};  // some or all of the placements
    std::vector<TWantRow> rows = {};      // all of the rows of shapes, when given
};
void PrintTo(const TSceneCase& c, std::ostream* os) { *os << c.name; }

constexpr int32_t kMax = INT32_MAX;
constexpr TGridPoint kFirstP = {-0.9375, -0.9375, -0.9375};
constexpr TGridPoint kFirstBoxQ = {-0.6875, -0.6875, -0.4375};
const TSceneCase kScenes[] = {
    // A closed box at level 2 takes 6 x 16 = 96 of the 129 columns.
    {"closed boxes at level 2", {.Boxes0Count = 40, .Level = 2, .Size = 1}, 0, 0, 4, 129, {1, 0, 0, 0},
     TLayoutEnd::GridFull, kClosedBoxKind, 1, 33},
    {"two closed boxes at level 2", {.Boxes0Count = 2, .Level = 2, .Size = 0}, 0, 0, 4, 257, {2, 0, 0, 0},
     TLayoutEnd::AllPlaced, -1, -1, 65,
     {{1, kClosedBoxKind, 1, 160, 0, {-0.625, -0.9375, -0.9375}, {-0.375, -0.6875, -0.4375}}}},
    {"level 31", {.Boxes0Count = 40, .Level = 31, .Size = 1}, 0, 0, int64_t{1} << 31, 129, {0, 0, 0, 0},
     TLayoutEnd::LevelTooHigh, kClosedBoxKind, 0, 129},
    {"level beyond 31", {.Boxes2Count = 1, .Boxes3Count = 1, .Level = kMax, .Size = 0},
     0, 0, int64_t{1} << 31, 257, {0, 0, 0, 0},
     TLayoutEnd::LevelTooHigh, kSleeveKind, 0, 257},
    // The kinds share one cursor, in their order.
    {"one of each kind",
     {.Boxes0Count = 1, .Boxes1Count = 1, .Boxes2Count = 1, .Boxes3Count = 1, .Level = 0, .Size = 0},
     0, 0, 1, 257, {1, 1, 1, 1}, TLayoutEnd::AllPlaced, -1, -1, 193,
     {{0, kClosedBoxKind, 0, 256, 0, kFirstP, kFirstBoxQ},
      {1, kOpenBoxKind, 0, 232, 0, {-0.625, -0.9375, -0.9375}, {-0.375, -0.6875, -0.4375}},
      {2, kSleeveKind, 0, 212, 0, {-0.3125, -0.9375, -0.9375}, {-0.0625, -0.6875, -0.4375}},
      // A tile is flat: Q.z = P.z.
      {3, kTileKind, 0, 196, 0, {0, -0.9375, -0.9375}, {0.25, -0.6875, -0.9375}}},
     {{-0.9375, 0, 4}}},
    {"negative levels are level 0", {.Boxes0Count = 1, .Level = -3, .Size = 0}, 0, 0, 1, 257, {1, 0, 0, 0},
     TLayoutEnd::AllPlaced, -1, -1, 233, {{0, kClosedBoxKind, 0, 256, 0, kFirstP, kFirstBoxQ}}},
    {"nothing asked", {.Level = 2, .Size = 1}, 0, 0, 4, 129, {0, 0, 0, 0}, TLayoutEnd::AllPlaced, -1, -1, 129},
    {"nothing asked at level 0", {.Level = 0, .Size = 0}, 0, 0, 1, 257, {0, 0, 0, 0}, TLayoutEnd::AllPlaced, -1,
     -1, 257, {}, {}},
    {"negative counts place nothing",
     {.Boxes0Count = INT32_MIN, .Boxes1Count = -1, .Boxes2Count = -5, .Boxes3Count = 2, .Level = 0, .Size = 0},
     0, 0, 1, 257, {0, 0, 0, 2}, TLayoutEnd::AllPlaced, -1, -1, 249, TilesAlone(2)},
    // Boxes stand six to a row; the seventh starts a row 9/16 higher.
    {"seven closed boxes", {.Boxes0Count = 7, .Level = 0, .Size = 0}, 0, 0, 1, 257, {7, 0, 0, 0},
     TLayoutEnd::AllPlaced, -1, -1, 89,
     {{0, kClosedBoxKind, 0, 256, 0, kFirstP, kFirstBoxQ},
      {5, kClosedBoxKind, 5, 136, 0, {0.625, -0.9375, -0.9375}, {0.875, -0.6875, -0.4375}},
      {6, kClosedBoxKind, 6, 112, 1, {-0.9375, -0.9375, -0.375}, {-0.6875, -0.6875, 0.125}}},
     {{-0.9375, 0, 6}, {-0.375, 6, 1}}},
    // Tiles continue the row of a box, and the row's wrap, at tile index
    // 4, climbs a box's 9/16.
    {"tiles after a box", {.Boxes0Count = 1, .Boxes3Count = 6, .Level = 0, .Size = 0}, 0, 0, 1, 257,
     {1, 0, 0, 6}, TLayoutEnd::AllPlaced, -1, -1, 209,
     {{0, kClosedBoxKind, 0, 256, 0, kFirstP, kFirstBoxQ},
      {1, kTileKind, 0, 232, 0, {-0.625, -0.9375, -0.9375}, {-0.375, -0.6875, -0.9375}},
      {2, kTileKind, 1, 228, 0, {-0.3125, -0.9375, -0.9375}, {-0.0625, -0.6875, -0.9375}},
      {3, kTileKind, 2, 224, 0, {0, -0.9375, -0.9375}, {0.25, -0.6875, -0.9375}},
      {4, kTileKind, 3, 220, 0, {0.3125, -0.9375, -0.9375}, {0.5625, -0.6875, -0.9375}},
      {5, kTileKind, 4, 216, 0, {0.625, -0.9375, -0.9375}, {0.875, -0.6875, -0.9375}},
      {6, kTileKind, 5, 212, 1, {-0.9375, -0.9375, -0.375}, {-0.6875, -0.6875, -0.375}}},
     {{-0.9375, 0, 6}, {-0.375, 6, 1}}},
    // Rows of tiles alone stack 1/16 apart.
    {"seven tiles", {.Boxes3Count = 7, .Level = 0, .Size = 0}, 0, 0, 1, 257, {0, 0, 0, 7},
     TLayoutEnd::AllPlaced, -1, -1, 229, TilesAlone(7), {{-0.9375, 0, 6}, {-0.875, 6, 1}}},
    {"thirteen tiles", {.Boxes3Count = 13, .Level = 0, .Size = 0}, 0, 0, 1, 257, {0, 0, 0, 13},
     TLayoutEnd::AllPlaced, -1, -1, 205, TilesAlone(13), {{-0.9375, 0, 6}, {-0.875, 6, 6}, {-0.8125, 12, 1}}},
    // Six boxes fill their row: the tiles start a row of their own.
    {"tiles after a full row of boxes", {.Boxes0Count = 6, .Boxes3Count = 7, .Level = 0, .Size = 0}, 0, 0, 1,
     257, {6, 0, 0, 7}, TLayoutEnd::AllPlaced, -1, -1, 85,
     {{6, kTileKind, 0, 112, 1, {-0.9375, -0.9375, -0.375}, {-0.6875, -0.6875, -0.375}},
      {12, kTileKind, 6, 88, 2, {-0.9375, -0.9375, -0.3125}, {-0.6875, -0.6875, -0.3125}}},
     {{-0.9375, 0, 6}, {-0.375, 6, 6}, {-0.3125, 12, 1}}},
    // 64 tiles, the most a layout holds, in the most rows it has.
    {"tiles fill the grid to column 1", {.Boxes3Count = 1000, .Level = 0, .Size = 0}, 0, 0, 1, 257,
     {0, 0, 0, 64}, TLayoutEnd::GridFull, kTileKind, 64, 1, TilesAlone(64),
     {{-0.9375, 0, 6}, {-0.875, 6, 6}, {-0.8125, 12, 6}, {-0.75, 18, 6}, {-0.6875, 24, 6}, {-0.625, 30, 6},
      {-0.5625, 36, 6}, {-0.5, 42, 6}, {-0.4375, 48, 6}, {-0.375, 54, 6}, {-0.3125, 60, 4}}},
    // Five closed boxes take 120 columns; the nine left hold two tiles
    // but the sixth box ends the layout.
    {"counts at their maximum",
     {.Boxes0Count = kMax, .Boxes1Count = kMax, .Boxes2Count = kMax, .Boxes3Count = kMax, .Level = 0, .Size = 1},
     0, 0, 1, 129, {5, 0, 0, 0},
     TLayoutEnd::GridFull, kClosedBoxKind, 5, 9},
    {"boxes cut short in their first row", {.Boxes0Count = 6, .Level = 1, .Size = 1}, 0, 0, 2, 129,
     {2, 0, 0, 0}, TLayoutEnd::GridFull, kClosedBoxKind, 2, 33, {}, {{-0.9375, 0, 2}}},
    // Six open boxes take 120 of 129 columns: the seventh would start a
    // second row, but does not fit.
    {"a full row and no room for more", {.Boxes1Count = 7, .Level = 0, .Size = 1}, 0, 0, 1, 129, {0, 6, 0, 0},
     TLayoutEnd::GridFull, kOpenBoxKind, 6, 9, {}, {{-0.9375, 0, 6}}},
    // At level 3 a closed box is 192 columns wide, a tile 32: the box
    // alone is too wide, and the tile after it is left out all the same.
    {"a box too wide before a tile that fits", {.Boxes0Count = 1, .Boxes3Count = 1, .Level = 3, .Size = 1},
     0, 0, 8, 129, {0, 0, 0, 0},
     TLayoutEnd::LevelTooHigh, kClosedBoxKind, 0, 129},
    {"tiles at level 3", {.Boxes3Count = 10, .Level = 3, .Size = 1},
     0, 0, 8, 129, {0, 0, 0, 4}, TLayoutEnd::GridFull,
     kTileKind, 4, 1},
    {"a tile wider than the grid", {.Boxes3Count = 1, .Level = 6, .Size = 1}, 0, 0, 64, 129, {0, 0, 0, 0},
     TLayoutEnd::LevelTooHigh, kTileKind, 0, 129},
    // At level 1: 2 x 48 + 40 + 3 x 32 columns, leaving 25.
    {"sleeves after boxes", {.Boxes0Count = 2, .Boxes1Count = 1, .Boxes2Count = 5, .Level = 1, .Size = 0},
     0, 0, 2, 257, {2, 1, 3, 0}, TLayoutEnd::GridFull,
     kSleeveKind, 3, 25},
    // Host grids: a closed box needs 24 columns even at level 0.
    {"a host grid narrower than a box", {.Boxes0Count = 1, .Boxes3Count = 1, .Level = 0, .Size = 7},
     3, 20, 1, 20, {0, 0, 0, 0},
     TLayoutEnd::GridTooNarrow, kClosedBoxKind, 0, 20},
    {"a box at level 1 on a grid just wide enough at level 0", {.Boxes0Count = 1, .Level = 1, .Size = 7},
     3, 24, 2, 24,
     {0, 0, 0, 0}, TLayoutEnd::LevelTooHigh, kClosedBoxKind, 0, 24},
    {"an open box as wide as the grid after one more", {.Boxes1Count = 2, .Level = 0, .Size = 7},
     3, 20, 1, 20, {0, 1, 0, 0},
     TLayoutEnd::GridFull, kOpenBoxKind, 1, 0},
    {"a host grid with room for one tile", {.Boxes3Count = 2, .Level = 2, .Size = 7}, 3, 20, 4, 20, {0, 0, 0, 1},
     TLayoutEnd::GridFull, kTileKind, 1, 4},
    {"a host grid narrower than a tile", {.Boxes3Count = 1, .Level = 0, .Size = 7}, 3, 3, 1, 3, {0, 0, 0, 0},
     TLayoutEnd::GridTooNarrow, kTileKind, 0, 3},
    {"a host grid without columns", {.Boxes3Count = 1, .Level = 0, .Size = 7}, 3, -1, 1, 0, {0, 0, 0, 0},
     TLayoutEnd::GridTooNarrow, kTileKind, 0, 0},
    {"a host grid wider than a row", {.Boxes3Count = 1, .Level = 0, .Size = 7}, 3, 300, 1, 257, {0, 0, 0, 1},
     TLayoutEnd::AllPlaced, -1, -1, 253},
    {"a host grid without rows", {.Boxes3Count = 2, .Level = 0, .Size = 7},
     0, 40, 1, 40, {0, 0, 0, 0}, TLayoutEnd::NoRows,
     kTileKind, 0, 0},
    {"nothing asked of a grid without rows", {.Level = 0, .Size = 7}, -1, 40, 1, 40, {0, 0, 0, 0},
     TLayoutEnd::AllPlaced, -1, -1, 0},
};

class Scene : public testing::TestWithParam<TSceneCase> {};

TEST_P(Scene, TheLayoutAndTheGridItWrites) {
    const TSceneCase& c = GetParam();
    const TSceneLayout layout = Layout(c.settings, c.hostRows, c.hostCols);
    EXPECT_EQ(layout.Span, c.span);
    EXPECT_EQ(layout.ColumnCount, c.columns);
    int32_t placed = 0;
    for (int32_t k = 0; k < kShapeKinds; ++k) {
        const int32_t faces = kShapeKindTable[k].PatchCount;
        EXPECT_EQ(layout.Kinds[k].Faces, faces) << "kind " << k;
        EXPECT_EQ(layout.Kinds[k].Asked, SettingValue(c.settings, kShapeKindTable[k].CountKey)) << "kind " << k;
        EXPECT_EQ(layout.Kinds[k].Placed, c.placed[k]) << "kind " << k;
        EXPECT_EQ(layout.Kinds[k].ShapeColumns, 4 * c.span * faces) << "kind " << k;
        placed += c.placed[k];
    }
    ASSERT_EQ(layout.PlacementCount, placed);
    EXPECT_STREQ(EndName(layout.End), EndName(c.end));
    EXPECT_EQ(layout.EndKind, c.endKind);
    EXPECT_EQ(layout.EndIndex, c.endIndex);
    EXPECT_EQ(layout.OriginColumns, c.originColumns);

    for (const TWantShape& want : c.shapes) {
        SCOPED_TRACE(testing::Message() << "placement " << want.placement);
        ASSERT_LT(want.placement, layout.PlacementCount);
        const TShapePlacement& got = layout.Placements[want.placement];
        EXPECT_EQ(got.Kind, want.kind);
        EXPECT_EQ(got.Index, want.index);
        EXPECT_EQ(got.FirstColumn, want.firstColumn);
        EXPECT_EQ(got.ShapeRow, want.shapeRow);
        EXPECT_TRUE(SamePoint(got.P, want.P)) << "P " << Show(got.P) << ", want " << Show(want.P);
        EXPECT_TRUE(SamePoint(got.Q, want.Q)) << "Q " << Show(got.Q) << ", want " << Show(want.Q);
    }
    if (!c.rows.empty() || layout.PlacementCount == 0) {
        ASSERT_EQ(layout.ShapeRowCount, static_cast<int32_t>(c.rows.size()));
        for (std::size_t r = 0; r < c.rows.size(); ++r) {
            const TShapeRow& got = layout.ShapeRows[r];
            EXPECT_EQ(got.Z, c.rows[r].z) << "row " << r;
            EXPECT_EQ(got.First, c.rows[r].first) << "row " << r;
            EXPECT_EQ(got.Count, c.rows[r].count) << "row " << r;
        }
    }

    // The grid: each placed shape starts with its P and ends with its
    // last face's corner B in every row; the origin fills the columns
    // below the last shape, and nothing else of the record is written.
    const std::size_t allocated = static_cast<std::size_t>(std::max(c.hostRows, 9));
    TTestGrid record = MakeTestGrid(allocated, c.hostRows, c.hostCols);
    TPointGrid* grid = GridOf(record);
    BuildScene(grid, c.settings);
    const int32_t rows = grid->RowCount;
    for (int32_t n = 0; n < layout.PlacementCount; ++n) {
        const TShapePlacement& shape = layout.Placements[n];
        const auto last = static_cast<int32_t>(shape.FirstColumn - layout.Kinds[shape.Kind].ShapeColumns + 1);
        const TGridPoint far = LastCornerOf(kShapeKindTable[shape.Kind].Patches, shape.P, shape.Q);
        for (int32_t r = 0; r < rows; ++r) {
            EXPECT_TRUE(SamePoint(GridPointAt(grid, r, shape.FirstColumn), shape.P)) << "shape " << n << " row " << r;
            EXPECT_TRUE(SamePoint(GridPointAt(grid, r, last), far))
                << "shape " << n << " row " << r << ": " << Show(GridPointAt(grid, r, last)) << ", want "
                << Show(far);
        }
    }
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t col = 0; col < layout.OriginColumns; ++col) {
            ASSERT_TRUE(SamePoint(GridPointAt(grid, r, col), kOrigin)) << "row " << r << " column " << col;
        }
        for (int32_t col = 0; col < layout.ColumnCount; ++col) {
            ASSERT_TRUE(PointIsFinite(GridPointAt(grid, r, col))) << "row " << r << " column " << col;
        }
    }
    if (rows > 0 && layout.OriginColumns < layout.ColumnCount) {
        EXPECT_FALSE(SamePoint(GridPointAt(grid, 0, layout.OriginColumns), kOrigin));
    }
    EXPECT_EQ(FirstStrayByte(record, rows, layout.ColumnCount), kNoStrayByte);
}

INSTANTIATE_TEST_SUITE_P(Table, Scene, testing::ValuesIn(kScenes),
                         [](const testing::TestParamInfo<TSceneCase>& scene) { return TestName(scene.param.name); });

// Sixty-four tiles, the most shapes a layout holds, take the most rows of
// shapes it has.
TEST(LayoutScene, TheMostShapesTakeTheMostRows) {
    EXPECT_EQ(Layout(TBoxSettings{.Boxes3Count = 64, .Level = 0, .Size = 0}).ShapeRowCount, kMaxShapeRows);
}

// Settings drawn from ranges that reach every branch: counts small, large,
// negative and at the limits; levels that place many shapes, none, or
// overflow a doubling; the standard sizes and host grids of every shape.
struct TRandomCase {
    TBoxSettings Settings;
    int32_t HostRows;
    int32_t HostCols;
};

// Uniform in lo .. hi. std::mt19937_64 gives the same sequence on every
// platform, which the standard distributions do not.
int32_t Draw(std::mt19937_64& engine, int64_t lo, int64_t hi) {
    return static_cast<int32_t>(lo + static_cast<int64_t>(engine() % static_cast<uint64_t>(hi - lo + 1)));
}

int32_t DrawCount(std::mt19937_64& engine) {
    switch (Draw(engine, 0, 7)) {
        case 0: return 0;
        case 1: return Draw(engine, 1, 3);
        case 2: return Draw(engine, 0, 12);
        case 3: return Draw(engine, 0, 30);
        case 4: return Draw(engine, -5, -1);
        case 5: return Draw(engine, 0, 1) == 0 ? INT32_MIN : INT32_MAX;
        case 6: return static_cast<int32_t>(static_cast<uint32_t>(engine()));
        default: return Draw(engine, 31, 100000);
    }
}

TRandomCase DrawCase(std::mt19937_64& engine) {
    TRandomCase c;
    for (const TShapeKind& kind : kShapeKindTable) SetSettingValue(c.Settings, kind.CountKey, DrawCount(engine));
    // Most levels low enough to place many shapes in several rows.
    const int32_t levelRange = Draw(engine, 0, 3);
    c.Settings.Level = levelRange == 0 ? Draw(engine, -3, 35) : Draw(engine, 0, levelRange - 1);
    c.Settings.Crystallized = Draw(engine, 0, 1) == 1;
    const int32_t otherSizes[] = {2, -1, 7, INT32_MIN, INT32_MAX};
    c.Settings.Size = Draw(engine, 0, 2) < 2 ? Draw(engine, 0, 1) : otherSizes[Draw(engine, 0, 4)];
    c.HostRows = Draw(engine, -1, 12);
    c.HostCols = Draw(engine, -3, 300);
    return c;
}

std::string Describe(const TRandomCase& c) {
    const TBoxSettings& s = c.Settings;
    std::string counts = "counts";
    for (const TShapeKind& kind : kShapeKindTable) counts += " " + std::to_string(SettingValue(s, kind.CountKey));
    return counts + ", level " + std::to_string(s.Level) + (s.Crystallized ? ", stepped" : ", smooth") + ", size " +
           std::to_string(s.Size) + ", host " + std::to_string(c.HostRows) + " x " + std::to_string(c.HostCols);
}

// Why the reference's first shape left out was left out, worked out from
// the widths: with room in an empty grid, the shapes before it took the room;
// otherwise a lower level helps only when a level-0 shape fits.
TLayoutEnd ExpectedEnd(const TRefScene& ref, const TBoxSettings& s) {
    if (ref.Rows <= 0) {
        for (const TShapeKind& kind : kShapeKindTable) {
            if (SettingValue(s, kind.CountKey) > 0) return TLayoutEnd::NoRows;
        }
        return TLayoutEnd::AllPlaced;
    }
    if (ref.StopKind < 0) return TLayoutEnd::AllPlaced;
    const int64_t width = 4 * ref.Span * kShapeKindTable[ref.StopKind].PatchCount;
    if (width <= ref.Columns) return TLayoutEnd::GridFull;
    return 4 * kShapeKindTable[ref.StopKind].PatchCount <= ref.Columns ? TLayoutEnd::LevelTooHigh : TLayoutEnd::GridTooNarrow;
}

void CheckAgainstReference(const TRandomCase& c) {
    const std::size_t allocated = static_cast<std::size_t>(std::max(c.HostRows, 9));
    TTestGrid scene = MakeTestGrid(allocated, c.HostRows, c.HostCols);
    TTestGrid reference = MakeTestGrid(allocated, c.HostRows, c.HostCols);
    BuildScene(GridOf(scene), c.Settings);
    const TRefScene ref = ReferenceScene(GridOf(reference), c.Settings);
    ASSERT_TRUE(SameBytes(scene, reference)) << "BuildScene's record differs from the reference's";

    // The layout, its unused entries marked so that a write past the counts
    // shows.
    const TGridSize size = SceneGridSize(c.Settings.Size, c.HostRows, c.HostCols);
    EXPECT_EQ(size.RowCount, GridOf(scene)->RowCount);
    EXPECT_EQ(size.ColCount, GridOf(scene)->ColCount);
    TSceneLayout layout;
    std::memset(&layout, kSentinel, sizeof layout);
    LayoutScene(c.Settings, size.RowCount, size.ColCount, &layout);

    EXPECT_EQ(layout.Span, ref.Span);
    EXPECT_EQ(layout.RowCount, ref.Rows);
    EXPECT_EQ(layout.ColumnCount, ref.Columns);
    EXPECT_EQ(layout.OriginColumns, ref.Rows <= 0 ? 0 : ref.Cursor + 1);
    EXPECT_STREQ(EndName(layout.End), EndName(ExpectedEnd(ref, c.Settings)));
    if (ref.Rows > 0) {
        EXPECT_EQ(layout.EndKind, ref.StopKind);
        EXPECT_EQ(layout.EndIndex, ref.StopIndex);
    } else if (layout.End == TLayoutEnd::NoRows) {
        EXPECT_EQ(layout.EndIndex, 0);
        EXPECT_GT(layout.Kinds[layout.EndKind].Asked, 0);
        for (int32_t k = 0; k < layout.EndKind; ++k) EXPECT_LE(layout.Kinds[k].Asked, 0);
    }

    // The shapes, one for one, with bit-identical corners.
    ASSERT_EQ(layout.PlacementCount, static_cast<int32_t>(ref.Shapes.size()));
    int32_t placed[kShapeKinds] = {};
    for (int32_t n = 0; n < layout.PlacementCount; ++n) {
        const TShapePlacement& got = layout.Placements[n];
        const TRefShape& want = ref.Shapes[static_cast<std::size_t>(n)];
        EXPECT_EQ(got.Kind, want.Kind) << "shape " << n;
        EXPECT_EQ(got.Index, want.Index) << "shape " << n;
        EXPECT_EQ(got.FirstColumn, want.FirstColumn) << "shape " << n;
        EXPECT_TRUE(SamePoint(got.P, want.P)) << "shape " << n << " P " << Show(got.P) << ", want " << Show(want.P);
        EXPECT_TRUE(SamePoint(got.Q, want.Q)) << "shape " << n << " Q " << Show(got.Q) << ", want " << Show(want.Q);
        ++placed[want.Kind];
        // Every shape starts with its near corner, in every row.
        for (int32_t r = 0; r < ref.Rows; ++r) {
            EXPECT_TRUE(SamePoint(GridPointAt(GridOf(scene), r, got.FirstColumn), got.P)) << "shape " << n;
        }
    }
    for (int32_t k = 0; k < kShapeKinds; ++k) {
        EXPECT_EQ(layout.Kinds[k].Faces, kShapeKindTable[k].PatchCount);
        EXPECT_EQ(layout.Kinds[k].Placed, placed[k]) << "kind " << k;
        EXPECT_EQ(layout.Kinds[k].ShapeColumns, 4 * ref.Span * kShapeKindTable[k].PatchCount) << "kind " << k;
    }

    // The rows: runs of shapes sharing a P.z, each row higher than the last.
    int32_t rows = 0;
    for (int32_t n = 0; n < layout.PlacementCount; ++n) {
        const TGridPoint& P = ref.Shapes[static_cast<std::size_t>(n)].P;
        if (n == 0 || P.z != ref.Shapes[static_cast<std::size_t>(n) - 1].P.z) {
            ASSERT_LT(rows, layout.ShapeRowCount);
            EXPECT_EQ(layout.ShapeRows[rows].Z, P.z);
            EXPECT_EQ(layout.ShapeRows[rows].First, n);
            if (rows > 0) {
                EXPECT_GT(P.z, layout.ShapeRows[rows - 1].Z);
            }
            ++rows;
        }
        EXPECT_EQ(layout.Placements[n].ShapeRow, rows - 1) << "shape " << n;
    }
    ASSERT_EQ(layout.ShapeRowCount, rows);
    for (int32_t r = 0; r < rows; ++r) {
        const int32_t end = r + 1 < rows ? layout.ShapeRows[r + 1].First : layout.PlacementCount;
        EXPECT_EQ(layout.ShapeRows[r].Count, end - layout.ShapeRows[r].First) << "row " << r;
    }

    // Nothing past the counts was written.
    const auto* placementBytes = reinterpret_cast<const unsigned char*>(layout.Placements + layout.PlacementCount);
    const auto* placementEnd = reinterpret_cast<const unsigned char*>(layout.Placements + kMaxPlacements);
    EXPECT_TRUE(std::all_of(placementBytes, placementEnd, [](unsigned char b) { return b == kSentinel; }));
    const auto* rowBytes = reinterpret_cast<const unsigned char*>(layout.ShapeRows + layout.ShapeRowCount);
    const auto* rowEnd = reinterpret_cast<const unsigned char*>(layout.ShapeRows + kMaxShapeRows);
    EXPECT_TRUE(std::all_of(rowBytes, rowEnd, [](unsigned char b) { return b == kSentinel; }));
}

TEST(LayoutScene, AgreesWithTheSceneAndAReferenceOnRandomSettings) {
    std::mt19937_64 engine(0x5ce1a7);
    for (int n = 0; n < 4000; ++n) {
        const TRandomCase c = DrawCase(engine);
        SCOPED_TRACE(testing::Message() << "case " << n << ": " << Describe(c));
        ASSERT_NO_FATAL_FAILURE(CheckAgainstReference(c));
        if (HasFailure()) return;
    }
}

}  // namespace
