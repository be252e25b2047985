/*
 * Gives each grid column the shape kind of the layout placement covering it, each quad a colour
 * class from its two columns' kinds, and each class a colour as hex text, linear floats or bytes.
 * ColumnKinds precomputes ColumnKind per column so QuadClass only indexes; the colour forms all
 * derive from ClassColour's string.
 */
#include "shape_colours.h"

#include <cmath>

namespace {

// OR with 0x20 lowers A-F to a-f so both cases parse; only hex digits are expected.
int HexDigit(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// sRGB's transfer function undone, for one "#rrggbb" channel.
float LinearChannel(const char* hex, int channel) {
    const int byte = HexDigit(hex[1 + 2 * channel]) * 16 + HexDigit(hex[2 + 2 * channel]);
    const double c = byte / 255.0;
    return static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

}  // namespace

int32_t ColumnKind(const TSceneLayout& layout, int32_t column) {
    // A shape takes ShapeColumns columns from its FirstColumn towards 0.
    for (int32_t i = 0; i < layout.PlacementCount; ++i) {
        const TShapePlacement& p = layout.Placements[i];
        // A shape with FirstColumn 10 and ShapeColumns 4 takes columns 10 down to 7; the first
        // placement covering the column wins.
        if (column <= p.FirstColumn && column > p.FirstColumn - layout.Kinds[p.Kind].ShapeColumns) return p.Kind;
    }
    return -1;
}

TColumnKinds ColumnKinds(const TSceneLayout& layout, int32_t columns) {
    TColumnKinds kinds(static_cast<std::size_t>(std::max(columns, 0)), int8_t{-1});
    for (std::size_t c = 0; c < kinds.size(); ++c) {
        kinds[c] = static_cast<int8_t>(ColumnKind(layout, static_cast<int32_t>(c)));
    }
    return kinds;
}

int32_t QuadClass(const TColumnKinds& kinds, TQuad quad) {
    const std::size_t col = static_cast<std::size_t>(quad.Col);
    // A col with no col + 1 in `kinds`, a column no shape takes, or two differing kinds all give
    // filler.
    const int8_t kind = col + 1 < kinds.size() ? kinds[col] : int8_t{-1};
    return kind >= 0 && kinds[col + 1] == kind ? static_cast<int32_t>(kind) : kFillerClass;
}

const char* ClassColour(int32_t colourClass) {
    return colourClass >= 0 && colourClass < kShapeKinds ? kShapeKindTable[colourClass].Colour : kFillerColour;
}

std::array<float, 3> ClassLinearColour(int32_t colourClass) {
    const char* hex = ClassColour(colourClass);
    return {LinearChannel(hex, 0), LinearChannel(hex, 1), LinearChannel(hex, 2)};
}

std::array<uint8_t, 3> ClassColourBytes(int32_t colourClass) {
    const std::array<float, 3> linear = ClassLinearColour(colourClass);
    std::array<uint8_t, 3> bytes{};
    // Rounds half up: linear 1.0 gives 255, 0.5 gives 128.
    for (std::size_t k = 0; k < 3; ++k) bytes[k] = static_cast<uint8_t>(std::floor(static_cast<double>(linear[k]) * 255 + 0.5));
    return bytes;
}
