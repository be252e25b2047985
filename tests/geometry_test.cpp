// Faces, boxes and tiles on small grids, checked point by point against values
// worked out by hand.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "interpolate.h"
#include "shapes.h"
#include "named_cases.h"
#include "test_grid.h"

namespace {

using Row = std::vector<TGridPoint>;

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

// Rows 0, 1, ... of the grid, each from column `from` down.
void ExpectRows(TPointGrid* grid, int32_t from, const std::vector<Row>& expected) {
    for (std::size_t r = 0; r < expected.size(); ++r) ExpectRow(grid, static_cast<int32_t>(r), from, expected[r]);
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

constexpr TGridPoint kTileP = {0, 0, 0.5};
constexpr TGridPoint kTileQ = {1, 2, 0.5};

// Step k of n from p to q, the formula written out, as Interpolate must
// compute it.
double Between(double p, double q, int32_t k, int32_t n) {
    return (static_cast<double>(n - k) * p + static_cast<double>(k) * q) / static_cast<double>(n);
}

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
            const double literal = Between(p, q, k, n);
            const double got = Interpolate(p, q, k, n);
            ASSERT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(literal))
                << "p " << p << " q " << q << " k " << k << " n " << n;
        }
    }
}


// The face kA-kB on five rows, every point of its patch at spans 1 and 2.
// Equal y: both lines keep their corner's x. Smooth form: they run over z in
// steps of 0.25. Stepped form: L1 is A in row 0 and (A.x, B.y, B.z) below it,
// L2 is (B.x, A.y, A.z) in row 0 and B below it.
struct TFaceCase {
    const char* Name;
    bool Crystallized;
    int32_t Span;
    std::vector<Row> Rows;  // rows 0 .. 4, from column 4 * span - 1 down to column 0
};
void PrintTo(const TFaceCase& c, std::ostream* os) { *os << c.Name; }

constexpr TGridPoint kL1End = {0, 0, 1};
constexpr TGridPoint kL2Start = {1, 0, 0};
const TFaceCase kFaceCases[] = {
    {"span 1 smooth", false, 1,
     {{kA, {0, 0, 0}, {1, 0, 0}, kB},
      {kA, {0, 0, 0.25}, {1, 0, 0.25}, kB},
      {kA, {0, 0, 0.5}, {1, 0, 0.5}, kB},
      {kA, {0, 0, 0.75}, {1, 0, 0.75}, kB},
      {kA, {0, 0, 1}, {1, 0, 1}, kB}}},
    {"span 1 stepped", true, 1,
     {{kA, kA, kL2Start, kB},
      {kA, kL1End, kB, kB},
      {kA, kL1End, kB, kB},
      {kA, kL1End, kB, kB},
      {kA, kL1End, kB, kB}}},
    // K0's section copies A, the column between L1 and L2 is halfway
    // across, and L2's section copies B, not L2. K3 - 1 = 0, so column 0
    // is K3's section and is written.
    {"span 2 smooth", false, 2,
     {{O, O, O, {0.5, 0, 0}, {1, 0, 0}, kB, kB, kB},
      {O, O, {0, 0, 0.25}, {0.5, 0, 0.25}, {1, 0, 0.25}, kB, kB, kB},
      {O, O, {0, 0, 0.5}, {0.5, 0, 0.5}, {1, 0, 0.5}, kB, kB, kB},
      {O, O, {0, 0, 0.75}, {0.5, 0, 0.75}, {1, 0, 0.75}, kB, kB, kB},
      {O, O, {0, 0, 1}, {0.5, 0, 1}, {1, 0, 1}, kB, kB, kB}}},
    // Each key column is followed by a copy of itself.
    {"span 2 stepped", true, 2,
     {{O, O, O, O, kL2Start, kL2Start, kB, kB},
      {O, O, kL1End, kL1End, kB, kB, kB, kB},
      {O, O, kL1End, kL1End, kB, kB, kB, kB},
      {O, O, kL1End, kL1End, kB, kB, kB, kB},
      {O, O, kL1End, kL1End, kB, kB, kB, kB}}},
};

class FacePatch : public testing::TestWithParam<TFaceCase> {};

TEST_P(FacePatch, WritesEveryPointOfThePatch) {
    const TFaceCase& c = GetParam();
    const int32_t b = 4 * c.Span - 1;
    TTestGrid g = MakeTestGrid(5, 5, b + 1);
    EXPECT_EQ(AddFace(GridOf(g), c.Span, b, kA, kB, c.Crystallized), b - 3 * c.Span);
    ExpectRows(GridOf(g), b, c.Rows);
    ExpectOnlyColumns(g, 5, b, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, FacePatch, testing::ValuesIn(kFaceCases), kByName);

// A patch of each kind, written by one of AddFace and AddTile.
struct TPatchKind {
    const char* Name;
    TGridPoint First;  // what every row of K0 holds
    TGridPoint Last;   // what every row of K3 holds
    int32_t (*Write)(TPointGrid* grid, int32_t span, int32_t b, bool crystallized);
};

constexpr TGridPoint kFaceA = {0.1, 0.25, 0.7};
constexpr TGridPoint kFaceB = {0.9, 0.25, -0.2};
constexpr TGridPoint kSlantA = {0.1, -0.3, 0.7};
constexpr TGridPoint kSlantB = {0.9, 0.55, -0.2};
constexpr TGridPoint kSlabP = {-0.3, 0.1, 0.7};
constexpr TGridPoint kSlabQ = {0.55, 0.9, -0.2};

const TPatchKind kPatchKinds[] = {
    {"face with equal y", kFaceA, kFaceB,
     [](TPointGrid* grid, int32_t span, int32_t b, bool crystallized) {
         return AddFace(grid, span, b, kFaceA, kFaceB, crystallized);
     }},
    {"face with different y", kSlantA, kSlantB,
     [](TPointGrid* grid, int32_t span, int32_t b, bool crystallized) {
         return AddFace(grid, span, b, kSlantA, kSlantB, crystallized);
     }},
    {"tile", kSlabP, kSlabQ,
     [](TPointGrid* grid, int32_t span, int32_t b, bool crystallized) {
         return AddTile(grid, span, b, kSlabP, kSlabQ, crystallized);
     }},
};

// A patch of each kind, in each form, at a span.
struct TPatchCase {
    const TPatchKind* Kind;
    bool Crystallized;
    int32_t Span;
    std::string Name;
};
void PrintTo(const TPatchCase& c, std::ostream* os) { *os << c.Name; }

std::vector<TPatchCase> PatchCases(std::initializer_list<int32_t> spans) {
    std::vector<TPatchCase> cases;
    for (const TPatchKind& kind : kPatchKinds) {
        for (bool crystallized : {false, true}) {
            for (int32_t span : spans) {
                cases.push_back({&kind, crystallized, span,
                                 std::string(kind.Name) + (crystallized ? " stepped" : " smooth") + " span " +
                                     std::to_string(span)});
            }
        }
    }
    return cases;
}

// At every span the key columns are those of the same patch at span 1, and
// every other column follows from them in its row. Smooth form: K0's section
// copies K0, the columns between K1 and K2 take step k of span from K1 to K2,
// K2's and K3's sections copy K3. Stepped form: each section copies its key
// column.
class PatchSections : public testing::TestWithParam<TPatchCase> {};

TEST_P(PatchSections, FollowFromTheKeyColumns) {
    constexpr int32_t kRows = 9;
    const TPatchKind& kind = *GetParam().Kind;
    const bool crystallized = GetParam().Crystallized;
    const int32_t span = GetParam().Span;
    TTestGrid keys = MakeTestGrid(kRows, kRows, 4);
    kind.Write(GridOf(keys), 1, 3, crystallized);
    const int32_t b = 4 * span - 1;
    TTestGrid g = MakeTestGrid(kRows, kRows, b + 1);
    TPointGrid* grid = GridOf(g);
    EXPECT_EQ(kind.Write(grid, span, b, crystallized), b - 3 * span);
    ExpectOnlyColumns(g, kRows, b, 0);
    for (int32_t r = 0; r < kRows; ++r) {
        TGridPoint key[4];
        for (int32_t i = 0; i < 4; ++i) {
            key[i] = GridPointAt(grid, r, b - i * span);
            ASSERT_TRUE(SamePoint(key[i], GridPointAt(GridOf(keys), r, 3 - i))) << "row " << r << " K" << i;
        }
        ASSERT_TRUE(SamePoint(key[0], kind.First)) << "row " << r;
        ASSERT_TRUE(SamePoint(key[3], kind.Last)) << "row " << r;
        for (int32_t k = 1; k < span; ++k) {
            const TGridPoint across = {Between(key[1].x, key[2].x, k, span), Between(key[1].y, key[2].y, k, span),
                                       Between(key[1].z, key[2].z, k, span)};
            const TGridPoint want[4] = {key[0], crystallized ? key[1] : across, crystallized ? key[2] : key[3],
                                        key[3]};
            for (int32_t i = 0; i < 4; ++i) {
                const int32_t col = b - i * span - k;
                const TGridPoint& got = GridPointAt(grid, r, col);
                EXPECT_TRUE(SamePoint(got, want[i]))
                    << "row " << r << " column " << col << ": got " << Show(got) << ", want " << Show(want[i]);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PatchSections, testing::ValuesIn(PatchCases({2, 4, 8})), kByName);

// A patch whose K3 is column 0 has no section below it: column -1 would be
// the previous row's last slot, or the record's head.
class PatchAtColumnZero : public testing::TestWithParam<TPatchCase> {};

TEST_P(PatchAtColumnZero, WritesNothingBelowIt) {
    const TPatchCase& c = GetParam();
    const int32_t b = 3 * c.Span;
    TTestGrid g = MakeTestGrid(3, 3, b + 1);
    EXPECT_EQ(c.Kind->Write(GridOf(g), c.Span, b, c.Crystallized), 0);
    ExpectOnlyColumns(g, 3, b, 0);
    EXPECT_EQ(FirstStrayByte(g, 3, b + 1), kNoStrayByte);
}

INSTANTIATE_TEST_SUITE_P(Table, PatchAtColumnZero, testing::ValuesIn(PatchCases({1, 2, 4})), kByName);


class FaceForm : public testing::TestWithParam<bool> {};

// Corners with different y: the face crosses y from column to column and runs
// over x and z down the rows.
TEST_P(FaceForm, DifferentYRunsOverXAndZ) {
    const TGridPoint a = {0, 0, 0};
    const TGridPoint b = {2, 1, 4};
    struct Lines {
        Row l1;
        Row l2;
    };
    const Lines byForm[] = {
        {{{0, 0, 0}, {1, 0, 2}, {2, 0, 4}}, {{0, 1, 0}, {1, 1, 2}, {2, 1, 4}}},
        // L1 ends at (B.x, A.y, B.z), L2 starts at (A.x, B.y, A.z).
        {{a, {2, 0, 4}, {2, 0, 4}}, {{0, 1, 0}, b, b}},
    };
    const Lines& want = byForm[GetParam() ? 1 : 0];
    TTestGrid g = MakeTestGrid(3, 3, 4);
    AddFace(GridOf(g), 1, 3, a, b, GetParam());
    ExpectColumn(GridOf(g), 2, want.l1);
    ExpectColumn(GridOf(g), 1, want.l2);
}

TEST_P(FaceForm, NegativeAndPositiveZeroYCountAsEqual) {
    TTestGrid g = MakeTestGrid(3, 3, 4);
    AddFace(GridOf(g), 1, 3, {0, -0.0, 0}, {1, 0.0, 1}, GetParam());
    // Equal y: the x of each line is copied from its corner.
    for (int32_t r = 0; r < 3; ++r) {
        EXPECT_EQ(GridPointAt(GridOf(g), r, 2).x, 0.0) << "row " << r;
        EXPECT_EQ(GridPointAt(GridOf(g), r, 1).x, 1.0) << "row " << r;
    }
}

// Grids the standard sizes never make: one row gives zero steps, no rows give
// nothing to write; no NaN, no stray point either way.
TEST_P(FaceForm, DegenerateRowCounts) {
    const Row row0ByForm[] = {
        {O, O, O, {0.5, 0, 0}, {1, 0, 0}, kB, kB, kB},
        {O, O, O, O, {1, 0, 0}, {1, 0, 0}, kB, kB},
    };
    TTestGrid one = MakeTestGrid(2, 1, 8);
    AddFace(GridOf(one), 2, 7, kA, kB, GetParam());
    ExpectOnlyColumns(one, 1, 7, 0);
    // Row 0, where both lines start.
    ExpectRow(GridOf(one), 0, 7, row0ByForm[GetParam() ? 1 : 0]);

    for (int32_t rows : {0, -1}) {
        TTestGrid none = MakeTestGrid(2, rows, 8);
        AddFace(GridOf(none), 2, 7, kA, kB, GetParam());
        ExpectOnlyColumns(none, 0, 7, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, FaceForm, testing::Bool(), kFormName);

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
    for (bool crystallized : {false, true}) {
        for (int32_t span : {1, 2, 4}) {
            const int32_t b = 24 * span - 1;
            TTestGrid closed = MakeTestGrid(5, 5, 257);
            EXPECT_EQ(AddBox(GridOf(closed), span, b, kP, kQ, kClosedBoxFaces, crystallized), b - 23 * span);
            for (int32_t faces : {kOpenBoxFaces, kSleeveFaces}) {
                TTestGrid g = MakeTestGrid(5, 5, 257);
                EXPECT_EQ(AddBox(GridOf(g), span, b, kP, kQ, faces, crystallized), b - 4 * span * faces + span);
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

// A tile's key columns K1 and K2, one point per row.
struct TTileCase {
    const char* Name;
    bool Crystallized;
    Row K1;
    Row K2;
};
void PrintTo(const TTileCase& c, std::ostream* os) { *os << c.Name; }

constexpr TGridPoint kFar1 = {0, 2, 0.5};
constexpr TGridPoint kNear2 = {1, 0, 0.5};

// The tile kTileP-kTileQ folds at row (rows - 1) / 2. Smooth form: out to
// Q's y in equal steps and back. Stepped form: row 0 and the rows past the
// fold on the near edge, rows 1 .. fold on the far edge.
const TTileCase kTileFolds[] = {
    {"nine rows smooth", false,
     {kTileP, {0, 0.5, 0.5}, {0, 1, 0.5}, {0, 1.5, 0.5}, kFar1, {0, 1.5, 0.5}, {0, 1, 0.5}, {0, 0.5, 0.5}, kTileP},
     {kNear2, {1, 0.5, 0.5}, {1, 1, 0.5}, {1, 1.5, 0.5}, kTileQ, {1, 1.5, 0.5}, {1, 1, 0.5}, {1, 0.5, 0.5}, kNear2}},
    {"five rows smooth", false, {kTileP, {0, 1, 0.5}, kFar1, {0, 1, 0.5}, kTileP},
     {kNear2, {1, 1, 0.5}, kTileQ, {1, 1, 0.5}, kNear2}},
    {"nine rows stepped", true, {kTileP, kFar1, kFar1, kFar1, kFar1, kTileP, kTileP, kTileP, kTileP},
     {kNear2, kTileQ, kTileQ, kTileQ, kTileQ, kNear2, kNear2, kNear2, kNear2}},
    {"five rows stepped", true, {kTileP, kFar1, kFar1, kTileP, kTileP}, {kNear2, kTileQ, kTileQ, kNear2, kNear2}},
};

class TileFold : public testing::TestWithParam<TTileCase> {};

TEST_P(TileFold, FoldsAtTheMiddleRow) {
    const TTileCase& c = GetParam();
    const auto rows = static_cast<int32_t>(c.K1.size());
    TTestGrid g = MakeTestGrid(9, rows, 4);
    EXPECT_EQ(AddTile(GridOf(g), 1, 3, kTileP, kTileQ, c.Crystallized), 0);
    ExpectColumn(GridOf(g), 3, Row(c.K1.size(), kTileP));
    ExpectColumn(GridOf(g), 2, c.K1);
    ExpectColumn(GridOf(g), 1, c.K2);
    ExpectColumn(GridOf(g), 0, Row(c.K1.size(), kTileQ));
    ExpectOnlyColumns(g, rows, 3, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, TileFold, testing::ValuesIn(kTileFolds), kByName);

// A tile in 1, 2 or 3 rows has f = 0 or 1; with 0 steps it stays at P's y.
// (K2 is left out.)
const TTileCase kShortTiles[] = {
    {"one row smooth", false, {kTileP}, {}},
    {"one row stepped", true, {kTileP}, {}},
    {"two rows smooth", false, {kTileP, kTileP}, {}},
    {"two rows stepped", true, {kTileP, kTileP}, {}},
    {"three rows smooth", false, {kTileP, kFar1, kTileP}, {}},
    {"three rows stepped", true, {kTileP, kFar1, kTileP}, {}},
    {"four rows smooth", false, {kTileP, kFar1, kFar1, kTileP}, {}},
    {"four rows stepped", true, {kTileP, kFar1, kTileP, kTileP}, {}},
};

class ShortTile : public testing::TestWithParam<TTileCase> {};

TEST_P(ShortTile, StaysFinite) {
    const TTileCase& c = GetParam();
    const auto rows = static_cast<int32_t>(c.K1.size());
    TTestGrid g = MakeTestGrid(4, rows, 4);
    AddTile(GridOf(g), 1, 3, kTileP, kTileQ, c.Crystallized);
    ExpectColumn(GridOf(g), 2, c.K1);
    ExpectOnlyColumns(g, rows, 3, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, ShortTile, testing::ValuesIn(kShortTiles), kByName);

class TileForm : public testing::TestWithParam<bool> {};

TEST_P(TileForm, WritesNothingWithoutRows) {
    TTestGrid none = MakeTestGrid(2, 0, 4);
    AddTile(GridOf(none), 1, 3, kTileP, kTileQ, GetParam());
    ExpectOnlyColumns(none, 0, 3, 0);
}

// Span 2 on five rows, every point: the sections of a tile are those of a face.
TEST_P(TileForm, SpanTwoFillsEverySection) {
    const TGridPoint P = kTileP;
    const TGridPoint Q = kTileQ;
    // Rows 0 .. 4, from column 7 down to column 0.
    const std::vector<Row> rowsByForm[] = {
        {{P, P, P, {0.5, 0, 0.5}, kNear2, Q, Q, Q},
         {P, P, {0, 1, 0.5}, {0.5, 1, 0.5}, {1, 1, 0.5}, Q, Q, Q},
         {P, P, kFar1, {0.5, 2, 0.5}, Q, Q, Q, Q},
         {P, P, {0, 1, 0.5}, {0.5, 1, 0.5}, {1, 1, 0.5}, Q, Q, Q},
         {P, P, P, {0.5, 0, 0.5}, kNear2, Q, Q, Q}},
        {{P, P, P, P, kNear2, kNear2, Q, Q},
         {P, P, kFar1, kFar1, Q, Q, Q, Q},
         {P, P, kFar1, kFar1, Q, Q, Q, Q},
         {P, P, P, P, kNear2, kNear2, Q, Q},
         {P, P, P, P, kNear2, kNear2, Q, Q}},
    };
    TTestGrid g = MakeTestGrid(5, 5, 8);
    EXPECT_EQ(AddTile(GridOf(g), 2, 7, kTileP, kTileQ, GetParam()), 1);
    ExpectRows(GridOf(g), 7, rowsByForm[GetParam() ? 1 : 0]);
    ExpectOnlyColumns(g, 5, 7, 0);
}

INSTANTIATE_TEST_SUITE_P(Forms, TileForm, testing::Bool(), kFormName);

}  // namespace
