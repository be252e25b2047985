// Records shared between the module and its host.
//
// TPointGrid is owned by the host and handed to the module by pointer; its byte
// layout is fixed and must not change. Which rows the host allocates, and
// which fields and points a run writes (columns 0 .. min(ColCount, 257)-1 of
// rows 0 .. RowCount-1), plugin_api.h states in full.
#pragma once

#include <cstddef>
#include <cstdint>

// One point of the grid: three IEEE 754 doubles, x, y, z.
struct TGridPoint {
    double x;
    double y;
    double z;
};

// Every row of the grid holds this many point slots, whatever ColCount says.
inline constexpr int32_t kGridRowSlots = 257;
// Byte offset of point (0, 0) from the start of the record.
inline constexpr std::size_t kGridPointsOffset = 432;
// Bytes from one row to the next.
inline constexpr std::size_t kGridRowBytes = kGridRowSlots * sizeof(TGridPoint);

// The Kind every run writes into the record's head: the record holds a grid
// of points.
inline constexpr uint8_t kGridKind = 2;

// The head of the host's grid record. The points follow it directly, at
// kGridPointsOffset, as rows of kGridRowSlots points; GridPointAt reaches them.
// The record as a whole is kGridPointsOffset + rows * kGridRowBytes bytes, for
// the rows the host allocates.
struct alignas(8) TPointGrid {
    uint8_t Kind;              // set to kGridKind by every run
    uint8_t HostReserved0[3];  // the host's; never read or written
    int32_t RowCount;          // rows in use
    int32_t ColCount;          // columns in use
    uint8_t HostReserved1[420];  // the host's; never read or written
};

// Bytes of a record that holds `rows` rows.
inline constexpr std::size_t GridRecordBytes(std::size_t rows) { return kGridPointsOffset + rows * kGridRowBytes; }

static_assert(sizeof(TGridPoint) == 24);
static_assert(offsetof(TGridPoint, x) == 0 && offsetof(TGridPoint, y) == 8 &&
              offsetof(TGridPoint, z) == 16);
static_assert(offsetof(TPointGrid, Kind) == 0);
static_assert(offsetof(TPointGrid, RowCount) == 4);
static_assert(offsetof(TPointGrid, ColCount) == 8);
static_assert(sizeof(TPointGrid) == kGridPointsOffset);
static_assert(kGridRowBytes == 6168);

// Point (row, col) of the grid: at byte 432 + 6168 * row + 24 * col.
// The caller keeps row and col inside what the host allocated.
inline TGridPoint& GridPointAt(TPointGrid* grid, int32_t row, int32_t col) {
    auto* bytes = reinterpret_cast<unsigned char*>(grid) + kGridPointsOffset;
    auto* rowStart = reinterpret_cast<TGridPoint*>(bytes + kGridRowBytes * static_cast<std::size_t>(row));
    return rowStart[col];
}

// The settings of a run, with their defaults: one field per key of the
// settings schema (BOXES_SETTINGS in plugin/settings.h), which names them.
struct TBoxSettings {
    int32_t Boxes0Count = 0;  // closed boxes
    int32_t Boxes1Count = 0;  // open boxes
    int32_t Boxes2Count = 0;  // sleeves
    int32_t Boxes3Count = 0;  // flat tiles
    int32_t Level = 2;        // subdivision level: a face section spans 2^Level columns
    bool Crystallized = false;  // stepped (faceted) form instead of smooth
    int32_t Size = 1;         // 0: 5 x 257 grid, 1: 9 x 129 grid, other: the host's
};
