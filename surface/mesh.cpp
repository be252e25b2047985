/*
 * Cuts a grid of points into quads between neighbouring rows and columns, and writes the grid out
 * as text. SurfaceQuads walks the cells in row order and, unless told to keep them all, drops
 * those that QuadHasArea finds flat. CrossOfDifferences is the cross product behind that test and
 * behind the glTF normals. ObjText writes every point as a vertex and the chosen quads as faces,
 * numbered as ObjComment's header states.
 */
#include "mesh.h"

#include <cmath>

#include "text.h"

namespace {

// The test is exact, with no tolerance: only a cross that comes to exactly zero counts, so points
// off a line by rounding still have area.
bool CrossIsZero(const TGridPoint& p, const TGridPoint& q, const TGridPoint& r) {
    const TGridPoint n = CrossOfDifferences(p, q, p, r);
    return n.x == 0 && n.y == 0 && n.z == 0;
}

}  // namespace

// Corners go round the cell: (r, c), (r, c+1), (r+1, c+1), (r+1, c). The row and column after the
// quad's must exist, as SurfaceQuads ensures.
std::array<const TGridPoint*, 4> QuadCorners(const TSurface& surface, TQuad quad) {
    return {&PointAt(surface, quad.Row, quad.Col), &PointAt(surface, quad.Row, quad.Col + 1),
            &PointAt(surface, quad.Row + 1, quad.Col + 1), &PointAt(surface, quad.Row + 1, quad.Col)};
}

void AppendPoint(std::string& out, const TGridPoint& p) {
    out += FormatDouble(p.x);
    out += ' ';
    out += FormatDouble(p.y);
    out += ' ';
    out += FormatDouble(p.z);
}

// Computes (q - p) x (s - r). With p = r = origin, q = (1, 0, 0) and s = (0, 1, 0), it gives (0,
// 0, 1).
TGridPoint CrossOfDifferences(const TGridPoint& p, const TGridPoint& q, const TGridPoint& r, const TGridPoint& s) {
    const double ux = q.x - p.x;
    const double uy = q.y - p.y;
    const double uz = q.z - p.z;
    const double vx = s.x - r.x;
    const double vy = s.y - r.y;
    const double vz = s.z - r.z;
    return {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
}

// A quad is flat only when all four corner triples have a zero cross. With a = b = origin, c = (1,
// 0, 0) and d = (0, 1, 0), the triple a, c, d crosses to (0, 0, 1), so the quad has area.
bool QuadHasArea(const TGridPoint& a, const TGridPoint& b, const TGridPoint& c, const TGridPoint& d) {
    return !(CrossIsZero(a, b, c) && CrossIsZero(a, c, d) && CrossIsZero(a, b, d) && CrossIsZero(b, c, d));
}

// Walks the cells in row-major order. With keepZeroArea, all of QuadCount's (Rows - 1)(Cols - 1)
// cells are kept; a single row or column gives none.
std::vector<TQuad> SurfaceQuads(const TSurface& surface, bool keepZeroArea) {
    std::vector<TQuad> quads;
    for (int32_t row = 0; row + 1 < surface.Rows; ++row) {
        for (int32_t col = 0; col + 1 < surface.Cols; ++col) {
            const std::array<const TGridPoint*, 4> c = QuadCorners(surface, {row, col});
            if (keepZeroArea || QuadHasArea(*c[0], *c[1], *c[2], *c[3])) quads.push_back({row, col});
        }
    }
    return quads;
}

std::size_t FacesWithArea(const TSurface& surface) { return SurfaceQuads(surface, false).size(); }

TBounds NonOriginBounds(const TSurface& surface) {
    TBounds bounds;
    for (const TGridPoint& p : surface.Points) {
        // Points exactly at the origin are left out of both the bounds and Count. A NaN coordinate
        // is skipped on its own axis only, and the point is still counted.
        if (p.x == 0 && p.y == 0 && p.z == 0) continue;
        const double coords[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k) {
            if (std::isnan(coords[k])) continue;
            if (bounds.Count == 0 || coords[k] < bounds.Min[k]) bounds.Min[k] = coords[k];
            if (bounds.Count == 0 || coords[k] > bounds.Max[k]) bounds.Max[k] = coords[k];
        }
        ++bounds.Count;
    }
    return bounds;
}

std::string ObjText(const TSurface& surface, const std::vector<TQuad>& quads, const std::vector<std::string>& comment) {
    std::string out;
    for (const std::string& line : comment) {
        // A comment is one line: control characters in a path would end it early.
        std::string clean = line;
        for (char& ch : clean) {
            if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = '?';
        }
        out += "# " + clean + "\n";
    }
    // Every point becomes a vertex, flat quads' points included, so the face numbers stay row *
    // Cols + col + 1.
    for (const TGridPoint& p : surface.Points) {
        out += "v ";
        AppendPoint(out, p);
        out += '\n';
    }
    const auto vertex = [&](int32_t row, int32_t col) {
        // OBJ counts vertices from 1: with 3 columns, point (1, 2) is 1 * 3 + 2 + 1 = 6. The
        // product is taken in 64 bits.
        return std::to_string(static_cast<int64_t>(row) * surface.Cols + col + 1);
    };
    for (const TQuad& q : quads) {
        out += "f " + vertex(q.Row, q.Col) + ' ' + vertex(q.Row, q.Col + 1) + ' ' + vertex(q.Row + 1, q.Col + 1) +
               ' ' + vertex(q.Row + 1, q.Col) + '\n';
    }
    return out;
}

std::string PointsText(const TSurface& surface) {
    std::string out = "# row column x y z\n";
    for (int32_t row = 0; row < surface.Rows; ++row) {
        for (int32_t col = 0; col < surface.Cols; ++col) {
            out += std::to_string(row) + ' ' + std::to_string(col) + ' ';
            AppendPoint(out, PointAt(surface, row, col));
            out += '\n';
        }
    }
    return out;
}

std::size_t QuadCount(const TSurface& surface) {
    // A grid of one row or one column, or none, has no cells. Otherwise the product is taken in
    // size_t: 4 rows by 5 columns give 3 * 4 = 12.
    if (surface.Rows <= 1 || surface.Cols <= 1) return 0;
    return static_cast<std::size_t>(surface.Rows - 1) * static_cast<std::size_t>(surface.Cols - 1);
}

std::string GridSummary(const TSurface& surface) {
    return CountText(surface.Rows, "row", "rows") + " x " + CountText(surface.Cols, "column", "columns") + ", " +
           CountText(static_cast<int64_t>(surface.Points.size()), "point", "points");
}

std::string FacesSummary(std::size_t withArea, std::size_t quads) {
    return std::to_string(withArea) + " with area, of " + CountText(static_cast<int64_t>(quads), "quad", "quads");
}

std::string BoundsSummary(const TBounds& bounds) {
    // When every point is at the origin, or there are no points, this line replaces the ranges.
    if (bounds.Count == 0) return "none: every point is the origin";
    std::string line;
    const char axes[3] = {'x', 'y', 'z'};
    for (int k = 0; k < 3; ++k) {
        line += std::string(k == 0 ? "" : "   ") + axes[k] + ' ' + FormatDouble(bounds.Min[k]) + " .. " +
                FormatDouble(bounds.Max[k]);
    }
    return line + "   (" + CountText(static_cast<int64_t>(bounds.Count), "point", "points") + " not at the origin)";
}

std::vector<std::string> ObjComment(const std::string& moduleName, const std::string& settingsPath,
                                    const TSurface& surface, bool keepZeroArea) {
    // The third line states the vertex numbering that ObjText's faces use.
    return {
        "surface of " + moduleName + " from gridhost",
        "settings " + settingsPath,
        std::to_string(surface.Rows) + " rows x " + std::to_string(surface.Cols) +
            " columns; vertex r * columns + c + 1 is point (r, c)",
        keepZeroArea ? "every quad, those without area included" : "quads without area left out",
    };
}
