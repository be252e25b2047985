// The playground's host side, from the code gridhost runs: the explanation
// (gridhost --explain --json, and its every sentence as --explain words it)
// over the settings file as the page reads it out; the blocks of a host's
// runs and their check; the quads, faces, bounds, triangles, OBJ and glTF of
// the grid a run wrote; the escaping of outside text; and the schema the page
// builds its controls from. What a call hands out lives until the next call
// that makes the same thing (the surface's summary and OBJ share one text);
// the allocator is wasi-libc's, and an allocation that fails traps.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "explain.h"
#include "explain_json.h"
#include "gltf.h"
#include "explain_text.h"
#include "mesh.h"
#include "page_source.h"
#include "profile_file.h"
#include "record_check.h"
#include "schema.h"
#include "shape_colours.h"
#include "plugin_api.h"
#include "scene.h"
#include "settings.h"
#include "text.h"
#include "utf.h"

namespace {

using TJson = nlohmann::ordered_json;

std::string gExplanation;
// The shape kind of each column in the last explanation's layout, -1 for a
// column no shape takes.
TColumnKinds gColumnKinds(kGridRowSlots, int8_t{-1});
TSurface gSurface;
std::vector<TQuad> gQuads;
std::string gSurfaceText;

// The blocks of a host's two runs (record_check.h), and where the page finds
// the one it asked for last: {its address, its size, the record's offset in
// it}.
std::vector<unsigned char> gBlocks[2];
// Each block's rows allocated and the host's counts.
int32_t gBlockCounts[2][3];
// Whether each block passed BoxesCheckRun since it was readied.
bool gBlockPassed[2];
uint32_t gBlockPlace[3];
std::string gProblem;

// The surface as the view draws it: {triangles, address of their positions,
// address of their colours}, nine floats and nine bytes a triangle.
std::vector<float> gViewPositions;
std::vector<uint8_t> gViewColours;
uint32_t gViewPlace[3];
// The surface as binary glTF: {size, address}.
std::string gGlb;
uint32_t gGlbPlace[2];

uint32_t Address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

TRunBlock BlockOf(int i) {
    return {gBlocks[i].data(), gBlocks[i].size(), gBlockCounts[i][0], gBlockCounts[i][1], gBlockCounts[i][2]};
}

int32_t TakeSurface(TSurface surface) {
    gSurface = std::move(surface);
    gQuads = SurfaceQuads(gSurface, false);
    return static_cast<int32_t>(gQuads.size());
}

std::string gSchema;
std::string gSyntax;

std::string Dump(const TJson& doc) { return doc.dump(-1, ' ', false, TJson::error_handler_t::replace); }

// ---- The explanation's words ----------------------------------------------

// The words of the last explanation, as JSON: what BoxesExplainWords hands out.
std::string gWords;

TJson SentenceJson(const TLineSentence& s) {
    return {{"before", s.Before}, {"at", s.At}, {"after", s.After}, {"line", s.Line != 0 ? TJson(s.Line) : TJson(nullptr)}};
}

TJson TextOrNull(const std::string& text) { return text.empty() ? TJson(nullptr) : TJson(text); }

// Every sentence gridhost --explain prints for `e`, as ExplanationWords
// gives them, for the page to lay out as it likes.
void KeepWords(const TExplanation& e) {
    const TExplanationWords words = ExplanationWords(e);
    TJson keys = TJson::array();
    for (const TKeyWords& k : words.Keys) {
        keys.push_back({{"key", k.Key},
                        {"value", k.Value},
                        {"source", SentenceJson(k.Source)},
                        {"windows", k.WindowsDiffers ? SentenceJson(k.Windows) : TJson(nullptr)}});
    }
    TJson warnings = TJson::array();
    for (const TLineSentence& w : words.Warnings) warnings.push_back(SentenceJson(w));
    TJson kinds = TJson::array();
    for (const TKindWords& k : words.Kinds) kinds.push_back({{"kind", k.Kind}, {"counts", k.Counts}});
    TJson doc = {{"settings", words.Settings}, {"file", words.File}, {"keys", keys}, {"warnings", warnings},
                 {"span", words.Span},         {"kinds", kinds}};
    doc["stopped"] = TextOrNull(words.Stopped);
    doc["level_advice"] = TextOrNull(words.LevelAdvice);
    doc["rows"] = words.Rows;
    doc["origin"] = words.Origin;
    gWords = Dump(doc);
}

// A status the page hands over, which only BoxesOpenStatus makes: any other
// number is an unreadable file.
TProfileFileStatus FileStatus(int32_t status) {
    return status >= 0 && status <= static_cast<int32_t>(TProfileFileStatus::PathTooLong)
               ? static_cast<TProfileFileStatus>(status)
               : TProfileFileStatus::NotReadable;
}

}  // namespace

extern "C" {

// Memory for the page to hand bytes over in; null when there is none.
void* BoxesAlloc(std::size_t bytes) { return std::malloc(bytes != 0 ? bytes : 1); }
void BoxesFree(void* block) { std::free(block); }

// The explanation of a run on the settings file the page reads out, named
// `path` (UTF-8, NUL-terminated: what the document names), for a host grid
// of hostRows x hostCols: the members "file", "keys", "warnings" and "layout"
// of gridhost --json, as NUL-terminated UTF-8. `status` is how the file was
// found (BoxesOpenStatus); unless it is read, the file reads as the module
// reads such a file, and a status the reader has not is an unreadable file.
const char* BoxesExplainJson(const char* path, int32_t hostRows, int32_t hostCols, int32_t status) {
    const TExplanation e = Explain(PageByteSource(), FileStatus(status), path, hostRows, hostCols);
    gExplanation = Dump(ExplanationJson(e));
    KeepWords(e);
    gColumnKinds = ColumnKinds(e.Layout, kGridRowSlots);
    return gExplanation.c_str();
}

// How a settings file was found, from what opening it found: `errorName`
// (NUL-terminated), the open's error as POSIX names it, empty when it
// opened; `regular`, whether what it opened is a regular file. The status
// is a number for BoxesExplainJson and BoxesFileStatusText.
int32_t BoxesOpenStatus(const char* errorName, int32_t regular) {
    return static_cast<int32_t>(ProfileOpenStatus(errorName, regular != 0));
}

// gridhost's words for a status ("not a regular file"), NUL-terminated.
const char* BoxesFileStatusText(int32_t status) { return ProfileFileStatusText(FileStatus(status)); }

// kGridRowSlots bytes: the shape kind (an index into the schema's "kinds")
// that takes each column in the layout of the last BoxesExplainJson, -1 where
// none does.
const int8_t* BoxesColumnKinds() { return gColumnKinds.data(); }
int32_t BoxesColumnKindCount() { return static_cast<int32_t>(gColumnKinds.size()); }

// The line of the first [Setup] header of the file the page reads out, the
// section a run reads, as the reader finds it; 0 when there is none.
std::size_t BoxesSetupLine() {
    std::size_t header = 0;
    const TProfileObserver observer{&header, [](void* context, const TProfileLine& line, TProfilePlace place, int,
                                                bool) {
        auto& found = *static_cast<std::size_t*>(context);
        if (found == 0 && line.Kind == TProfileLineKind::Header && place == TProfilePlace::Wanted) found = line.Number;
    }};
    TProfileValue values[kSettingsKeyCount];
    ProfileLookup(PageByteSource(), kSettingsSection, kSettingsKeys, values, kSettingsKeyCount, &observer);
    return header;
}

// Takes the grid a run declared: rows x cols points, row by row, three
// doubles each, from `points`, which the caller may free afterwards. Returns
// the number of quads with area; BoxesQuads then gives them as pairs of int32
// (row, column), corners in TQuad's order.
int32_t BoxesSetSurface(const double* points, int32_t rows, int32_t cols, int32_t kind) {
    TSurface surface;
    surface.Kind = static_cast<uint8_t>(kind);
    surface.Rows = rows;
    surface.Cols = cols;
    const std::size_t count = rows > 0 && cols > 0 ? static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols) : 0;
    surface.Points.resize(count);
    for (std::size_t i = 0; i < count; ++i) surface.Points[i] = {points[3 * i], points[3 * i + 1], points[3 * i + 2]};
    return TakeSurface(surface);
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

// A host's run, as gridhost makes it: readies the block of run `run` (0 or
// 1) for a host grid of hostRows x hostCols in a record of allocRows rows
// (0 .. the most rows a host allocates), every byte the run's sentinel but
// for the host's counts. Returns three uint32: the block's address, its
// size, and the record's offset in it. The page copies the block into the
// run module's memory, runs the module on the record, and copies it back.
const uint32_t* BoxesPrepareRun(int32_t run, int32_t hostRows, int32_t hostCols, int32_t allocRows) {
    allocRows = std::clamp(allocRows, 0, kMaxHostRows);
    std::vector<unsigned char>& block = gBlocks[run != 0 ? 1 : 0];
    block.assign(RunBlockBytes(hostRows, allocRows), 0);
    gBlockCounts[run != 0 ? 1 : 0][0] = allocRows;
    gBlockCounts[run != 0 ? 1 : 0][1] = hostRows;
    gBlockCounts[run != 0 ? 1 : 0][2] = hostCols;
    gBlockPassed[run != 0 ? 1 : 0] = false;
    PrepareRunBlock(block.data(), block.size(), run != 0 ? 1 : 0, hostRows, hostCols);
    gBlockPlace[0] = Address(block.data());
    gBlockPlace[1] = static_cast<uint32_t>(block.size());
    gBlockPlace[2] = static_cast<uint32_t>(kHostGuardBytes);
    return gBlockPlace;
}

// The checks of run `run`'s block alone: "" when they pass, else the words
// that complete "it ...".
const char* BoxesCheckRun(int32_t run) {
    const int i = run != 0 ? 1 : 0;
    gProblem.clear();
    gBlockPassed[i] = CheckRunBlock(BlockOf(i), i, gProblem);
    return gProblem.c_str();
}

// The checks of both runs together, once each has passed its own: "" when
// they pass, and the surface is then the first run's (BoxesQuads gives its
// quads), else the words that complete "it ...".
const char* BoxesCheckBothRuns() {
    const TRunBlock blocks[2] = {BlockOf(0), BlockOf(1)};
    TSurface surface;
    gProblem.clear();
    if (CheckBothRunBlocks(blocks, surface, gProblem)) TakeSurface(std::move(surface));
    return gProblem.c_str();
}

// The surface of run `run`'s block when it passed BoxesCheckRun (its
// declared grid), else none: nothing of a broken record is shown or saved.
// Returns the number of quads with area, as BoxesSetSurface does. For a host
// that runs once, as the page does on every edit.
int32_t BoxesTakeRun(int32_t run) {
    const int i = run != 0 ? 1 : 0;
    return TakeSurface(gBlockPassed[i] ? RunSurface(BlockOf(i)) : TSurface{});
}

// The surface's quads with area as the view draws them, each coloured by the
// last explanation's layout: three uint32, {triangles, address of nine floats
// a triangle (its corners), address of nine bytes a triangle (each corner's
// colour)}.
const uint32_t* BoxesViewTriangles() {
    TTriangles t = SurfaceTriangles(gSurface, gQuads, gColumnKinds, false);
    gViewPositions = std::move(t.Positions);
    std::array<std::array<uint8_t, 3>, kColourClasses> colours{};
    for (int32_t k = 0; k < kColourClasses; ++k) colours[static_cast<std::size_t>(k)] = ClassColourBytes(k);
    gViewColours.clear();
    gViewColours.reserve(9 * t.Classes.size());
    for (const uint8_t colourClass : t.Classes) {
        const std::array<uint8_t, 3>& rgb = colours[colourClass];
        for (int corner = 0; corner < 3; ++corner) gViewColours.insert(gViewColours.end(), rgb.begin(), rgb.end());
    }
    gViewPlace[0] = static_cast<uint32_t>(t.Classes.size());
    gViewPlace[1] = Address(gViewPositions.data());
    gViewPlace[2] = Address(gViewColours.data());
    return gViewPlace;
}

// The surface as gridhost --gltf writes it: two uint32, {size, address}.
const uint32_t* BoxesSurfaceGlb() {
    gGlb = SurfaceGlb(gSurface, gQuads, gColumnKinds);
    gGlbPlace[0] = static_cast<uint32_t>(gGlb.size());
    gGlbPlace[1] = Address(gGlb.data());
    return gGlbPlace;
}

// `bytes` (`count` of them, any bytes) as one line of a message, the way
// gridhost escapes every outside text it prints: NUL-terminated UTF-8.
const char* BoxesEscaped(const char* bytes, std::size_t count) {
    gProblem = EscapedText(std::string_view(bytes, count));
    return gProblem.c_str();
}

// How the reader splits a file into lines and tells their parts apart, from
// the reader's own rules, for the page's editor, its line numbers and its
// highlighter: NUL-terminated UTF-8 JSON {"blank": the units that are white
// space, "line_ends": the units that end a line, "pair": the two of them
// that end a line together, in that order; "header_open", "header_close",
// "comment", "equals": the units of those names; "utf16le_mark": the bytes
// that start a UTF-16LE file}.
const char* BoxesReaderSyntax() {
    TJson blank = TJson::array();
    TJson lineEnds = TJson::array();
    for (uint32_t c = 0; c <= 0xFFFF; ++c) {
        if (ProfileIsBlank(static_cast<char16_t>(c))) blank.push_back(c);
        if (ProfileIsLineEnd(static_cast<char16_t>(c))) lineEnds.push_back(c);
    }
    const auto unit = [](char16_t c) { return static_cast<uint32_t>(c); };
    gSyntax = Dump({{"blank", blank},
                    {"line_ends", lineEnds},
                    {"pair", {unit(u'\r'), unit(u'\n')}},
                    {"header_open", unit(kProfileHeaderOpen)},
                    {"header_close", unit(kProfileHeaderClose)},
                    {"comment", unit(kProfileComment)},
                    {"equals", unit(kProfileEquals)},
                    {"utf16le_mark", {kProfileUtf16LeMark[0], kProfileUtf16LeMark[1]}}});
    return gSyntax.c_str();
}

// The contract's document, gridhost --schema's to the byte: what the page
// builds its controls, its colours, its decoding, its limits and its words
// of exit statuses from, as NUL-terminated UTF-8 JSON (contract/schema.h).
const char* BoxesSchemaJson() {
    gSchema = ContractSchemaText();
    return gSchema.c_str();
}

// ---- The explanation's words ----------------------------------------------

// Every sentence of gridhost --explain for the last BoxesExplainJson, as
// NUL-terminated UTF-8 JSON: {"settings": the summary's settings line after
// its label, "file", "keys": [{"key", "value", "source", "windows"}],
// "warnings": [...], "span", "kinds": [{"kind", "counts"}], "stopped",
// "level_advice", "rows": [...], "origin"}. A sentence that may name a line
// (a key's source, Windows' reading, a warning) is {"before", "at", "after",
// "line"}: its text is before + at + after, and `at` ("line 4") names line
// `line` (null and "" when it names none). "windows", "stopped" and
// "level_advice" are null when there is nothing to say.
const char* BoxesExplainWords() { return gWords.c_str(); }

}  // extern "C"
