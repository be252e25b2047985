// Which shape each column of a surface belongs to, and so the colour each
// quad is drawn in: every picture and mesh of a surface (gridhost's PNG and
// glTF, the page's view and download) colours it by these rules.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "mesh.h"
#include "scene.h"

// The shape kind that takes each column of the surface (an index into
// kShapeKindTable), or -1 for a column no shape takes.
using TColumnKinds = std::vector<int8_t>;

// The kind of the shape that takes `column` in `layout`, or -1 when none does.
int32_t ColumnKind(const TSceneLayout& layout, int32_t column);

// The kind of each of the first `columns` columns in `layout`.
TColumnKinds ColumnKinds(const TSceneLayout& layout, int32_t columns);

// A quad's colour class: the kind of its two columns when they share one,
// else kFillerClass (the origin's columns, the joins between shapes, and
// columns past `kinds`).
inline constexpr int32_t kFillerClass = kShapeKinds;
inline constexpr int32_t kColourClasses = kShapeKinds + 1;
int32_t QuadClass(const TColumnKinds& kinds, TQuad quad);

// A class's colour as sRGB "#rrggbb": the kind's from kShapeKindTable, or
// kFillerColour.
const char* ClassColour(int32_t colourClass);

// A class's colour as linear RGB floats in 0 .. 1, as glTF's COLOR_0 takes
// them, and as bytes (those floats times 255, rounded), as the page's view
// hands them to the graphics card.
std::array<float, 3> ClassLinearColour(int32_t colourClass);
std::array<uint8_t, 3> ClassColourBytes(int32_t colourClass);
