// Faces, boxes and tiles on small grids, checked point by point against values
// worked out by hand.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <cstdio>
#include <string>
#include <vector>

#include "face.h"
#include "interpolate.h"
#include "shapes.h"
#include "test_grid.h"

namespace {

using Row = std::vector<TGridPoint>;

std::string Show(const TGridPoint& p) {
    char text[96];
    std::snprintf(text, sizeof text, "(%.17g, %.17g, %.17g)", p.x, p.y, p.z);
    return text;
}

// Row `row` of the grid, from column `from` down to column `from - count + 1`,
// must equal `expected` bit for bit.
void ExpectRow(TPointGrid* grid, int32_t row, int32_t from, const Row& expected) {
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const int32_t col = from - static_cast<int32_t>(i);
        const TGridPoint& got = GridPointAt(grid, row, col);
        EXPECT_TRUE(SamePoint(got, expected[i]))
            << "row " << row << " column " << col << ": got " << Show(got) << ", want " << Show(expected[i]);
    }
}

void ExpectColumn(TPointGrid* grid, int32_t col, const Row& expected) {
    for (std::size_t r = 0; r < expected.size(); ++r) {
        const TGridPoint& got = GridPointAt(grid, static_cast<int32_t>(r), col);
        EXPECT_TRUE(SamePoint(got, expected[r]))
            << "row " << r << " column " << col << ": got " << Show(got) << ", want " << Show(expected[r]);
    }
}

// Only columns hi .. lo of rows 0 .. rows-1 were written.
void ExpectOnlyColumns(TTestGrid& g, int32_t rows, int32_t hi, int32_t lo) {
    TPointGrid* grid = GridOf(g);
    for (int32_t r = 0; r < static_cast<int32_t>(g.AllocatedRows); ++r) {
        for (int32_t c = 0; c < kGridRowSlots; ++c) {
            const bool inside = r < rows && c <= hi && c >= lo;
            EXPECT_NE(Untouched(GridPointAt(grid, r, c)), inside) << "row " << r << " column " << c;
        }
    }
}

constexpr TGridPoint O = {0, 0, 0};
constexpr TGridPoint kA = {0, 0, 0};
constexpr TGridPoint kB = {1, 0, 1};

TEST(Interpolate, FollowsTheFormulaAndKeepsTheStartOverZeroSteps) {
    EXPECT_EQ(Interpolate(0.0, 1.0, 1, 4), 0.25);
    EXPECT_EQ(Interpolate(2.0, 6.0, 0, 3), 2.0);
    EXPECT_EQ(Interpolate(2.0, 6.0, 3, 3), 6.0);
    // (2 * 0.1 + 1 * 0.7) / 3 in this order, not 0.1 + (0.7 - 0.1) / 3.
    EXPECT_EQ(Interpolate(0.1, 0.7, 1, 3), (2.0 * 0.1 + 1.0 * 0.7) / 3.0);
    EXPECT_EQ(Interpolate(-3.5, 9.0, 0, 0), -3.5);
}

// Powers of two are divided by multiplying with their reciprocal: the bits
// must be those of the division, for any values, huge, tiny or subnormal.
TEST(Interpolate, PowersOfTwoGiveTheBitsOfTheDivision) {
    std::mt19937_64 random(12345);
    std::uniform_int_distribution<uint64_t> anyBits;
    const double special[] = {0.0, -0.0, 1e-310, -4.9e-324, 1e308, -1.7976931348623157e308, 0.1, -0.9375};
    for (int32_t e = 0; e <= 30; ++e) {
        const int32_t n = int32_t{1} << e;
        for (int trial = 0; trial < 2000; ++trial) {
            double p = std::bit_cast<double>(anyBits(random));
            double q = std::bit_cast<double>(anyBits(random));
            if (trial < 64) {
                p = special[trial % 8];
                q = special[trial / 8];
            }
            if (std::isnan(p) || std::isnan(q)) continue;
            const auto k = static_cast<int32_t>(anyBits(random) % (static_cast<uint64_t>(n) + 1));
            const double literal = (static_cast<double>(n - k) * p + static_cast<double>(k) * q) / static_cast<double>(n);
            const double got = Interpolate(p, q, k, n);
            ASSERT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(literal))
                << "p " << p << " q " << q << " k " << k << " n " << n;
        }
    }
}

TEST(AddFace, SmoothSpanOneInterpolatesTheMiddleColumnsDownTheRows) {
    TTestGrid g = MakeTestGrid(5, 5, 4);
    TPointGrid* grid = GridOf(g);
    EXPECT_EQ(AddFace(grid, 1, 3, kA, kB, false), 0);
    ExpectColumn(grid, 3, {kA, kA, kA, kA, kA});
    ExpectColumn(grid, 2, {{0, 0, 0}, {0, 0, 0.25}, {0, 0, 0.5}, {0, 0, 0.75}, {0, 0, 1}});
    ExpectColumn(grid, 1, {{1, 0, 0}, {1, 0, 0.25}, {1, 0, 0.5}, {1, 0, 0.75}, {1, 0, 1}});
    ExpectColumn(grid, 0, {kB, kB, kB, kB, kB});
    ExpectOnlyColumns(g, 5, 3, 0);
}

TEST(AddFace, SteppedSpanOneJumpsToTheEndAfterRowZero) {
    TTestGrid g = MakeTestGrid(5, 5, 4);
    TPointGrid* grid = GridOf(g);
    EXPECT_EQ(AddFace(grid, 1, 3, kA, kB, true), 0);
    ExpectColumn(grid, 2, {{0, 0, 0}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
    ExpectColumn(grid, 1, {{1, 0, 0}, {1, 0, 1}, {1, 0, 1}, {1, 0, 1}, {1, 0, 1}});
    ExpectColumn(grid, 0, {kB, kB, kB, kB, kB});
    ExpectOnlyColumns(g, 5, 3, 0);
}

TEST(AddFace, SmoothSpanTwoFillsEverySection) {
    TTestGrid g = MakeTestGrid(5, 5, 8);
    TPointGrid* grid = GridOf(g);
    EXPECT_EQ(AddFace(grid, 2, 7, kA, kB, false), 1);
    ExpectRow(grid, 0, 7, {O, O, O, {0.5, 0, 0}, {1, 0, 0}, {1, 0, 1}, {1, 0, 1}, {1, 0, 1}});
    ExpectRow(grid, 1, 7, {O, O, {0, 0, 0.25}, {0.5, 0, 0.25}, {1, 0, 0.25}, {1, 0, 1}, {1, 0, 1}, {1, 0, 1}});
    ExpectRow(grid, 4, 7, {O, O, {0, 0, 1}, {0.5, 0, 1}, {1, 0, 1}, {1, 0, 1}, {1, 0, 1}, {1, 0, 1}});
    // K3 - 1 = 0, so column 0 is K3's section and is written.
    ExpectOnlyColumns(g, 5, 7, 0);
}

TEST(AddFace, SteppedSpanTwoCopiesEachKeyColumn) {
    TTestGrid g = MakeTestGrid(5, 5, 8);
    TPointGrid* grid = GridOf(g);
    EXPECT_EQ(AddFace(grid, 2, 7, kA, kB, true), 1);
    const Row row0 = {O, O, O, O, {1, 0, 0}, {1, 0, 0}, {1, 0, 1}, {1, 0, 1}};
    const Row rest = {O, O, {0, 0, 1}, {0, 0, 1}, {1, 0, 1}, {1, 0, 1}, {1, 0, 1}, {1, 0, 1}};
    ExpectRow(grid, 0, 7, row0);
    for (int32_t r = 1; r < 5; ++r) ExpectRow(grid, r, 7, rest);
    ExpectOnlyColumns(g, 5, 7, 0);
}

TEST(AddFace, SmoothSpanFourSubdividesAcrossWithTheSharedFormula) {
    TTestGrid g = MakeTestGrid(9, 9, 16);
    TPointGrid* grid = GridOf(g);
    const TGridPoint a = {0.1, -0.3, 0.7};
    const TGridPoint b = {0.9, 0.55, -0.2};
    EXPECT_EQ(AddFace(grid, 4, 15, a, b, false), 3);
    for (int32_t r = 0; r < 9; ++r) {
        const TGridPoint p = GridPointAt(grid, r, 11);
        const TGridPoint q = GridPointAt(grid, r, 7);
        const TGridPoint mid = GridPointAt(grid, r, 9);
        EXPECT_EQ(mid.x, (2.0 * p.x + 2.0 * q.x) / 4.0);
        EXPECT_EQ(mid.y, (2.0 * p.y + 2.0 * q.y) / 4.0);
        EXPECT_EQ(mid.z, (2.0 * p.z + 2.0 * q.z) / 4.0);
        const TGridPoint quarter = GridPointAt(grid, r, 10);
        EXPECT_EQ(quarter.y, (3.0 * p.y + 1.0 * q.y) / 4.0);
        // L2's section repeats B, not L2.
        for (int32_t c = 6; c >= 4; --c) EXPECT_TRUE(SamePoint(GridPointAt(grid, r, c), b));
    }
    ExpectOnlyColumns(g, 9, 15, 0);
}

// Corners with different y: the face crosses y from column to column and runs
// over x and z down the rows.
TEST(AddFace, DifferentYRunsOverXAndZ) {
    const TGridPoint a = {0, 0, 0};
    const TGridPoint b = {2, 1, 4};
    TTestGrid g = MakeTestGrid(3, 3, 4);
    AddFace(GridOf(g), 1, 3, a, b, false);
    ExpectColumn(GridOf(g), 2, {{0, 0, 0}, {1, 0, 2}, {2, 0, 4}});
    ExpectColumn(GridOf(g), 1, {{0, 1, 0}, {1, 1, 2}, {2, 1, 4}});

    TTestGrid s = MakeTestGrid(3, 3, 4);
    AddFace(GridOf(s), 1, 3, a, b, true);
    // L1 ends at (B.x, A.y, B.z), L2 starts at (A.x, B.y, A.z).
    ExpectColumn(GridOf(s), 2, {a, {2, 0, 4}, {2, 0, 4}});
    ExpectColumn(GridOf(s), 1, {{0, 1, 0}, b, b});
}

TEST(AddFace, NegativeAndPositiveZeroYCountAsEqual) {
    TTestGrid g = MakeTestGrid(3, 3, 4);
    AddFace(GridOf(g), 1, 3, {0, -0.0, 0}, {1, 0.0, 1}, false);
    // First case: the x of each line is copied from its corner.
    for (int32_t r = 0; r < 3; ++r) {
        EXPECT_EQ(GridPointAt(GridOf(g), r, 2).x, 0.0);
        EXPECT_EQ(GridPointAt(GridOf(g), r, 1).x, 1.0);
    }
}

TEST(AddFace, PatchEndingAtColumnZeroWritesNothingBelowIt) {
    for (bool stepped : {false, true}) {
        TTestGrid g = MakeTestGrid(3, 3, 7);
        // span 2 from column 6: K3 = 0, and the section below K3 is skipped.
        EXPECT_EQ(AddFace(GridOf(g), 2, 6, kA, kB, stepped), 0);
        ExpectOnlyColumns(g, 3, 6, 0);
        EXPECT_EQ(FirstStrayByte(g, 3, 7), kNoStray);
    }
}

// Grids the standard sizes never make: one row gives zero steps, no rows give
// nothing to write; no NaN, no stray point either way.
TEST(AddFace, DegenerateRowCounts) {
    for (bool stepped : {false, true}) {
        TTestGrid one = MakeTestGrid(2, 1, 8);
        AddFace(GridOf(one), 2, 7, kA, kB, stepped);
        ExpectOnlyColumns(one, 1, 7, 0);
        // Row 0 is where both lines start.
        ExpectRow(GridOf(one), 0, 7,
                  stepped ? Row{O, O, O, O, {1, 0, 0}, {1, 0, 0}, kB, kB} : Row{O, O, O, {0.5, 0, 0}, {1, 0, 0}, kB, kB, kB});

        for (int32_t rows : {0, -1}) {
            TTestGrid none = MakeTestGrid(2, rows, 8);
            AddFace(GridOf(none), 2, 7, kA, kB, stepped);
            ExpectOnlyColumns(none, 0, 7, 0);
        }
    }
}

// The corners of the box P-Q, its faces' A and B in order, worked out by hand.
constexpr TGridPoint kP = {-0.9375, -0.9375, -0.9375};
constexpr TGridPoint kQ = {-0.6875, -0.6875, -0.4375};
const TGridPoint kFaceCorners[6][2] = {
    {{-0.9375, -0.9375, -0.9375}, {-0.6875, -0.9375, -0.4375}},
    {{-0.6875, -0.9375, -0.9375}, {-0.6875, -0.6875, -0.4375}},
    {{-0.6875, -0.6875, -0.9375}, {-0.9375, -0.6875, -0.4375}},
    {{-0.9375, -0.6875, -0.9375}, {-0.9375, -0.9375, -0.4375}},
    {{-0.6875, -0.6875, -0.9375}, {-0.9375, -0.9375, -0.9375}},
    {{-0.9375, -0.6875, -0.4375}, {-0.6875, -0.9375, -0.4375}},
};

TEST(AddBox, ClosedBoxSpanOneTakesTwentyFourColumns) {
    TTestGrid g = MakeTestGrid(9, 9, 129);
    EXPECT_EQ(AddBox(GridOf(g), 1, 128, kP, kQ, kClosedBoxFaces, false), 105);
    ExpectOnlyColumns(g, 9, 128, 105);
    for (int32_t f = 0; f < 6; ++f) {
        const int32_t b = 128 - 4 * f;
        for (int32_t r = 0; r < 9; ++r) {
            EXPECT_TRUE(SamePoint(GridPointAt(GridOf(g), r, b), kFaceCorners[f][0])) << "face " << f + 1;
            EXPECT_TRUE(SamePoint(GridPointAt(GridOf(g), r, b - 3), kFaceCorners[f][1])) << "face " << f + 1;
        }
    }
}

// Open boxes and sleeves are closed boxes cut short, in both forms and at
// every span: the same columns, then nothing.
TEST(AddBox, OpenBoxAndSleeveArePrefixesOfTheClosedBox) {
    for (bool stepped : {false, true}) {
        for (int32_t span : {1, 2, 4}) {
            const int32_t b = 24 * span - 1;
            TTestGrid closed = MakeTestGrid(5, 5, 257);
            EXPECT_EQ(AddBox(GridOf(closed), span, b, kP, kQ, kClosedBoxFaces, stepped), b - 23 * span);
            for (int32_t faces : {kOpenBoxFaces, kSleeveFaces}) {
                TTestGrid g = MakeTestGrid(5, 5, 257);
                EXPECT_EQ(AddBox(GridOf(g), span, b, kP, kQ, faces, stepped), b - 4 * span * faces + span);
                ExpectOnlyColumns(g, 5, b, b - 4 * span * faces + 1);
                for (int32_t r = 0; r < 5; ++r) {
                    for (int32_t c = b; c > b - 4 * span * faces; --c) {
                        ASSERT_TRUE(SamePoint(GridPointAt(GridOf(g), r, c), GridPointAt(GridOf(closed), r, c)))
                            << "faces " << faces << " span " << span << " row " << r << " column " << c;
                    }
                }
            }
        }
    }
}

TEST(AddBox, FlatBoxUsesTheEqualYCaseForEveryFace) {
    const TGridPoint p = {0, 0.5, 0};
    const TGridPoint q = {1, 0.5, 2};
    TTestGrid g = MakeTestGrid(3, 3, 24);
    AddBox(GridOf(g), 1, 23, p, q, kClosedBoxFaces, false);
    // Face 2 (x = Q.x) would run over x down the rows with different y; here
    // its lines keep their corners' x and run over z: (1, 0.5, 0 .. 2).
    ExpectColumn(GridOf(g), 18, {{1, 0.5, 0}, {1, 0.5, 1}, {1, 0.5, 2}});
    ExpectColumn(GridOf(g), 17, {{1, 0.5, 0}, {1, 0.5, 1}, {1, 0.5, 2}});
}

constexpr TGridPoint kTileP = {0, 0, 0.5};
constexpr TGridPoint kTileQ = {1, 2, 0.5};

TEST(AddTile, SmoothTileFoldsAtTheMiddleRow) {
    TTestGrid g = MakeTestGrid(9, 9, 4);
    EXPECT_EQ(AddTile(GridOf(g), 1, 3, kTileP, kTileQ, false), 0);
    const double ys[9] = {0, 0.5, 1, 1.5, 2, 1.5, 1, 0.5, 0};
    Row k1;
    Row k2;
    for (double y : ys) {
        k1.push_back({0, y, 0.5});
        k2.push_back({1, y, 0.5});
    }
    ExpectColumn(GridOf(g), 3, Row(9, kTileP));
    ExpectColumn(GridOf(g), 2, k1);
    ExpectColumn(GridOf(g), 1, k2);
    ExpectColumn(GridOf(g), 0, Row(9, kTileQ));
}

TEST(AddTile, SteppedTileReturnsToTheNearEdgeAfterTheFold) {
    TTestGrid g = MakeTestGrid(5, 5, 4);
    AddTile(GridOf(g), 1, 3, kTileP, kTileQ, true);
    const TGridPoint far1 = {0, 2, 0.5};
    const TGridPoint near2 = {1, 0, 0.5};
    ExpectColumn(GridOf(g), 2, {kTileP, far1, far1, kTileP, kTileP});
    ExpectColumn(GridOf(g), 1, {near2, kTileQ, kTileQ, near2, near2});
}

TEST(AddTile, SpanTwoUsesTheFaceFills) {
    TTestGrid g = MakeTestGrid(5, 5, 8);
    EXPECT_EQ(AddTile(GridOf(g), 2, 7, kTileP, kTileQ, false), 1);
    ExpectRow(GridOf(g), 2, 7, {kTileP, kTileP, {0, 2, 0.5}, {0.5, 2, 0.5}, {1, 2, 0.5}, kTileQ, kTileQ, kTileQ});
    ExpectOnlyColumns(g, 5, 7, 0);
}

// A tile in 1, 2 or 3 rows has f = 0 or 1; with 0 steps it stays at P's y.
TEST(AddTile, ShortGridsStayFinite) {
    struct Case {
        int32_t rows;
        Row k1Smooth;
        Row k1Stepped;
    };
    const TGridPoint far1 = {0, 2, 0.5};
    const Case cases[] = {
        {1, {kTileP}, {kTileP}},
        {2, {kTileP, kTileP}, {kTileP, kTileP}},
        {3, {kTileP, far1, kTileP}, {kTileP, far1, kTileP}},
        {4, {kTileP, far1, far1, kTileP}, {kTileP, far1, kTileP, kTileP}},
    };
    for (const Case& c : cases) {
        for (bool stepped : {false, true}) {
            TTestGrid g = MakeTestGrid(4, c.rows, 4);
            AddTile(GridOf(g), 1, 3, kTileP, kTileQ, stepped);
            SCOPED_TRACE(testing::Message() << c.rows << " rows, stepped " << stepped);
            ExpectColumn(GridOf(g), 2, stepped ? c.k1Stepped : c.k1Smooth);
            ExpectOnlyColumns(g, c.rows, 3, 0);
        }
    }
    for (bool stepped : {false, true}) {
        TTestGrid none = MakeTestGrid(2, 0, 4);
        AddTile(GridOf(none), 1, 3, kTileP, kTileQ, stepped);
        ExpectOnlyColumns(none, 0, 3, 0);
    }
}

}  // namespace
