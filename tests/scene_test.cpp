// The scene as BuildScene writes it: the grid's size, a box against AddBox's,
// each kind of shape as its row of the kind table says, how scenes beyond the
// grid's columns are cut short, and host grids of every shape. Where each
// shape stands, in the layout and in the grid, is layout_test.cpp's table of
// scenes.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "scene.h"
#include "shapes.h"
#include "named_cases.h"
#include "patch_corners.h"
#include "test_grid.h"

namespace {

constexpr TGridPoint kOrigin = {0, 0, 0};

struct TScene {
    TTestGrid Grid;
    int32_t Rows;
    int32_t Cols;  // columns written: min(ColCount, 257)
};

TScene Build(const TBoxSettings& s, std::size_t allocatedRows = 9, int32_t hostRows = 0, int32_t hostCols = 0) {
    TScene scene{MakeTestGrid(allocatedRows, hostRows, hostCols), 0, 0};
    BuildScene(GridOf(scene.Grid), s);
    scene.Rows = GridOf(scene.Grid)->RowCount;
    scene.Cols = std::clamp(GridOf(scene.Grid)->ColCount, 0, kGridRowSlots);
    return scene;
}

TGridPoint At(TScene& scene, int32_t row, int32_t col) { return GridPointAt(GridOf(scene.Grid), row, col); }

void ExpectColumnIs(TScene& scene, int32_t col, TGridPoint p) {
    for (int32_t r = 0; r < scene.Rows; ++r) {
        const TGridPoint got = At(scene, r, col);
        EXPECT_TRUE(SamePoint(got, p)) << "row " << r << " column " << col << ": got " << Show(got) << ", want "
                                       << Show(p);
    }
}

// Columns from..0 hold the origin, column from+1 does not (when it exists).
void ExpectOriginFrom(TScene& scene, int32_t from) {
    for (int32_t c = from; c >= 0; --c) ExpectColumnIs(scene, c, kOrigin);
    if (from + 1 < scene.Cols) {
        EXPECT_FALSE(SamePoint(At(scene, 0, from + 1), kOrigin)) << "column " << from + 1;
    }
}

void ExpectNothingStray(TScene& scene) {
    EXPECT_EQ(FirstStrayByte(scene.Grid, scene.Rows, scene.Cols), kNoStrayByte);
    for (int32_t r = 0; r < scene.Rows; ++r) {
        for (int32_t c = 0; c < scene.Cols; ++c) {
            ASSERT_TRUE(PointIsFinite(At(scene, r, c))) << r << ", " << c;
        }
    }
}


struct TSpanCase {
    const char* Name;
    int32_t Level;
    int64_t Span;
};
void PrintTo(const TSpanCase& c, std::ostream* os) { *os << c.Name; }

const TSpanCase kSpanCases[] = {
    {"lowest level", INT32_MIN, 1},
    {"level -1", -1, 1},
    {"level 0", 0, 1},
    {"level 1", 1, 2},
    {"level 2", 2, 4},
    {"level 6", 6, 64},
    {"level 30", 30, int64_t{1} << 30},
    {"level 31", 31, int64_t{1} << 31},
    {"level 32", 32, int64_t{1} << 31},
    {"highest level", INT32_MAX, int64_t{1} << 31},
};

class SpanOfLevel : public testing::TestWithParam<TSpanCase> {};

TEST_P(SpanOfLevel, DoublesPerLevelAndNeverOverflows) { EXPECT_EQ(SpanOf(GetParam().Level), GetParam().Span); }

INSTANTIATE_TEST_SUITE_P(Table, SpanOfLevel, testing::ValuesIn(kSpanCases), kByName);

// Each kind of the kind table, written as AddShape writes its Patches, is
// its patches written one by one, by AddFace or AddTile, each where the one
// before ended, with the corners the box's geometry gives them
// (patch_corners.h); a box kind is also what AddBox writes with its Faces, a
// tile what AddTile writes. At every span, in both forms, on grids of 1 to 9
// rows, for corners of both orientations, a flat box and a y that is not a
// number, byte for byte.
struct TCornerCase {
    const char* Name;
    TGridPoint P;
    TGridPoint Q;
};

const TCornerCase kCornerCases[] = {
    {"faces of both orientations", {-0.5, 0.25, -0.75}, {0.125, 0.5, 0.0625}},
    {"flat", {0, 0.5, 0}, {1, 0.5, 2}},
    // No face has equal y.
    {"y not a number", {0.1, std::numeric_limits<double>::quiet_NaN(), -0.3}, {0.7, 0.2, 0.9}},
};

class ShapeKind : public testing::TestWithParam<int32_t> {};

TEST_P(ShapeKind, IsItsPatchesOneByOne) {
    const TShapeKind& kind = kShapeKindTable[GetParam()];
    const std::vector<TPatchCorners> stated = PatchCornersOf({}, {});
    ASSERT_EQ(stated.size(), static_cast<std::size_t>(kShapePatchCount)) << "patch_corners.h states every patch";
    for (const TCornerCase& corners : kCornerCases) {
        const std::vector<TPatchCorners> patches = PatchCornersOf(corners.P, corners.Q);
        for (int32_t rows : {1, 2, 5, 9}) {
            for (int32_t span : {1, 2, 4, 8}) {
                for (bool crystallized : {false, true}) {
                    SCOPED_TRACE(testing::Message() << corners.Name << ", rows " << rows << " span " << span
                                                    << " crystallized " << crystallized);
                    const int32_t b = 4 * span * kind.PatchCount + 2;
                    TTestGrid byPatches = MakeTestGrid(9, rows, b + 3);
                    TTestGrid oneByOne = MakeTestGrid(9, rows, b + 3);
                    const int32_t last = AddShape(GridOf(byPatches), span, b, corners.P, corners.Q, kind.Patches,
                                                  crystallized);
                    EXPECT_EQ(last, b - 4 * span * kind.PatchCount + span);
                    int32_t start = b;
                    int32_t patchLast = b + span;
                    for (int32_t i = 0; i < kShapePatchCount; ++i) {
                        if ((kind.Patches >> i & 1) == 0) continue;
                        const TPatchCorners& patch = patches[static_cast<std::size_t>(i)];
                        EXPECT_EQ(kShapePatches[i].Shape, patch.Shape) << "patch " << i;
                        patchLast = patch.Shape == TPatchShape::Tile
                                        ? AddTile(GridOf(oneByOne), span, start, patch.A, patch.B, crystallized)
                                        : AddFace(GridOf(oneByOne), span, start, patch.A, patch.B, crystallized);
                        start = patchLast - span;
                    }
                    EXPECT_EQ(last, patchLast);
                    EXPECT_TRUE(SameBytes(byPatches, oneByOne));
                    if (kind.Patches == BoxFaces(kind.PatchCount)) {
                        TTestGrid box = MakeTestGrid(9, rows, b + 3);
                        EXPECT_EQ(AddBox(GridOf(box), span, b, corners.P, corners.Q, kind.PatchCount, crystallized), last);
                        EXPECT_TRUE(SameBytes(byPatches, box));
                    }
                    if (kind.Patches == kTilePatch) {
                        TTestGrid tile = MakeTestGrid(9, rows, b + 3);
                        EXPECT_EQ(AddTile(GridOf(tile), span, b, corners.P, corners.Q, crystallized), last);
                        EXPECT_TRUE(SameBytes(byPatches, tile));
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ShapeKind, testing::Range(0, kShapeKinds),
                         [](const testing::TestParamInfo<int32_t>& kind) {
                             return TestName(kShapeKindTable[kind.param].Name);
                         });

TEST(BuildScene, DefaultsGiveAnEmptyNineByOneTwentyNine) {
    TScene scene = Build(TBoxSettings{});
    EXPECT_EQ(GridOf(scene.Grid)->Kind, 2);
    EXPECT_EQ(scene.Rows, 9);
    EXPECT_EQ(GridOf(scene.Grid)->ColCount, 129);
    ExpectOriginFrom(scene, 128);
    ExpectNothingStray(scene);
}

class SceneForm : public testing::TestWithParam<bool> {};

TEST_P(SceneForm, OneClosedBoxAtTheFirstCorner) {
    const TGridPoint P = {-0.9375, -0.9375, -0.9375};
    const TGridPoint Q = {-0.6875, -0.6875, -0.4375};
    const bool crystallized = GetParam();
    TScene scene = Build(TBoxSettings{.Boxes0Count = 1, .Level = 0, .Crystallized = crystallized, .Size = 0});
    EXPECT_EQ(scene.Rows, 5);
    EXPECT_EQ(scene.Cols, 257);
    TTestGrid box = MakeTestGrid(5, 5, 257);
    AddBox(GridOf(box), 1, 256, P, Q, kClosedBoxFaces, crystallized);
    for (int32_t r = 0; r < 5; ++r) {
        for (int32_t c = 256; c >= 233; --c) {
            ASSERT_TRUE(SamePoint(At(scene, r, c), GridPointAt(GridOf(box), r, c)));
        }
    }
    ExpectColumnIs(scene, 256, P);
    ExpectColumnIs(scene, 233, {Q.x, P.y, Q.z});  // the lid's far corner
    ExpectOriginFrom(scene, 232);
    ExpectNothingStray(scene);
}

INSTANTIATE_TEST_SUITE_P(Forms, SceneForm, testing::Bool(), kFormName);

TEST(BuildScene, OtherSizesKeepTheHostsGrid) {
    TScene scene = Build(TBoxSettings{.Boxes3Count = 1, .Level = 0, .Size = 7}, 5, 5, 65);
    EXPECT_EQ(scene.Rows, 5);
    EXPECT_EQ(GridOf(scene.Grid)->ColCount, 65);
    ExpectColumnIs(scene, 64, {-0.9375, -0.9375, -0.9375});
    ExpectOriginFrom(scene, 60);
    ExpectNothingStray(scene);
}

// Many tiles at every level: as many patches as fit are placed, the last one
// ending at column 1, and column 0 takes the origin.
struct TFitCase {
    std::string Name;
    int32_t Size;
    int32_t Level;
    bool Crystallized;
    int32_t Fit;
};
void PrintTo(const TFitCase& c, std::ostream* os) { *os << c.Name; }

std::vector<TFitCase> FitCases() {
    // Size, level and the tiles that fit.
    const int32_t table[][3] = {
        {0, 0, 64}, {0, 1, 32}, {0, 2, 16}, {0, 3, 8}, {0, 4, 4}, {0, 5, 2}, {0, 6, 1},
        {1, 0, 32}, {1, 1, 16}, {1, 2, 8},  {1, 3, 4}, {1, 4, 2}, {1, 5, 1}, {1, 6, 0},
    };
    std::vector<TFitCase> cases;
    for (const auto& row : table) {
        for (bool crystallized : {false, true}) {
            cases.push_back({"size " + std::to_string(row[0]) + " level " + std::to_string(row[1]) +
                                 (crystallized ? " stepped" : " smooth"),
                             row[0], row[1], crystallized, row[2]});
        }
    }
    return cases;
}

class PatchesThatFit : public testing::TestWithParam<TFitCase> {};

TEST_P(PatchesThatFit, EndAtColumnOne) {
    const TFitCase& c = GetParam();
    TScene scene = Build(TBoxSettings{.Boxes3Count = 1000, .Level = c.Level, .Crystallized = c.Crystallized,
                                      .Size = c.Size});
    const int32_t span = 1 << c.Level;
    const int32_t firstFree = scene.Cols - 1 - 4 * span * c.Fit;
    ExpectOriginFrom(scene, firstFree);
    EXPECT_EQ(firstFree, c.Fit > 0 ? 0 : scene.Cols - 1);
    ExpectNothingStray(scene);
}

INSTANTIATE_TEST_SUITE_P(Table, PatchesThatFit, testing::ValuesIn(FitCases()), kByName);

// The first shape that does not fit ends the layout: it and every later shape
// of every kind are left out, even one small enough for the columns left.
TEST(BuildScene, TheFirstShapeThatDoesNotFitEndsTheLayout) {
    TScene five = Build(TBoxSettings{.Boxes0Count = 5, .Level = 0, .Size = 1});
    TScene cut = Build(TBoxSettings{.Boxes0Count = 6, .Boxes3Count = 1, .Level = 0, .Size = 1});
    TScene huge = Build(TBoxSettings{.Boxes0Count = INT32_MAX, .Boxes1Count = INT32_MAX, .Boxes2Count = INT32_MAX,
                                     .Boxes3Count = INT32_MAX, .Level = 0, .Size = 1});
    for (TScene* s : {&five, &cut, &huge}) {
        ExpectOriginFrom(*s, 8);
        ExpectNothingStray(*s);
        EXPECT_TRUE(SameBytes(s->Grid, five.Grid));
    }
    // Two tiles fill columns 8 .. 1 exactly; a third is left out.
    TScene exact = Build(TBoxSettings{.Boxes0Count = 5, .Boxes3Count = 2, .Level = 0, .Size = 1});
    TScene over = Build(TBoxSettings{.Boxes0Count = 5, .Boxes3Count = 3, .Level = 0, .Size = 1});
    ExpectOriginFrom(exact, 0);
    EXPECT_TRUE(SameBytes(exact.Grid, over.Grid));
}

TEST(BuildScene, LevelsBeyondThirtyPlaceNothing) {
    for (int32_t level : {7, 30, 31, 32, INT32_MAX}) {
        TScene scene = Build(TBoxSettings{.Boxes0Count = 1, .Boxes1Count = 1, .Boxes2Count = 1, .Boxes3Count = 1,
                                          .Level = level, .Size = 0});
        ExpectOriginFrom(scene, 256);
        ExpectNothingStray(scene);
    }
}

// Host grids the standard sizes never make.
struct THostGridCase {
    const char* Name;
    int32_t Rows;
    int32_t Cols;
    int32_t WrittenCols;
};
void PrintTo(const THostGridCase& c, std::ostream* os) { *os << c.Name; }

const THostGridCase kHostGrids[] = {
    {"2 x 300", 2, 300, 257},
    {"3 x 100000", 3, 100000, 257},
    {"3 x INT32_MAX", 3, INT32_MAX, 257},
    {"3 x 258", 3, 258, 257},
    {"3 x 1", 3, 1, 1},
    {"3 x 0", 3, 0, 0},
    {"3 x -1", 3, -1, 0},
    {"3 x INT32_MIN", 3, INT32_MIN, 0},
    {"1 x 40", 1, 40, 40},
    {"2 x 40", 2, 40, 40},
    {"0 x 40", 0, 40, 0},
    {"-1 x 40", -1, 40, 0},
    {"INT32_MIN x 40", INT32_MIN, 40, 0},
};

class HostGrid : public testing::TestWithParam<THostGridCase> {};

TEST_P(HostGrid, OutsideTheStandardSizes) {
    const THostGridCase& c = GetParam();
    for (bool crystallized : {false, true}) {
        SCOPED_TRACE(testing::Message() << "crystallized " << crystallized);
        const TBoxSettings settings{.Boxes0Count = 1, .Boxes1Count = 1, .Boxes2Count = 1, .Boxes3Count = 3,
                                    .Level = 0, .Crystallized = crystallized, .Size = 7};
        TScene scene = Build(settings, 3, c.Rows, c.Cols);
        EXPECT_EQ(GridOf(scene.Grid)->Kind, 2);
        EXPECT_EQ(GridOf(scene.Grid)->RowCount, c.Rows);
        EXPECT_EQ(GridOf(scene.Grid)->ColCount, c.Cols);
        EXPECT_EQ(FirstStrayByte(scene.Grid, c.Rows, c.WrittenCols), kNoStrayByte);
        if (c.Rows <= 0 || c.WrittenCols == 0) {
            // Nothing but the head is written.
            EXPECT_EQ(FirstStrayByte(scene.Grid, 0, 0), kNoStrayByte);
        } else {
            ExpectNothingStray(scene);
            EXPECT_FALSE(Untouched(At(scene, 0, 0)));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HostGrid, testing::ValuesIn(kHostGrids), kByName);

// One or two rows: zero steps down the rows; the shapes stay at their start.
TEST(BuildScene, OneAndTwoRowGridsStayFinite) {
    for (int32_t rows : {1, 2}) {
        TScene scene = Build(TBoxSettings{.Boxes0Count = 1, .Boxes3Count = 1, .Level = 1, .Size = 7}, 2, rows, 60);
        ExpectNothingStray(scene);
        // The first face's lines start at P in row 0.
        EXPECT_TRUE(SamePoint(At(scene, 0, 57), {-0.9375, -0.9375, -0.9375}));
    }
}

}  // namespace
