// The host's check of a run's record, on blocks made by hand: a good run,
// then one hostile change at a time (a table), each told in its own words;
// and the counts a host set itself, which a run may keep even when they are
// negative or wider than a row.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "named_cases.h"
#include "record_check.h"

namespace {

// One run's block as a module that keeps the rules leaves it: Kind 2, the
// counts it declares, and every declared point written with values that
// differ from point to point.
struct TMadeRun {
    std::vector<unsigned char> Bytes;
    int32_t AllocatedRows;
    int32_t HostRows;
    int32_t HostCols;
};

unsigned char* RecordIn(TMadeRun& run) { return run.Bytes.data() + kHostGuardBytes; }

void SetCounts(TMadeRun& run, int32_t rows, int32_t cols) {
    std::memcpy(RecordIn(run) + offsetof(TPointGrid, RowCount), &rows, sizeof rows);
    std::memcpy(RecordIn(run) + offsetof(TPointGrid, ColCount), &cols, sizeof cols);
}

TGridPoint* PointIn(TMadeRun& run, int32_t row, int32_t col) {
    return &GridPointAt(reinterpret_cast<TPointGrid*>(RecordIn(run)), row, col);
}

TMadeRun MakeRun(int run, int32_t hostRows, int32_t hostCols, int32_t declaredRows, int32_t declaredCols) {
    TMadeRun made{std::vector<unsigned char>(RunBlockBytes(hostRows, AllocatedRows(hostRows))),
                  AllocatedRows(hostRows), hostRows, hostCols};
    PrepareRunBlock(made.Bytes.data(), made.Bytes.size(), run, hostRows, hostCols);
    RecordIn(made)[0] = 2;
    SetCounts(made, declaredRows, declaredCols);
    for (int32_t r = 0; r < std::max(declaredRows, 0); ++r) {
        for (int32_t c = 0; c < std::clamp(declaredCols, 0, kGridRowSlots); ++c) {
            *PointIn(made, r, c) = {r + c / 1000.0, -r - 0.5, c * 0.25};
        }
    }
    return made;
}

TRunBlock BlockOf(const TMadeRun& run) {
    return {run.Bytes.data(), run.Bytes.size(), run.AllocatedRows, run.HostRows, run.HostCols};
}

// Checks both runs, each alone and then together; "" when all pass.
std::string Problem(const TMadeRun& first, const TMadeRun& second, TSurface& surface) {
    std::string problem;
    const TRunBlock blocks[2] = {BlockOf(first), BlockOf(second)};
    for (int i = 0; i < 2; ++i) {
        if (!CheckRunBlock(blocks[i], i, problem)) return problem;
    }
    if (!CheckBothRunBlocks(blocks, surface, problem)) return problem;
    return "";
}

struct TBreakCase {
    const char* Name;
    // Changes the two runs of a good 9 x 129 grid (host 9 x 129).
    std::function<void(TMadeRun& first, TMadeRun& second)> Break;
    const char* Problem;
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

const TBreakCase kBreakCases[] = {
    {"a byte just before the record", [](TMadeRun& a, TMadeRun&) { a.Bytes[kHostGuardBytes - 1] = 0; },
     "it wrote before the start of the record, as far as byte -1"},
    {"the guard's first byte", [](TMadeRun&, TMadeRun& b) { b.Bytes[0] = 0; },
     "it wrote before the start of the record, as far as byte -8192"},
    {"the byte after the record",
     [](TMadeRun& a, TMadeRun&) { RecordIn(a)[GridRecordBytes(9)] = 1; },
     "it wrote past the end of the record (9 rows allocated), at byte 0 after its end"},
    {"the block's last byte", [](TMadeRun& a, TMadeRun&) { a.Bytes.back() = 1; },
     "it wrote past the end of the record (9 rows allocated), at byte 8191 after its end"},
    {"the byte after Kind", [](TMadeRun& a, TMadeRun&) { RecordIn(a)[1] = 0; },
     "it wrote byte 1 of the head, which is the host's"},
    {"the head's last byte", [](TMadeRun& a, TMadeRun&) { RecordIn(a)[kGridPointsOffset - 1] = 0; },
     "it wrote byte 431 of the head, which is the host's"},
    {"Kind 3", [](TMadeRun& a, TMadeRun&) { RecordIn(a)[0] = 3; }, "it set Kind to 3, where the host expects 2"},
    {"a negative row count of its own", [](TMadeRun& a, TMadeRun&) { SetCounts(a, -1, 129); },
     "it declared a grid of -1 x 129: a negative count"},
    {"more rows than the record holds", [](TMadeRun& a, TMadeRun&) { SetCounts(a, 10, 129); },
     "it declared 10 rows, but the record holds 9"},
    {"more columns than a row holds, not the host's", [](TMadeRun& a, TMadeRun&) { SetCounts(a, 9, 258); },
     "it declared 258 columns, but a row holds 257"},
    {"a point right of the grid", [](TMadeRun& a, TMadeRun&) { PointIn(a, 3, 129)->z = 0; },
     "it wrote point (3, 129), outside the 9 x 129 grid it declared"},
    {"a point in a row below the grid",
     [](TMadeRun& a, TMadeRun&) {
         SetCounts(a, 8, 129);
         PointIn(a, 8, 0)->x = 0;
     },
     "it wrote point (8, 0), outside the 8 x 129 grid it declared"},
    {"two runs of different sizes",
     [](TMadeRun&, TMadeRun& b) {
         SetCounts(b, 8, 129);
         std::memset(PointIn(b, 8, 0), kSentinels[1], kGridRowBytes);
     },
     "two runs on the same settings declared different grids (Kind 2, 9 x 129, then Kind 2, 8 x 129): the "
     "result depends on bytes it must not read"},
    {"a coordinate left as each run's fill",
     [](TMadeRun& a, TMadeRun& b) {
         std::memset(&PointIn(a, 4, 7)->y, kSentinels[0], sizeof(double));
         std::memset(&PointIn(b, 4, 7)->y, kSentinels[1], sizeof(double));
     },
     "it left point (4, 7) of its 9 x 129 grid unwritten"},
    {"a point that differs between the runs", [](TMadeRun&, TMadeRun& b) { PointIn(b, 8, 128)->x += 1; },
     "two runs on the same settings gave different values at point (8, 128): the result depends on bytes it must "
     "not read"},
    {"NaN", [](TMadeRun& a, TMadeRun& b) { PointIn(a, 2, 2)->z = PointIn(b, 2, 2)->z = kNaN; },
     "it wrote point (2, 2) with z = nan: every coordinate must be finite"},
    {"minus infinity", [](TMadeRun& a, TMadeRun& b) { PointIn(a, 0, 0)->x = PointIn(b, 0, 0)->x = -kInf; },
     "it wrote point (0, 0) with x = -inf: every coordinate must be finite"},
};

class RecordCheckBreaks : public testing::TestWithParam<TBreakCase> {};

TEST_P(RecordCheckBreaks, AreToldInTheirOwnWords) {
    TMadeRun first = MakeRun(0, 9, 129, 9, 129);
    TMadeRun second = MakeRun(1, 9, 129, 9, 129);
    TSurface surface;
    ASSERT_EQ(Problem(first, second, surface), "") << "the good run itself";
    GetParam().Break(first, second);
    EXPECT_EQ(Problem(first, second, surface), GetParam().Problem);
}

INSTANTIATE_TEST_SUITE_P(Table, RecordCheckBreaks, testing::ValuesIn(kBreakCases), kByName);

// A Size other than 0 and 1 keeps the host's counts as they are: a negative
// count of the host's own declares no points, and a width past a row's slots
// the row's 257, which are all the run writes.
TEST(RecordCheck, TheHostsOwnCountsMayBeKept) {
    struct TCounts {
        int32_t HostRows, HostCols, Rows, Cols;
    };
    for (const TCounts& c : {TCounts{-5, 129, -5, 129}, TCounts{9, -1, 9, -1},
                             TCounts{9, std::numeric_limits<int32_t>::max(), 9, std::numeric_limits<int32_t>::max()},
                             TCounts{0, 0, 0, 0}}) {
        SCOPED_TRACE(std::to_string(c.HostRows) + " x " + std::to_string(c.HostCols));
        TSurface surface;
        EXPECT_EQ(Problem(MakeRun(0, c.HostRows, c.HostCols, c.Rows, c.Cols),
                          MakeRun(1, c.HostRows, c.HostCols, c.Rows, c.Cols), surface),
                  "");
        EXPECT_EQ(surface.Rows, std::max(c.Rows, 0));
        EXPECT_EQ(surface.Cols, std::clamp(c.Cols, 0, kGridRowSlots));
        EXPECT_EQ(surface.Points.size(), static_cast<std::size_t>(surface.Rows) * static_cast<std::size_t>(surface.Cols));
    }
    // A negative count the host did not set is the run's own fault.
    TSurface surface;
    EXPECT_EQ(Problem(MakeRun(0, -5, 129, -4, 129), MakeRun(1, -5, 129, -4, 129), surface),
              "it declared a grid of -4 x 129: a negative count");
}

// A block smaller than the host readies, or none, is refused rather than
// read past its end.
TEST(RecordCheck, ABlockTheHostDidNotReadyIsRefused) {
    TMadeRun run = MakeRun(0, 9, 129, 9, 129);
    std::string problem;
    for (const TRunBlock& block : {TRunBlock{run.Bytes.data(), run.Bytes.size() - 1, 9, 9, 129},
                                   TRunBlock{nullptr, 0, 0, 0, 0}, TRunBlock{run.Bytes.data(), 0, 9, 9, 129},
                                   TRunBlock{run.Bytes.data(), run.Bytes.size(), 9, 20, 129}}) {
        EXPECT_FALSE(CheckRunBlock(block, 0, problem));
        EXPECT_EQ(problem, "its block is not one the host readied");
    }
    EXPECT_TRUE(CheckRunBlock(BlockOf(run), 0, problem)) << problem;
}

// The surface is the first run's declared points, row by row.
TEST(RecordCheck, TheSurfaceIsTheDeclaredPoints) {
    TSurface surface;
    ASSERT_EQ(Problem(MakeRun(0, 20, 40, 20, 40), MakeRun(1, 20, 40, 20, 40), surface), "");
    ASSERT_EQ(surface.Rows, 20);
    ASSERT_EQ(surface.Cols, 40);
    EXPECT_EQ(surface.Kind, 2);
    const TGridPoint& p = PointAt(surface, 19, 39);
    EXPECT_EQ(p.x, 19 + 39 / 1000.0);
    EXPECT_EQ(p.y, -19.5);
    EXPECT_EQ(p.z, 39 * 0.25);
}

}  // namespace
