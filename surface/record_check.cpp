/*
 * Checks the blocks a module's two runs left against the sentinel bytes the host filled them with,
 * then turns the declared points into a surface. PrepareRunBlock readies a block; after the run,
 * CheckRunBlock inspects one block alone, and CheckBothRunBlocks compares the two and fills the
 * surface through RunSurface. Each check stops at its first finding and leaves it in `problem`.
 * Head fields are read with memcpy at their offsetof positions in the raw bytes, not through a
 * TPointGrid.
 */
#include "record_check.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// What a run declared in the head of its record.
struct THead {
    uint8_t Kind = 0;
    // Raw as the module left them, possibly negative or too large; DeclaredRows and DeclaredCols
    // give the counts used for points.
    int32_t Rows = 0;
    int32_t Cols = 0;
};

const unsigned char* RecordOf(const TRunBlock& block) { return block.Bytes + kHostGuardBytes; }

THead HeadOf(const TRunBlock& block) {
    const unsigned char* record = RecordOf(block);
    THead head;
    std::memcpy(&head.Kind, record + offsetof(TPointGrid, Kind), sizeof head.Kind);
    std::memcpy(&head.Rows, record + offsetof(TPointGrid, RowCount), sizeof head.Rows);
    std::memcpy(&head.Cols, record + offsetof(TPointGrid, ColCount), sizeof head.Cols);
    return head;
}

// The points a head declares: R x C, a negative count read as none and
// columns past a row's slots as not there.
int32_t DeclaredRows(const THead& head) { return std::max(head.Rows, 0); }
// Cols is clamped at both ends: -3 gives 0 and kGridRowSlots + 5 gives kGridRowSlots. Rows is
// clamped only below; CheckRunBlock refuses more rows than were allocated.
int32_t DeclaredCols(const THead& head) { return std::clamp(head.Cols, 0, kGridRowSlots); }

std::string Where(int32_t row, int32_t col) {
    return "point (" + std::to_string(row) + ", " + std::to_string(col) + ")";
}

// Offset of point (row, col) from the record's start.
std::size_t PointOffset(int32_t row, int32_t col) {
    // Rows lie kGridRowBytes apart from kGridPointsOffset; col = kGridRowSlots gives the offset
    // just past a row's last slot, used as an exclusive end.
    return kGridPointsOffset + static_cast<std::size_t>(row) * kGridRowBytes +
           static_cast<std::size_t>(col) * sizeof(TGridPoint);
}

bool AllEqual(const unsigned char* bytes, std::size_t count, unsigned char value) {
    return std::all_of(bytes, bytes + count, [value](unsigned char b) { return b == value; });
}

// The offset of the first byte in [from, to) that differs from `value`, or `to`.
std::size_t FirstChanged(const unsigned char* bytes, std::size_t from, std::size_t to, unsigned char value) {
    // The result counts from `bytes`, not from `from`, so callers compare it with `to` and use it
    // as an offset directly.
    const unsigned char* changed =
        std::find_if(bytes + from, bytes + to, [value](unsigned char b) { return b != value; });
    return static_cast<std::size_t>(changed - bytes);
}

// The first coordinate of the surface that is NaN or infinite, as words; ""
// when every one is finite.
std::string FirstNotFinite(const TSurface& surface) {
    // Rows, then columns, then x, y, z, so the first bad coordinate in that order is the one
    // named.
    for (int32_t row = 0; row < surface.Rows; ++row) {
        for (int32_t col = 0; col < surface.Cols; ++col) {
            const TGridPoint& p = PointAt(surface, row, col);
            const double coords[3] = {p.x, p.y, p.z};
            for (int k = 0; k < 3; ++k) {
                if (!std::isfinite(coords[k])) {
                    return "it wrote " + Where(row, col) + " with " + "xyz"[k] + " = " +
                           (std::isnan(coords[k]) ? "nan" : coords[k] > 0 ? "inf" : "-inf") +
                           ": every coordinate must be finite";
                }
            }
        }
    }
    return "";
}

}  // namespace

// The fill comes before the counts, so RowCount and ColCount are the only bytes not holding the
// sentinel; `run` indexes kSentinels.
void PrepareRunBlock(unsigned char* block, std::size_t size, int run, int32_t hostRows, int32_t hostCols) {
    std::memset(block, kSentinels[run], size);
    unsigned char* record = block + kHostGuardBytes;
    std::memcpy(record + offsetof(TPointGrid, RowCount), &hostRows, sizeof hostRows);
    std::memcpy(record + offsetof(TPointGrid, ColCount), &hostCols, sizeof hostCols);
}

// Checks run in a fixed order and return at the first failure, so `problem` names only the
// earliest finding; `run` picks the sentinel the block was readied with.
bool CheckRunBlock(const TRunBlock& block, int run, std::string& problem) {
    const int32_t allocated = block.AllocatedRows;
    // A block the host did not ready as RunBlockBytes says holds no run to
    // check.
    if (block.Bytes == nullptr || allocated < 0 ||
        block.Size < RunBlockBytes(block.HostRows, block.AllocatedRows)) {
        problem = "its block is not one the host readied";
        return false;
    }
    const unsigned char sentinel = kSentinels[run];
    const unsigned char* record = RecordOf(block);
    // Where the record of `allocated` rows ends and the watched tail begins, counted from the
    // record's start.
    const std::size_t recordBytes = GridRecordBytes(static_cast<std::size_t>(allocated));
    const THead head = HeadOf(block);
    // The message counts back from the record, so a change at byte kHostGuardBytes - 1 reads as
    // byte -1.
    const std::size_t before = FirstChanged(block.Bytes, 0, kHostGuardBytes, sentinel);
    if (before != kHostGuardBytes) {
        problem = "it wrote before the start of the record, as far as byte -" + std::to_string(kHostGuardBytes - before);
        return false;
    }
    // Past the end: the guard and the rest of the block, all watched.
    const std::size_t watchedAfter = block.Size - kHostGuardBytes;
    // Both bounds count from the record, so the search ends at the block's end; the reported
    // distance is 0 for the byte right after the record.
    const std::size_t after = FirstChanged(record, recordBytes, watchedAfter, sentinel);
    if (after != watchedAfter) {
        problem = "it wrote past the end of the record (" + std::to_string(allocated) + " rows allocated), at byte " +
                  std::to_string(after - recordBytes) + " after its end";
        return false;
    }
    // These head bytes, from 1 up to RowCount and from just past ColCount up to the first point,
    // must still hold the sentinel.
    const std::size_t headReserved[][2] = {{1, offsetof(TPointGrid, RowCount)},
                                           {offsetof(TPointGrid, ColCount) + sizeof(int32_t), kGridPointsOffset}};
    for (const auto& range : headReserved) {
        const std::size_t changed = FirstChanged(record, range[0], range[1], sentinel);
        if (changed != range[1]) {
            problem = "it wrote byte " + std::to_string(changed) + " of the head, which is the host's";
            return false;
        }
    }
    if (head.Kind != kGridKind) {
        problem = "it set Kind to " + std::to_string(head.Kind) + ", where the host expects 2";
        return false;
    }
    // A negative count passes only when it equals the host's own value, so the module left it as
    // readied; Rows = -1 left that way declares no rows.
    if ((head.Rows < 0 && head.Rows != block.HostRows) || (head.Cols < 0 && head.Cols != block.HostCols)) {
        problem = "it declared a grid of " + std::to_string(head.Rows) + " x " + std::to_string(head.Cols) +
                  ": a negative count";
        return false;
    }
    if (head.Rows > allocated) {
        problem = "it declared " + std::to_string(head.Rows) + " rows, but the record holds " +
                  std::to_string(allocated);
        return false;
    }
    // A count above a row's slots passes only as the host's own value, which DeclaredCols then
    // cuts to kGridRowSlots.
    if (head.Cols > kGridRowSlots && head.Cols != block.HostCols) {
        problem = "it declared " + std::to_string(head.Cols) + " columns, but a row holds " +
                  std::to_string(kGridRowSlots);
        return false;
    }
    // Each allocated row is watched from its first undeclared column to its end: with 9 x 129
    // declared, row 3 from column 129 and row 9 from column 0.
    for (int32_t row = 0; row < allocated; ++row) {
        // The declared points of a row are the module's; the rest of the row
        // is the host's.
        const int32_t from = row < DeclaredRows(head) ? DeclaredCols(head) : 0;
        const std::size_t start = PointOffset(row, from);
        const std::size_t end = PointOffset(row, kGridRowSlots);
        const std::size_t changed = FirstChanged(record, start, end, sentinel);
        if (changed != end) {
            // Whole points from the row's first watched column, so a stray byte in a point's y
            // still names that point.
            const int32_t col = from + static_cast<int32_t>((changed - start) / sizeof(TGridPoint));
            problem = "it wrote " + Where(row, col) + ", outside the " + std::to_string(head.Rows) + " x " +
                      std::to_string(head.Cols) + " grid it declared";
            return false;
        }
    }
    return true;
}

// Expects both blocks to have passed CheckRunBlock. The heads are compared raw, before clamping,
// so negative counts must match too.
bool CheckBothRunBlocks(const TRunBlock (&blocks)[2], TSurface& surface, std::string& problem) {
    const THead first = HeadOf(blocks[0]);
    const THead second = HeadOf(blocks[1]);
    if (first.Kind != second.Kind || first.Rows != second.Rows || first.Cols != second.Cols) {
        problem = "two runs on the same settings declared different grids (Kind " + std::to_string(first.Kind) +
                  ", " + std::to_string(first.Rows) + " x " + std::to_string(first.Cols) + ", then Kind " +
                  std::to_string(second.Kind) + ", " + std::to_string(second.Rows) + " x " +
                  std::to_string(second.Cols) + "): the result depends on bytes it must not read";
        return false;
    }
    const unsigned char* a = RecordOf(blocks[0]);
    const unsigned char* b = RecordOf(blocks[1]);
    const int32_t rows = DeclaredRows(first);
    const int32_t cols = DeclaredCols(first);
    for (int32_t row = 0; row < rows; ++row) {
        for (int32_t col = 0; col < cols; ++col) {
            const std::size_t offset = PointOffset(row, col);
            for (std::size_t k = 0; k < 3; ++k) {
                const std::size_t at = offset + k * sizeof(double);
                // Unwritten only when each run still holds its own sentinel in every byte; a
                // written value matching one run's sentinel does not count.
                if (AllEqual(a + at, sizeof(double), kSentinels[0]) &&
                    AllEqual(b + at, sizeof(double), kSentinels[1])) {
                    problem = "it left " + Where(row, col) + " of its " + std::to_string(first.Rows) + " x " +
                              std::to_string(first.Cols) + " grid unwritten";
                    return false;
                }
            }
            // Compared as bytes, so 0 and -0 differ, while NaNs with equal bits match.
            if (std::memcmp(a + offset, b + offset, sizeof(TGridPoint)) != 0) {
                problem = "two runs on the same settings gave different values at " + Where(row, col) +
                          ": the result depends on bytes it must not read";
                return false;
            }
        }
    }
    // Both runs agree on every declared point by now, so the first serves; FirstNotFinite's empty
    // answer is the success.
    surface = RunSurface(blocks[0]);
    problem = FirstNotFinite(surface);
    return problem.empty();
}

TSurface RunSurface(const TRunBlock& block) {
    const THead head = HeadOf(block);
    const unsigned char* record = RecordOf(block);
    TSurface surface;
    surface.Kind = head.Kind;
    surface.Rows = DeclaredRows(head);
    surface.Cols = DeclaredCols(head);
    // Sized with the clamped counts; each row is copied in one piece because rows lie
    // kGridRowBytes apart in the record but Cols points apart in Points. The Cols > 0 test keeps
    // an empty Points from being indexed.
    surface.Points.resize(static_cast<std::size_t>(surface.Rows) * static_cast<std::size_t>(surface.Cols));
    for (int32_t row = 0; row < surface.Rows && surface.Cols > 0; ++row) {
        std::memcpy(&surface.Points[static_cast<std::size_t>(row) * static_cast<std::size_t>(surface.Cols)],
                    record + PointOffset(row, 0), static_cast<std::size_t>(surface.Cols) * sizeof(TGridPoint));
    }
    return surface;
}
