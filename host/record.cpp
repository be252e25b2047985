#include "record.h"

#include <algorithm>
#include <cstring>

namespace {

// One run's record with its guards, and what the run left in it.
struct TRun {
    std::vector<unsigned char> Bytes;  // guard, record, guard
    int32_t Rows = 0;
    int32_t Cols = 0;
    uint8_t Kind = 0;
};

std::string Where(int32_t row, int32_t col) {
    return "point (" + std::to_string(row) + ", " + std::to_string(col) + ")";
}

// Offset of point (row, col) from the record's start.
std::size_t PointOffset(int32_t row, int32_t col) {
    return kGridPointsOffset + static_cast<std::size_t>(row) * kGridRowBytes +
           static_cast<std::size_t>(col) * sizeof(TGridPoint);
}

bool AllEqual(const unsigned char* bytes, std::size_t count, unsigned char value) {
    return std::all_of(bytes, bytes + count, [value](unsigned char b) { return b == value; });
}

// The offset of the first byte in [from, to) that differs from `value`, or `to`.
std::size_t FirstChanged(const unsigned char* bytes, std::size_t from, std::size_t to, unsigned char value) {
    for (std::size_t i = from; i < to; ++i) {
        if (bytes[i] != value) return i;
    }
    return to;
}

void Execute(TPluginExecFn exec, const std::u16string& settingsPath, int32_t hostRows, int32_t hostCols,
             unsigned char sentinel, TRun& run) {
    const std::size_t recordBytes = GridRecordBytes(static_cast<std::size_t>(AllocatedRows(hostRows)));
    run.Bytes.assign(kHostGuardBytes + recordBytes + kHostGuardBytes, sentinel);
    unsigned char* record = run.Bytes.data() + kHostGuardBytes;
    std::memcpy(record + offsetof(TPointGrid, RowCount), &hostRows, sizeof hostRows);
    std::memcpy(record + offsetof(TPointGrid, ColCount), &hostCols, sizeof hostCols);
    // The slot the module reads the path's address from; the text outlives the call.
    const char16_t* const pathText = settingsPath.c_str();
    exec(&pathText, reinterpret_cast<TPointGrid*>(record));
    std::memcpy(&run.Kind, record + offsetof(TPointGrid, Kind), sizeof run.Kind);
    std::memcpy(&run.Rows, record + offsetof(TPointGrid, RowCount), sizeof run.Rows);
    std::memcpy(&run.Cols, record + offsetof(TPointGrid, ColCount), sizeof run.Cols);
}

// The checks one run can make alone: the declared size and every byte outside
// the module's part of the record.
bool CheckRun(const TRun& run, int32_t hostRows, unsigned char sentinel, std::string& problem) {
    const int32_t allocated = AllocatedRows(hostRows);
    const unsigned char* all = run.Bytes.data();
    const unsigned char* record = all + kHostGuardBytes;
    const std::size_t recordBytes = GridRecordBytes(static_cast<std::size_t>(allocated));

    const std::size_t before = FirstChanged(all, 0, kHostGuardBytes, sentinel);
    if (before != kHostGuardBytes) {
        problem = "it wrote before the start of the record, as far as byte -" + std::to_string(kHostGuardBytes - before);
        return false;
    }
    const std::size_t after = FirstChanged(record, recordBytes, recordBytes + kHostGuardBytes, sentinel);
    if (after != recordBytes + kHostGuardBytes) {
        problem = "it wrote past the end of the record (" + std::to_string(allocated) + " rows allocated), at byte " +
                  std::to_string(after - recordBytes) + " after its end";
        return false;
    }
    const std::size_t headReserved[][2] = {{1, 4}, {12, kGridPointsOffset}};
    for (const auto& range : headReserved) {
        const std::size_t changed = FirstChanged(record, range[0], range[1], sentinel);
        if (changed != range[1]) {
            problem = "it wrote byte " + std::to_string(changed) + " of the head, which is the host's";
            return false;
        }
    }
    if (run.Rows < 0 || run.Cols < 0) {
        problem = "it declared a grid of " + std::to_string(run.Rows) + " x " + std::to_string(run.Cols) +
                  ": a negative count";
        return false;
    }
    if (run.Rows > allocated) {
        problem = "it declared " + std::to_string(run.Rows) + " rows, but the record holds " +
                  std::to_string(allocated);
        return false;
    }
    if (run.Cols > kGridRowSlots) {
        problem = "it declared " + std::to_string(run.Cols) + " columns, but a row holds " +
                  std::to_string(kGridRowSlots);
        return false;
    }
    for (int32_t row = 0; row < allocated; ++row) {
        for (int32_t col = 0; col < kGridRowSlots; ++col) {
            if (row < run.Rows && col < run.Cols) continue;
            if (!AllEqual(record + PointOffset(row, col), sizeof(TGridPoint), sentinel)) {
                problem = "it wrote " + Where(row, col) + ", outside the " + std::to_string(run.Rows) + " x " +
                          std::to_string(run.Cols) + " grid it declared";
                return false;
            }
        }
    }
    return true;
}

}  // namespace

int32_t AllocatedRows(int32_t hostRows) { return std::max(hostRows, int32_t{9}); }

bool RunChecked(TPluginExecFn exec, const std::u16string& settingsPath, int32_t hostRows, int32_t hostCols,
                TSurface& surface, std::string& problem) {
    TRun runs[2];
    for (int i = 0; i < 2; ++i) {
        Execute(exec, settingsPath, hostRows, hostCols, kSentinels[i], runs[i]);
        if (!CheckRun(runs[i], hostRows, kSentinels[i], problem)) return false;
    }
    const TRun& first = runs[0];
    const TRun& second = runs[1];
    if (first.Kind != second.Kind || first.Rows != second.Rows || first.Cols != second.Cols) {
        problem = "two runs on the same settings declared different grids (Kind " + std::to_string(first.Kind) +
                  ", " + std::to_string(first.Rows) + " x " + std::to_string(first.Cols) + ", then Kind " +
                  std::to_string(second.Kind) + ", " + std::to_string(second.Rows) + " x " +
                  std::to_string(second.Cols) + "): the result depends on bytes it must not read";
        return false;
    }
    const unsigned char* a = first.Bytes.data() + kHostGuardBytes;
    const unsigned char* b = second.Bytes.data() + kHostGuardBytes;
    for (int32_t row = 0; row < first.Rows; ++row) {
        for (int32_t col = 0; col < first.Cols; ++col) {
            const std::size_t offset = PointOffset(row, col);
            for (std::size_t k = 0; k < 3; ++k) {
                const std::size_t at = offset + k * sizeof(double);
                if (AllEqual(a + at, sizeof(double), kSentinels[0]) &&
                    AllEqual(b + at, sizeof(double), kSentinels[1])) {
                    problem = "it left " + Where(row, col) + " of its " + std::to_string(first.Rows) + " x " +
                              std::to_string(first.Cols) + " grid unwritten";
                    return false;
                }
            }
            if (std::memcmp(a + offset, b + offset, sizeof(TGridPoint)) != 0) {
                problem = "two runs on the same settings gave different values at " + Where(row, col) +
                          ": the result depends on bytes it must not read";
                return false;
            }
        }
    }
    surface.Kind = first.Kind;
    surface.Rows = first.Rows;
    surface.Cols = first.Cols;
    surface.Points.resize(static_cast<std::size_t>(first.Rows) * static_cast<std::size_t>(first.Cols));
    for (int32_t row = 0; row < first.Rows && first.Cols > 0; ++row) {
        std::memcpy(&surface.Points[static_cast<std::size_t>(row) * static_cast<std::size_t>(first.Cols)],
                    a + PointOffset(row, 0), static_cast<std::size_t>(first.Cols) * sizeof(TGridPoint));
    }
    return true;
}
