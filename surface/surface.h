// The grid a run produced, as the host reads it back: what the mesh, the
// picture and the summary are made from. A plain record, apart from the
// module and its loader, so that the playground's WebAssembly build of the
// mesh code takes it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "records.h"

// The grid a run produced, as the host reads it back.
struct TSurface {
    uint8_t Kind = 0;
    int32_t Rows = 0;  // R as the module declared it
    int32_t Cols = 0;  // C as the module declared it
    std::vector<TGridPoint> Points;  // R x C, row by row
};

inline const TGridPoint& PointAt(const TSurface& surface, int32_t row, int32_t col) {
    return surface.Points[static_cast<std::size_t>(row) * static_cast<std::size_t>(surface.Cols) +
                          static_cast<std::size_t>(col)];
}
