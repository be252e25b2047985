/*
 * Builds the JSON of an explanation as an ordered nlohmann object, so members come out in
 * insertion order: file, keys, warnings, layout. Each helper reads one part of TExplanation, and a
 * line number of 0 or an absent name becomes JSON null. Keys follow e.Keys' order, each giving the
 * reading the module ran on and, only when Windows' rules differ, a nested "windows" reading.
 */
#include "explain_json.h"

#include "text.h"

namespace {

using TJson = nlohmann::ordered_json;

TJson LineOrNull(std::size_t line) { return line != 0 ? TJson(line) : TJson(nullptr); }

// No mark yields null, which TextOrNull turns into JSON null.
const char* MarkName(TProfileMark mark) {
    switch (mark) {
        case TProfileMark::None:
            break;
        case TProfileMark::Utf16Le:
            return "utf-16le";
        case TProfileMark::Utf8:
            return "utf-8";
        case TProfileMark::Utf16Be:
            return "utf-16be";
    }
    return nullptr;
}

TJson TextOrNull(const char* text) { return text != nullptr ? TJson(text) : TJson(nullptr); }

TJson FileJson(const TExplanation& e) {
    TJson file = {{"path", EscapedText(e.Path)}, {"status", ProfileFileStatusText(e.Status)}};
    const bool read = e.Status == TProfileFileStatus::Read;
    // Encoding and mark only mean something for a file that was read, so any other status gives
    // null for both, while section_found is always written.
    file["encoding"] = read ? TJson(EncodingName(e)) : TJson(nullptr);
    file["mark"] = read ? TextOrNull(MarkName(e.Mark)) : TJson(nullptr);
    file["section_found"] = e.SectionFound;
    return file;
}

// One reading of a key: where its value came from, or why the default applies.
TJson KeyValueJson(TSettingKey key, const TKeyValue& v) {
    const bool isDefault = v.Reason != TDefaultReason::None;
    TJson k = {{"line", LineOrNull(v.Line)}};
    // Text shows when a line gave it or it is not empty: a Missing default with no line and empty
    // text gives null, while an API value "5" with no known line still shows "5".
    k["line_text"] = v.Line != 0 ? TJson(v.LineText) : TJson(nullptr);
    k["text"] = v.Line != 0 || !v.Text.empty() ? TJson(v.Text) : TJson(nullptr);
    k["value"] = v.Value;
    k["default"] = isDefault;
    k["reason"] = isDefault ? TJson(ReasonText(v.Reason).Name) : TJson(nullptr);
    // Only Boolean keys get "on", true for any nonzero value.
    if (kSettings[SettingIndex(key)].Kind == TSettingKind::Boolean) k["on"] = v.Value != 0;
    return k;
}

TJson KeysJson(const TExplanation& e) {
    TJson keys = TJson::object();
    for (const TKeyExplanation& key : e.Keys) {
        TJson k = KeyValueJson(key.Key, key.Ran);
        if (key.WindowsDiffers) k["windows"] = KeyValueJson(key.Key, key.Windows);
        keys[KeyName(key.Key)] = k;
    }
    return keys;
}

TJson WarningsJson(const TExplanation& e) {
    TJson warnings = TJson::array();
    for (const TWarning& w : e.Warnings) {
        warnings.push_back({{"line", LineOrNull(w.Line)}, {"kind", WarningKindName(w.Kind)}, {"message", w.Message}});
    }
    return warnings;
}

TJson LayoutJson(const TExplanation& e) {
    const TSceneLayout& l = e.Layout;
    TJson kinds = TJson::array();
    for (int32_t k = 0; k < kShapeKinds; ++k) {
        kinds.push_back({{"name", KindName(k)},
                         {"asked", l.Kinds[k].Asked},
                         {"placed", l.Kinds[k].Placed},
                         {"columns_each", l.Kinds[k].ShapeColumns}});
    }
    TJson rows = TJson::array();
    for (int32_t r = 0; r < l.ShapeRowCount; ++r) {
        const TShapeRow& row = l.ShapeRows[r];
        TJson shapes = TJson::array();
        for (int32_t i = 0; i < row.Count; ++i) {
            const TShapePlacement& p = l.Placements[row.First + i];
            // Indexes are shown 1-based, so a placement with Index 0 appears as 1.
            shapes.push_back({{"shape", ShapeName(p.Kind)}, {"index", p.Index + 1}});
        }
        rows.push_back({{"z", row.Z}, {"shapes", shapes}});
    }
    const char* end = LayoutEndName(l.End);
    TJson layout = {{"span", l.Span}, {"columns", l.ColumnCount}, {"rows", l.RowCount}, {"kinds", kinds}};
    layout["stopped"] = TextOrNull(end);
    // stopped_at appears only when the layout stopped early and EndKind names a kind (not
    // negative).
    if (end != nullptr && l.EndKind >= 0) {
        layout["stopped_at"] = {{"kind", KindName(l.EndKind)}, {"shape", ShapeName(l.EndKind)}, {"index", l.EndIndex + 1}};
    }
    // The member exists only when Level kept shapes out; a LargestFittingLevel of -1 (no Level
    // fits) becomes null.
    if (e.Level.LevelKeepsShapesOut) {
        layout["largest_fitting_level"] =
            e.Level.LargestFittingLevel >= 0 ? TJson(e.Level.LargestFittingLevel) : TJson(nullptr);
    }
    layout["shape_rows"] = rows;
    layout["origin_columns"] = l.OriginColumns;
    return layout;
}

}  // namespace

TJson ExplanationJson(const TExplanation& e) {
    TJson doc = TJson::object();
    doc["file"] = FileJson(e);
    doc["keys"] = KeysJson(e);
    doc["warnings"] = WarningsJson(e);
    doc["layout"] = LayoutJson(e);
    return doc;
}
