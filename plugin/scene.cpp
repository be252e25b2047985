#include "scene.h"

#include <algorithm>

#include "shapes.h"

namespace {

// The layout unit: every corner of the scene is a multiple of it.
constexpr double u = 0.0625;

// The column cursor of a layout and whether a shape has failed to fit.
struct TCursor {
    int64_t Column;
    bool Full;
};

// True when a shape of `patches` face patches fits from the cursor down to
// column 0. Once a shape does not fit, nothing later is placed either.
bool Fits(TCursor& cursor, int64_t span, int32_t patches) {
    if (!cursor.Full && 4 * span * patches > cursor.Column + 1) cursor.Full = true;
    return !cursor.Full;
}

}  // namespace

int64_t SpanOf(int32_t level) {
    if (level <= 0) return 1;
    return int64_t{1} << std::min(level, 31);
}

void BuildScene(TPointGrid* grid, const TBoxSettings& settings) {
    const int64_t span64 = SpanOf(settings.Level);
    const bool crystallized = settings.Crystallized;

    grid->Kind = 2;
    if (settings.Size == 0) {
        grid->RowCount = 5;
        grid->ColCount = 257;
    } else if (settings.Size == 1) {
        grid->RowCount = 9;
        grid->ColCount = 129;
    }
    // A row holds 257 points whatever the host claims; no row, no point.
    const int32_t rows = grid->RowCount;
    const int32_t columns = std::clamp(grid->ColCount, 0, kGridRowSlots);
    if (rows <= 0) return;

    TCursor cursor{columns - 1, false};
    // Whenever a shape fits, span is at most 64 and every column lies in
    // 0 .. 256, so the geometry's 32-bit arithmetic cannot overflow.
    const int32_t span = static_cast<int32_t>(std::min<int64_t>(span64, kGridRowSlots));

    TGridPoint P = {(0 - u) * 15, (0 - u) * 15, (0 - u) * 15};
    TGridPoint Q = {P.x + 4 * u, P.y + 4 * u, P.z + 8 * u};

    // Boxes: six to a row along x; a wrapped row climbs 9u, a box being 8u tall.
    const int32_t boxCounts[3] = {settings.Boxes0Count, settings.Boxes1Count, settings.Boxes2Count};
    const int32_t boxFaces[3] = {kClosedBoxFaces, kOpenBoxFaces, kSleeveFaces};
    for (int kind = 0; kind < 3; ++kind) {
        for (int32_t i = 0; i < boxCounts[kind] && Fits(cursor, span64, boxFaces[kind]); ++i) {
            const int32_t b = static_cast<int32_t>(cursor.Column);
            cursor.Column = AddBox(grid, span, b, P, Q, boxFaces[kind], crystallized) - span;
            P.x = P.x + 5 * u;
            if (P.x > 1 - 4 * u) {
                P.x = (0 - u) * 15;
                P.z = P.z + 9 * u;
                Q.z = P.z + 8 * u;
            }
            Q.x = P.x + 4 * u;
        }
    }

    // Tiles are flat. A row still shared with boxes wraps before index 5 and
    // climbs a box's 9u; rows of tiles alone stack u apart.
    Q.z = P.z;
    for (int32_t i = 0; i < settings.Boxes3Count && Fits(cursor, span64, 1); ++i) {
        const int32_t b = static_cast<int32_t>(cursor.Column);
        cursor.Column = AddTile(grid, span, b, P, Q, crystallized) - span;
        P.x = P.x + 5 * u;
        if (P.x > 1 - 4 * u) {
            P.x = (0 - u) * 15;
            P.z = i < 5 ? P.z + 9 * u : P.z + u;
            Q.z = P.z;
        }
        Q.x = P.x + 4 * u;
    }

    // Every column from the cursor down to 0 takes the origin.
    for (int32_t r = 0; r < rows; ++r) {
        TGridPoint* row = &GridPointAt(grid, r, 0);
        for (int64_t c = 0; c <= cursor.Column; ++c) row[c] = {0.0, 0.0, 0.0};
    }
}
