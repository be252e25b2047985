// The surface as triangles and as binary glTF 2.0 (.glb): what gridhost's
// --gltf writes, the page's view draws and its download saves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mesh.h"
#include "shape_colours.h"

// Two triangles a quad, corners a, b, c and a, c, d of QuadCorners' a, b, c,
// d, sharing nothing with any other (flat shading), in the order of the
// quads.
struct TTriangles {
    // Nine floats a triangle, its corners' x, y, z, each coordinate the
    // nearest float to the record's double.
    std::vector<float> Positions;
    // Three floats a triangle, its face normal ((b - a) x (c - a)) of unit
    // length, or (0, 0, 1) for a triangle without area; empty unless asked for.
    std::vector<float> Normals;
    // The colour class (shape_colours.h) of each triangle: its quad's.
    std::vector<uint8_t> Classes;
};

TTriangles SurfaceTriangles(const TSurface& surface, const std::vector<TQuad>& quads, const TColumnKinds& kinds,
                            bool withNormals);

// The surface's quads as binary glTF: one node holding one mesh of
// SurfaceTriangles with POSITION, NORMAL (each corner its triangle's) and
// COLOR_0 (each corner its class's linear colour), in one buffer, and one
// double-sided material that takes the vertices' colours. The surface's z is
// up and glTF's y is: the node turns the mesh a quarter turn about x, so that
// viewers show it upright while the vertices keep the grid's own
// coordinates. Without quads, a file with an empty scene. The bytes depend on
// nothing but the arguments, so that every writer gives the same file.
std::string SurfaceGlb(const TSurface& surface, const std::vector<TQuad>& quads, const TColumnKinds& kinds);
