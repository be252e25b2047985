// The corners of every patch a shape P-Q writes, stated as the geometry of a
// box rather than read from kShapePatches, so that a wrong entry in that
// table shows up as a difference instead of being copied into the test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "records.h"
#include "shapes.h"

struct TPatchCorners {
    TGridPoint A;  // the corner in the patch's first key column
    TGridPoint B;  // the corner in its last
    TPatchShape Shape;
};

// Row i of the result is row i of kShapePatches as the box's geometry says it:
// - The four sides walk once around the box's footprint, starting at
//   (P.x, P.y) and turning towards Q.x first; each side runs from its corner
//   of the footprint at the floor, P.z, to the next corner at the lid, Q.z.
// - The floor, at P.z, runs from the footprint's corner (Q.x, Q.y) back to P.
// - The lid, at Q.z, runs from (P.x, Q.y) to (Q.x, P.y).
// - A tile runs from P to Q.
inline std::vector<TPatchCorners> PatchCornersOf(const TGridPoint& P, const TGridPoint& Q) {
    struct TFoot {
        double x;
        double y;
    };
    const TFoot around[4] = {{P.x, P.y}, {Q.x, P.y}, {Q.x, Q.y}, {P.x, Q.y}};
    std::vector<TPatchCorners> rows;
    for (int32_t side = 0; side < 4; ++side) {
        const TFoot& from = around[side];
        const TFoot& to = around[(side + 1) % 4];
        rows.push_back({{from.x, from.y, P.z}, {to.x, to.y, Q.z}, TPatchShape::Face});
    }
    rows.push_back({{around[2].x, around[2].y, P.z}, {around[0].x, around[0].y, P.z}, TPatchShape::Face});
    rows.push_back({{around[3].x, around[3].y, Q.z}, {around[1].x, around[1].y, Q.z}, TPatchShape::Face});
    rows.push_back({P, Q, TPatchShape::Tile});
    return rows;
}

// The last corner a shape of `patches` writes: the B of its last patch, which
// fills the shape's last column in every row.
inline TGridPoint LastCornerOf(TPatchSet patches, const TGridPoint& P, const TGridPoint& Q) {
    const std::vector<TPatchCorners> rows = PatchCornersOf(P, Q);
    TGridPoint last = P;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if ((patches >> i & 1) != 0) last = rows[i].B;
    }
    return last;
}
