#include "scene.h"

#include <algorithm>

#include "shape_writer.h"

namespace {

// The layout unit, u in the comments: every corner of the scene is a multiple
// of it.
constexpr double kUnit = 0.0625;

// The x at which a row starts, and the last x a shape may start at: a shape is
// 4u wide, and none reaches past x = 1.
constexpr double kRowStartX = (0 - kUnit) * 15;
constexpr double kLastStartX = 1 - 4 * kUnit;

// Shapes a row holds, stepping x as LayoutScene does: -15u, -10u, .., 10u.
constexpr int32_t CountShapesPerRow() {
    int32_t n = 0;
    double x = kRowStartX;
    do {
        ++n;
        x = x + 5 * kUnit;
    } while (!(x > kLastStartX));
    return n;
}
static_assert(CountShapesPerRow() == kShapesPerRow, "kMaxShapeRows rests on six shapes to a row");

// Why a shape `shapeColumns` wide, of `faces` patches, is left out of a
// grid of `columns` columns, the grid having rows. A patch is 4 * span
// columns, 4 at level 0, so 4 * faces is the shape at its narrowest.
TLayoutEnd WhyLeftOut(int64_t shapeColumns, int32_t faces, int32_t columns) {
    if (shapeColumns <= columns) return TLayoutEnd::GridFull;
    if (4 * faces <= columns) return TLayoutEnd::LevelTooHigh;
    return TLayoutEnd::GridTooNarrow;
}

}  // namespace

int64_t SpanOf(int32_t level) {
    if (level <= 0) return 1;
    return int64_t{1} << std::min(level, kLevelSpanStops);
}

TGridSize SceneGridSize(int32_t size, int32_t hostRowCount, int32_t hostColCount) {
    if (size == 0) return {5, 257};
    if (size == 1) return {9, 129};
    return {hostRowCount, hostColCount};
}

namespace {

// The layout itself, shared by LayoutScene, which records it, and BuildScene,
// which writes each shape as it is placed instead of keeping a list of them:
// sets every field of *layout but the two arrays, and calls
// place(placement, opensShapeRow) for each shape in layout order, where
// opensShapeRow says that the shape starts a new row of shapes.
template <typename Place>
void WalkLayout(const TBoxSettings& settings, int32_t rowCount, int32_t colCount, TSceneLayout& layout,
                Place place) {
    layout.Span = SpanOf(settings.Level);
    layout.RowCount = rowCount;
    // A row holds 257 points whatever the host claims.
    layout.ColumnCount = std::clamp(colCount, 0, kGridRowSlots);
    for (int32_t kind = 0; kind < kShapeKinds; ++kind) {
        const TShapeKind& shape = kShapeKindTable[kind];
        // At most 6 * 4 * 2^31 columns: well inside 64 bits.
        layout.Kinds[kind] = {shape.PatchCount, SettingValue(settings, shape.CountKey), 0, 4 * layout.Span * shape.PatchCount};
    }
    layout.End = TLayoutEnd::AllPlaced;
    layout.EndKind = -1;
    layout.EndIndex = -1;

    // The column the next shape starts at; 64-bit, so that a shape wider than
    // the grid compares without overflow.
    int64_t cursor = layout.ColumnCount - 1;
    TGridPoint P = {kRowStartX, kRowStartX, kRowStartX};
    TGridPoint Q = {P.x + 4 * kUnit, P.y + 4 * kUnit, P.z + 8 * kUnit};
    int32_t shapeRows = 0;
    bool rowOpen = false;  // the row at P.z has a shape already
    int32_t rowHeight = 0;  // the tallest shape of that row, in units u

    for (int32_t kind = 0; kind < kShapeKinds && layout.End == TLayoutEnd::AllPlaced; ++kind) {
        TKindLayout& of = layout.Kinds[kind];
        const int32_t height = kShapeKindTable[kind].Height;
        Q.z = P.z + height * kUnit;
        for (int32_t i = 0; i < of.Asked; ++i) {
            if (rowCount <= 0 || of.ShapeColumns > cursor + 1) {
                layout.End = rowCount <= 0 ? TLayoutEnd::NoRows
                                           : WhyLeftOut(of.ShapeColumns, of.Faces, layout.ColumnCount);
                layout.EndKind = kind;
                layout.EndIndex = i;
                break;
            }
            // Every shape placed takes at least 4 of at most 257 columns, and
            // six stand in a row: at most kMaxPlacements shapes in
            // kMaxShapeRows rows.
            const bool opensShapeRow = !rowOpen;
            if (opensShapeRow) ++shapeRows;
            rowOpen = true;
            rowHeight = std::max(rowHeight, height);
            // Placed, the shape lies in columns 0 .. 256.
            place(TShapePlacement{kind, i, shapeRows - 1, static_cast<int32_t>(cursor), P, Q}, opensShapeRow);
            of.Placed = i + 1;
            cursor -= of.ShapeColumns;

            P.x = P.x + 5 * kUnit;
            if (P.x > kLastStartX) {
                // The next row climbs u above the tallest shape of this one:
                // 9u over a row that holds a box (8u tall), u over a row of
                // flat tiles alone, so that rows of tiles stack u apart.
                P.x = kRowStartX;
                P.z = P.z + (rowHeight + 1) * kUnit;
                Q.z = P.z + height * kUnit;
                rowOpen = false;
                rowHeight = 0;
            }
            Q.x = P.x + 4 * kUnit;
        }
    }

    // Without rows no column is written, the origin's included.
    layout.OriginColumns = rowCount <= 0 ? 0 : static_cast<int32_t>(cursor + 1);
}

}  // namespace

void LayoutScene(const TBoxSettings& settings, int32_t rowCount, int32_t colCount, TSceneLayout* out) {
    TSceneLayout& layout = *out;
    layout.PlacementCount = 0;
    layout.ShapeRowCount = 0;
    WalkLayout(settings, rowCount, colCount, layout, [&](const TShapePlacement& shape, bool opensShapeRow) {
        if (opensShapeRow) layout.ShapeRows[layout.ShapeRowCount++] = {shape.P.z, layout.PlacementCount, 0};
        ++layout.ShapeRows[layout.ShapeRowCount - 1].Count;
        layout.Placements[layout.PlacementCount++] = shape;
    });
}

void BuildScene(TPointGrid* grid, const TBoxSettings& settings) {
    const TGridSize size = SceneGridSize(settings.Size, grid->RowCount, grid->ColCount);
    grid->Kind = kGridKind;
    grid->RowCount = size.RowCount;
    grid->ColCount = size.ColCount;

    // Whenever a shape is placed, span is at most 64 and every column lies in
    // 0 .. 256, so the geometry's 32-bit arithmetic cannot overflow.
    const int32_t span = static_cast<int32_t>(std::min<int64_t>(SpanOf(settings.Level), kGridRowSlots));
    // Without rows no shape is placed and no point is written, the origin's
    // included.
    if (size.RowCount <= 0) return;

    // Only the head of the layout is filled: its placements are written as
    // they come. The form of every patch is decided once for the run, and
    // each shape is written inline where it is placed.
    TSceneLayout layout;
    WithPatchForm(span, size.RowCount, settings.Crystallized, [&](const auto& form) {
        WalkLayout(settings, size.RowCount, size.ColCount, layout, [&](const TShapePlacement& shape, bool) {
            WriteShape(form, grid, shape.FirstColumn, shape.P, shape.Q, kShapeKindTable[shape.Kind].Patches);
        });
    });

    for (int32_t r = 0; r < layout.RowCount; ++r) {
        TGridPoint* row = &GridPointAt(grid, r, 0);
        for (int32_t c = 0; c < layout.OriginColumns; ++c) row[c] = {0.0, 0.0, 0.0};
    }
}
