// The playground's explanation and surface figures, from the code gridhost
// runs: the explanation (gridhost --explain --json) over the settings file's
// bytes in memory, and the quads, faces, bounds and OBJ text of a grid the
// run wrote. Everything it hands out lives until the next call of the same
// kind; the allocator is wasi-libc's, and an allocation that fails traps.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "explain.h"
#include "explain_json.h"
#include "mesh.h"
#include "plugin_api.h"
#include "text.h"

namespace {

using TJson = nlohmann::ordered_json;

std::string gExplanation;
// The shape kind of each column in the last explanation's layout, -1 for a
// column no shape takes.
int8_t gColumnKinds[kGridRowSlots];
TSurface gSurface;
std::vector<TQuad> gQuads;
std::string gSurfaceText;

std::string Dump(const TJson& doc) { return doc.dump(-1, ' ', false, TJson::error_handler_t::replace); }

}  // namespace

extern "C" {

// Memory for the page to hand bytes over in; null when there is none.
void* BoxesAlloc(std::size_t bytes) { return std::malloc(bytes != 0 ? bytes : 1); }
void BoxesFree(void* block) { std::free(block); }

// The explanation of a run on the `size` bytes at `bytes`, read as the
// settings file at `path` (UTF-8, NUL-terminated: what the document names),
// for a host grid of hostRows x hostCols: the members "file", "keys",
// "warnings" and "layout" of gridhost --json, as NUL-terminated UTF-8.
const char* BoxesExplainJson(const unsigned char* bytes, std::size_t size, const char* path, int32_t hostRows,
                             int32_t hostCols) {
    TMemorySource memory{bytes, size};
    const TExplanation e = Explain(MemoryByteSource(memory), TProfileFileStatus::Read, path, hostRows, hostCols);
    gExplanation = Dump(ExplanationJson(e));
    for (int8_t& kind : gColumnKinds) kind = -1;
    const TSceneLayout& layout = e.Layout;
    for (int32_t i = 0; i < layout.PlacementCount; ++i) {
        const TShapePlacement& p = layout.Placements[i];
        const int64_t width = layout.Kinds[p.Kind].ShapeColumns;
        for (int64_t c = p.FirstColumn; c > p.FirstColumn - width && c >= 0; --c) {
            if (c < kGridRowSlots) gColumnKinds[c] = static_cast<int8_t>(p.Kind);
        }
    }
    return gExplanation.c_str();
}

// kGridRowSlots bytes: the shape kind (0 .. 3) that takes each column in the
// layout of the last BoxesExplainJson, -1 where none does.
const int8_t* BoxesColumnKinds() { return gColumnKinds; }

// The line of the first [Setup] header in the `size` bytes at `bytes`, the
// section a run reads, as the reader finds it; 0 when there is none.
std::size_t BoxesSetupLine(const unsigned char* bytes, std::size_t size) {
    TMemorySource memory{bytes, size};
    std::size_t header = 0;
    const TProfileObserver observer{&header, [](void* context, const TProfileLine& line, TProfilePlace place, int,
                                                bool) {
        auto& found = *static_cast<std::size_t*>(context);
        if (found == 0 && line.Kind == TProfileLineKind::Header && place == TProfilePlace::Wanted) found = line.Number;
    }};
    TProfileValue values[kSettingsKeyCount];
    ProfileLookup(MemoryByteSource(memory), kSettingsSection, kSettingsKeys, values, kSettingsKeyCount, &observer);
    return header;
}

// Takes the grid a run declared: rows x cols points, row by row, three
// doubles each, from `points`, which the caller may free afterwards. Returns
// the number of quads with area; BoxesQuads then gives them as pairs of int32
// (row, column), corners in TQuad's order.
int32_t BoxesSetSurface(const double* points, int32_t rows, int32_t cols, int32_t kind) {
    gSurface = {};
    gSurface.Kind = static_cast<uint8_t>(kind);
    gSurface.Rows = rows;
    gSurface.Cols = cols;
    const std::size_t count = rows > 0 && cols > 0 ? static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols) : 0;
    gSurface.Points.resize(count);
    for (std::size_t i = 0; i < count; ++i) gSurface.Points[i] = {points[3 * i], points[3 * i + 1], points[3 * i + 2]};
    gQuads = SurfaceQuads(gSurface, false);
    return static_cast<int32_t>(gQuads.size());
}

const int32_t* BoxesQuads() {
    static_assert(sizeof(TQuad) == 2 * sizeof(int32_t));
    return reinterpret_cast<const int32_t*>(gQuads.data());
}

// The surface's figures as gridhost gives them: {"grid", "faces", "bounds"}
// as in gridhost --json, and "lines", the three lines of its summary.
const char* BoxesSurfaceSummary() {
    const std::size_t quadCount = QuadCount(gSurface);
    const TBounds bounds = NonOriginBounds(gSurface);
    TJson doc = {{"grid", {{"rows", gSurface.Rows}, {"cols", gSurface.Cols}, {"points", gSurface.Points.size()}}},
                 {"faces", {{"with_area", gQuads.size()}, {"quads", quadCount}}}};
    doc["bounds"] = bounds.Count == 0 ? TJson(nullptr)
                                      : TJson{{"min", bounds.Min}, {"max", bounds.Max}, {"points", bounds.Count}};
    doc["lines"] = {
        LabelledLine("grid", GridSummary(gSurface)),
        LabelledLine("faces", FacesSummary(gQuads.size(), quadCount)),
        LabelledLine("bounds", BoundsSummary(bounds)),
    };
    gSurfaceText = Dump(doc);
    return gSurfaceText.c_str();
}

// The surface as gridhost --obj writes it for the module named `name` and
// the settings path `settingsPath` (both UTF-8).
const char* BoxesSurfaceObj(const char* name, const char* settingsPath) {
    gSurfaceText = ObjText(gSurface, gQuads, ObjComment(name, settingsPath, gSurface, false));
    return gSurfaceText.c_str();
}

}  // extern "C"
