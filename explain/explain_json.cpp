#include "explain_json.h"

namespace {

using TJson = nlohmann::ordered_json;

TJson LineOrNull(std::size_t line) { return line != 0 ? TJson(line) : TJson(nullptr); }

}  // namespace

TJson ExplanationJson(const TExplanation& e) {
    TJson doc = TJson::object();
    TJson file = {{"path", e.Path}, {"status", ProfileFileStatusText(e.Status)}};
    file["encoding"] = e.Status == TProfileFileStatus::Read ? TJson(EncodingName(e.Encoding)) : TJson(nullptr);
    file["section_found"] = e.SectionFound;
    doc["file"] = file;

    TJson keys = TJson::object();
    for (const TKeyExplanation& key : e.Keys) {
        TJson k = {{"line", LineOrNull(key.Line)}};
        k["line_text"] = key.Found ? TJson(key.LineText) : TJson(nullptr);
        k["text"] = key.Found ? TJson(key.Text) : TJson(nullptr);
        k["value"] = key.Value;
        k["default"] = key.Default;
        k["reason"] = key.Reason.empty() ? TJson(nullptr) : TJson(key.Reason);
        if (key.Key == "Crystallized") k["on"] = key.Value != 0;
        if (key.ApiDiffers) k["api_text"] = key.ApiText;
        keys[key.Key] = k;
    }
    doc["keys"] = keys;

    TJson warnings = TJson::array();
    for (const TWarning& w : e.Warnings) {
        warnings.push_back({{"line", LineOrNull(w.Line)}, {"kind", w.Kind}, {"message", w.Message}});
    }
    doc["warnings"] = warnings;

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
        rows.push_back({{"z", l.ShapeRows[r].Z}, {"shapes", l.ShapeRows[r].Count}});
    }
    const char* end = LayoutEndName(l.End);
    TJson layout = {{"span", l.Span}, {"columns", l.ColumnCount}, {"rows", l.RowCount}, {"kinds", kinds}};
    layout["stopped"] = end != nullptr ? TJson(end) : TJson(nullptr);
    if (end != nullptr && l.EndKind >= 0) {
        layout["stopped_at"] = {{"kind", KindName(l.EndKind)}, {"index", l.EndIndex}};
    }
    layout["shape_rows"] = rows;
    layout["origin_columns"] = l.OriginColumns;
    doc["layout"] = layout;
    return doc;
}
