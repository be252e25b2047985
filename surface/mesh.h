// The surface the host draws through the grid: its quads, which of them have
// area, and the files that carry it out (OBJ, table of points).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "surface.h"

// The quad between rows Row and Row + 1 and columns Col and Col + 1; its
// corners, in drawing order, are (Row, Col), (Row, Col + 1), (Row + 1, Col + 1)
// and (Row + 1, Col).
struct TQuad {
    int32_t Row;
    int32_t Col;
};

// The four corners of `quad` in `surface`, in the drawing order above.
std::array<const TGridPoint*, 4> QuadCorners(const TSurface& surface, TQuad quad);

// Appends "x y z", each number as FormatDouble gives it.
void AppendPoint(std::string& out, const TGridPoint& p);

// The cross product (q - p) x (s - r), computed in this order in doubles.
TGridPoint CrossOfDifferences(const TGridPoint& p, const TGridPoint& q, const TGridPoint& r, const TGridPoint& s);

// True when the quad a, b, c, d has area. It has none exactly when each of the
// four triangles made of three of its corners has a cross product (q - p) x
// (r - p) that comes out as (0, 0, 0) in double arithmetic: all four corners
// lie on one line or coincide. Testing all four triangles, not the two of one
// diagonal, keeps a quad whose opposite corners coincide (and that therefore
// shows area when split along the other diagonal). A NaN coordinate gives a
// NaN product, which is not zero, so such a quad counts as having area.
bool QuadHasArea(const TGridPoint& a, const TGridPoint& b, const TGridPoint& c, const TGridPoint& d);

// The quads of the surface, row by row; those without area are left out
// unless `keepZeroArea`.
std::vector<TQuad> SurfaceQuads(const TSurface& surface, bool keepZeroArea);

// Number of quads with area.
std::size_t FacesWithArea(const TSurface& surface);

// Bounding box of the points that are not the origin (a point with all three
// coordinates equal to zero, -0 included). NaN coordinates are skipped.
struct TBounds {
    std::size_t Count = 0;  // points not at the origin
    double Min[3] = {0, 0, 0};
    double Max[3] = {0, 0, 0};
};
TBounds NonOriginBounds(const TSurface& surface);

// Quads of the surface, with area or not: (R - 1) x (C - 1), or 0.
std::size_t QuadCount(const TSurface& surface);

// The summary's lines about a surface, as gridhost prints them after their
// labels: "grid" ("5 rows x 257 columns, 1285 points"), "faces" ("144 with
// area, of 1024 quads") and "bounds" (each axis's range over the points not at
// the origin, or that there are none).
std::string GridSummary(const TSurface& surface);
std::string FacesSummary(std::size_t withArea, std::size_t quads);
std::string BoundsSummary(const TBounds& bounds);

// The comment lines gridhost's OBJ starts with: the module's display name,
// the settings path, the grid's size and which quads are written.
std::vector<std::string> ObjComment(const std::string& moduleName, const std::string& settingsPath,
                                    const TSurface& surface, bool keepZeroArea);

// Wavefront OBJ: `comment` lines first (each prefixed "# "), then one "v x y z"
// per grid point, row by row (point (r, c) is vertex r * C + c + 1), then one
// "f" line per quad of `quads`, corners in the order of TQuad. Numbers print
// as FormatDouble gives them, so that they read back exactly.
std::string ObjText(const TSurface& surface, const std::vector<TQuad>& quads, const std::vector<std::string>& comment);

// The table of points: a header line "# row column x y z", then one line
// "r c x y z" per point, row by row.
std::string PointsText(const TSurface& surface);
