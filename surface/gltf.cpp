/*
 * Turns a surface's quads into flat-shaded triangles and packs them into one binary glTF file.
 * SurfaceGlb takes positions, per-triangle normals and colour classes from SurfaceTriangles,
 * repeats each triangle's normal and linear colour for its three corners, and finds the position
 * bounds. The three float arrays are laid end to end in a single buffer, with one view and one
 * accessor each. GlbFile then wraps the JSON and that buffer in the GLB header and chunks.
 */
#include "gltf.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include <nlohmann/json.hpp>

namespace {

using TJson = nlohmann::ordered_json;

constexpr uint32_t kMagic = 0x46546C67;      // "glTF"
constexpr uint32_t kJsonChunk = 0x4E4F534A;  // "JSON"
constexpr uint32_t kBinChunk = 0x004E4942;   // "BIN\0"
constexpr int kFloat = 5126;
constexpr int kArrayBuffer = 34962;

// The unit normal of (b - a) x (c - a). The cross product is scaled by its
// largest component before its length is taken, so that a long one does not
// overflow; square roots, products and quotients are exact to the last bit
// on every platform, so every writer gives the same floats.
std::array<float, 3> UnitNormal(const TGridPoint& a, const TGridPoint& b, const TGridPoint& c) {
    const TGridPoint n = CrossOfDifferences(a, b, a, c);
    const double largest = std::max({std::fabs(n.x), std::fabs(n.y), std::fabs(n.z)});
    // A zero largest component means a triangle without area, and a NaN one fails the comparison;
    // an infinite one cannot be scaled. All of these take (0, 0, 1).
    if (!(largest > 0) || !std::isfinite(largest)) return {0, 0, 1};
    // Once scaled, the largest component is ±1 and the length lies between 1 and √3. A cross of
    // (0, 3e200, 4e200), whose squares would overflow, becomes (0, 0.75, 1), with length 1.25 and
    // normal (0, 0.6, 0.8).
    const double x = n.x / largest;
    const double y = n.y / largest;
    const double z = n.z / largest;
    const double length = std::sqrt(x * x + y * y + z * z);
    return {static_cast<float>(x / length), static_cast<float>(y / length), static_cast<float>(z / length)};
}

// Lowest byte first, as GLB's fields are, whatever the host's byte order: 2 becomes 02 00 00 00.
void AppendLittle32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

template <typename T>
void AppendRaw(std::string& out, const std::vector<T>& values) {
    static_assert(std::numeric_limits<float>::is_iec559, "glTF's floats are IEEE 754 single precision");
    // Appends the elements' bytes as they lie in memory; with no elements memcpy is skipped, since
    // data() may then be null.
    const std::size_t at = out.size();
    out.resize(at + values.size() * sizeof(T));
    if (!values.empty()) std::memcpy(out.data() + at, values.data(), values.size() * sizeof(T));
}

std::string GlbFile(const TJson& json, const std::string& bin) {
    std::string text = json.dump();
    // The JSON chunk is padded with spaces, the binary chunk with zeros.
    text.append((4 - text.size() % 4) % 4, ' ');
    std::string padded = bin;
    padded.append((4 - padded.size() % 4) % 4, '\0');
    // Padding rounds each chunk up to a multiple of four: 10 bytes get 2, 12 get none. The total
    // is the 12-byte header plus the JSON chunk and its 8-byte header, plus the binary chunk and
    // its header only when there is one: 98 bytes of JSON padded to 100, with no binary, give 120.
    const std::size_t total = 12 + 8 + text.size() + (bin.empty() ? 0 : 8 + padded.size());
    std::string out;
    out.reserve(total);
    AppendLittle32(out, kMagic);
    // The header is the magic, container version 2 and the whole file's length; each chunk then
    // gives its padded length before its type.
    AppendLittle32(out, 2);
    AppendLittle32(out, static_cast<uint32_t>(total));
    AppendLittle32(out, static_cast<uint32_t>(text.size()));
    AppendLittle32(out, kJsonChunk);
    out += text;
    if (!bin.empty()) {
        AppendLittle32(out, static_cast<uint32_t>(padded.size()));
        AppendLittle32(out, kBinChunk);
        out += padded;
    }
    return out;
}

}  // namespace

TTriangles SurfaceTriangles(const TSurface& surface, const std::vector<TQuad>& quads, const TColumnKinds& kinds,
                            bool withNormals) {
    TTriangles t;
    // Each quad gives two triangles of three corners: 18 position floats, two classes and, with
    // normals, six normal floats.
    t.Positions.reserve(quads.size() * 18);
    t.Classes.reserve(quads.size() * 2);
    if (withNormals) t.Normals.reserve(quads.size() * 6);
    for (const TQuad& q : quads) {
        const std::array<const TGridPoint*, 4> c = QuadCorners(surface, q);
        const uint8_t colourClass = static_cast<uint8_t>(QuadClass(kinds, q));
        // Both triangles split the quad along the diagonal from a to c and keep QuadCorners'
        // order, so a flat quad's two normals agree.
        const std::array<std::array<const TGridPoint*, 3>, 2> triangles = {{{c[0], c[1], c[2]}, {c[0], c[2], c[3]}}};
        for (const auto& triangle : triangles) {
            for (const TGridPoint* p : triangle) {
                t.Positions.push_back(static_cast<float>(p->x));
                t.Positions.push_back(static_cast<float>(p->y));
                t.Positions.push_back(static_cast<float>(p->z));
            }
            if (withNormals) {
                const std::array<float, 3> n = UnitNormal(*triangle[0], *triangle[1], *triangle[2]);
                t.Normals.insert(t.Normals.end(), n.begin(), n.end());
            }
            t.Classes.push_back(colourClass);
        }
    }
    return t;
}

std::string SurfaceGlb(const TSurface& surface, const std::vector<TQuad>& quads, const TColumnKinds& kinds) {
    const TJson asset = {{"version", "2.0"}, {"generator", "boxes"}};
    // With no quads the file has an empty scene and no binary chunk. Returning here also keeps the
    // bounds below from reading Positions[0] of an empty array.
    if (quads.empty()) return GlbFile({{"asset", asset}, {"scene", 0}, {"scenes", {TJson::object()}}}, "");

    const TTriangles t = SurfaceTriangles(surface, quads, kinds, true);
    const std::size_t vertices = t.Positions.size() / 3;
    std::vector<float> normals;
    std::vector<float> colours;
    normals.reserve(3 * vertices);
    colours.reserve(3 * vertices);
    std::array<std::array<float, 3>, kColourClasses> linear{};
    // Each class's linear colour is computed once. Each triangle's class indexes this table, so it
    // must be below kColourClasses.
    for (int32_t k = 0; k < kColourClasses; ++k) linear[static_cast<std::size_t>(k)] = ClassLinearColour(k);
    // glTF attributes are per vertex, so each triangle's normal and colour are repeated for its
    // three corners. That gives normals and colours as many floats as Positions.
    for (std::size_t i = 0; i < t.Classes.size(); ++i) {
        for (int corner = 0; corner < 3; ++corner) {
            normals.insert(normals.end(), t.Normals.begin() + static_cast<std::ptrdiff_t>(3 * i),
                           t.Normals.begin() + static_cast<std::ptrdiff_t>(3 * i + 3));
            const std::array<float, 3>& colour = linear[t.Classes[i]];
            colours.insert(colours.end(), colour.begin(), colour.end());
        }
    }
    // glTF requires each position component's smallest and largest value.
    std::array<float, 3> min = {t.Positions[0], t.Positions[1], t.Positions[2]};
    std::array<float, 3> max = min;
    for (std::size_t i = 0; i < t.Positions.size(); i += 3) {
        for (std::size_t k = 0; k < 3; ++k) {
            min[k] = std::min(min[k], t.Positions[i + k]);
            max[k] = std::max(max[k], t.Positions[i + k]);
        }
    }
    // The three arrays have equal length, so the views start at 0, bytes and 2 * bytes. One quad
    // is 18 floats, or 72 bytes: its views start at 0, 72 and 144, and the buffer's 216 bytes need
    // no padding.
    const std::size_t bytes = t.Positions.size() * sizeof(float);
    std::string bin;
    bin.reserve(3 * bytes);
    AppendRaw(bin, t.Positions);
    AppendRaw(bin, normals);
    AppendRaw(bin, colours);

    TJson views = TJson::array();
    for (std::size_t i = 0; i < 3; ++i) {
        views.push_back({{"buffer", 0}, {"byteOffset", i * bytes}, {"byteLength", bytes}, {"target", kArrayBuffer}});
    }
    const auto accessor = [vertices](int view) {
        return TJson{{"bufferView", view}, {"componentType", kFloat}, {"count", vertices}, {"type", "VEC3"}};
    };
    // Accessors 0, 1 and 2 read views 0, 1 and 2, in the order the arrays were appended. Only the
    // position accessor carries min and max.
    TJson positions = accessor(0);
    positions["min"] = {min[0], min[1], min[2]};
    positions["max"] = {max[0], max[1], max[2]};
    // A quarter turn about x, as a unit quaternion (x, y, z, w): z up becomes y up.
    const double half = std::numbers::sqrt2 / 2;
    // The rotation is -90° about x: it takes (0, 0, 1) to (0, 1, 0) and (0, 1, 0) to (0, 0, -1).
    // The white base colour leaves the vertex colours unchanged.
    const TJson json = {
        {"asset", asset},
        {"scene", 0},
        {"scenes", {{{"nodes", {0}}}}},
        {"nodes", {{{"mesh", 0}, {"rotation", {-half, 0, 0, half}}}}},
        {"meshes",
         {{{"primitives",
            {{{"attributes", {{"POSITION", 0}, {"NORMAL", 1}, {"COLOR_0", 2}}}, {"material", 0}}}}}}},
        // The colour is the vertices'; both sides of a face are seen.
        {"materials",
         {{{"pbrMetallicRoughness",
            {{"baseColorFactor", {1, 1, 1, 1}}, {"metallicFactor", 0}, {"roughnessFactor", 1}}},
           {"doubleSided", true}}}},
        {"buffers", {{{"byteLength", bin.size()}}}},
        {"bufferViews", views},
        {"accessors", {positions, accessor(1), accessor(2)}},
    };
    return GlbFile(json, bin);
}
