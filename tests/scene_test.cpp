// The scene as BuildScene writes it: the grid's size, a box against AddBox's,
// how scenes beyond the grid's columns are cut short, and host grids of every
// shape. Where each shape stands, in the layout and in the grid, is
// layout_test.cpp's table of scenes.
#include <gtest/gtest.h>

#include <climits>
#include <algorithm>

#include "scene.h"
#include "shapes.h"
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

TEST(SpanOf, DoublesPerLevelAndNeverOverflows) {
    const std::pair<int32_t, int64_t> cases[] = {
        {INT32_MIN, 1}, {-1, 1}, {0, 1}, {1, 2}, {2, 4}, {6, 64},
        {30, int64_t{1} << 30}, {31, int64_t{1} << 31}, {32, int64_t{1} << 31}, {INT32_MAX, int64_t{1} << 31},
    };
    for (const auto& [level, span] : cases) EXPECT_EQ(SpanOf(level), span) << "level " << level;
}

TEST(BuildScene, DefaultsGiveAnEmptyNineByOneTwentyNine) {
    TScene scene = Build(TBoxSettings{});
    EXPECT_EQ(GridOf(scene.Grid)->Kind, 2);
    EXPECT_EQ(scene.Rows, 9);
    EXPECT_EQ(GridOf(scene.Grid)->ColCount, 129);
    ExpectOriginFrom(scene, 128);
    ExpectNothingStray(scene);
}

TEST(BuildScene, OneClosedBoxAtTheFirstCorner) {
    const TGridPoint P = {-0.9375, -0.9375, -0.9375};
    const TGridPoint Q = {-0.6875, -0.6875, -0.4375};
    for (bool crystallized : {false, true}) {
        SCOPED_TRACE(testing::Message() << "crystallized " << crystallized);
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
}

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
TEST(BuildScene, PatchesThatFitAtEveryLevel) {
    struct Case {
        int32_t size;
        int32_t level;
        int32_t fit;
    };
    const Case cases[] = {
        {0, 0, 64}, {0, 1, 32}, {0, 2, 16}, {0, 3, 8}, {0, 4, 4}, {0, 5, 2}, {0, 6, 1},
        {1, 0, 32}, {1, 1, 16}, {1, 2, 8},  {1, 3, 4}, {1, 4, 2}, {1, 5, 1}, {1, 6, 0},
    };
    for (const Case& c : cases) {
        for (bool crystallized : {false, true}) {
            SCOPED_TRACE(testing::Message() << "size " << c.size << " level " << c.level << " crystallized "
                                            << crystallized);
            TScene scene = Build(
                TBoxSettings{.Boxes3Count = 1000, .Level = c.level, .Crystallized = crystallized, .Size = c.size});
            const int32_t span = 1 << c.level;
            const int32_t firstFree = scene.Cols - 1 - 4 * span * c.fit;
            ExpectOriginFrom(scene, firstFree);
            EXPECT_EQ(firstFree, c.fit > 0 ? 0 : scene.Cols - 1);
            ExpectNothingStray(scene);
        }
    }
}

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
TEST(BuildScene, HostGridsOutsideTheStandardSizes) {
    struct Case {
        int32_t rows;
        int32_t cols;
        int32_t writtenCols;
    };
    const Case cases[] = {
        {2, 300, 257}, {3, 100000, 257}, {3, INT32_MAX, 257}, {3, 258, 257}, {3, 1, 1},
        {3, 0, 0},     {3, -1, 0},       {3, INT32_MIN, 0},   {1, 40, 40},   {2, 40, 40},
        {0, 40, 0},    {-1, 40, 0},      {INT32_MIN, 40, 0},
    };
    for (const Case& c : cases) {
        for (bool crystallized : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.rows << " x " << c.cols << " crystallized " << crystallized);
            const TBoxSettings settings{.Boxes0Count = 1, .Boxes1Count = 1, .Boxes2Count = 1, .Boxes3Count = 3,
                                        .Level = 0, .Crystallized = crystallized, .Size = 7};
            TScene scene = Build(settings, 3, c.rows, c.cols);
            EXPECT_EQ(GridOf(scene.Grid)->Kind, 2);
            EXPECT_EQ(GridOf(scene.Grid)->RowCount, c.rows);
            EXPECT_EQ(GridOf(scene.Grid)->ColCount, c.cols);
            EXPECT_EQ(FirstStrayByte(scene.Grid, c.rows, c.writtenCols), kNoStrayByte);
            if (c.rows <= 0 || c.writtenCols == 0) {
                // Nothing but the head is written.
                EXPECT_EQ(FirstStrayByte(scene.Grid, 0, 0), kNoStrayByte);
            } else {
                ExpectNothingStray(scene);
                EXPECT_FALSE(Untouched(At(scene, 0, 0)));
            }
        }
    }
}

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
