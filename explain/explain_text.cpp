#include "explain_text.h"

#include <algorithm>
#include <cstdio>

#include "text.h"

namespace {

// Widths of the key table's columns. The first holds the names of kSettings'
// keys and of kShapeKindTable's kinds alike, and is at least as wide as the
// longest of them, so that every value starts in the same column (a longer
// name would push its own line's value to the right). The second holds the
// longest int32_t, INT32_MIN written out.
constexpr int kKeyWidth = 13;
constexpr int kValueWidth = 11;

std::string FileText(const TExplanation& e) {
    std::string out = "  file    " + e.Path + ": " + ProfileFileStatusText(e.Status);
    if (e.Status == TProfileFileStatus::Read) {
        out += std::string(", ") + EncodingName(e);
        if (e.ApiReadsMark) out += " as the profile API reads it (Windows itself reads windows-1252)";
        out += e.SectionFound ? ", section " + SectionShown() + " found" : ", no " + SectionShown() + " section";
    }
    return out + "\n";
}

std::string ValueShown(TSettingKey key, int32_t value) {
    if (kSettings[SettingIndex(key)].Kind != TSettingKind::Boolean) return std::to_string(value);
    return std::string(value != 0 ? "on" : "off") + " (" + std::to_string(value) + ")";
}

// Where a value came from, or why the default applies.
std::string ValueSource(const TKeyValue& v) {
    if (v.Reason == TDefaultReason::None) {
        return v.Line != 0 ? "line " + std::to_string(v.Line) + ": " + Quoted(v.LineText)
                           : "the profile API gives " + Quoted(v.Text);
    }
    const TReasonText& reason = ReasonText(v.Reason);
    std::string out = std::string("default (") + reason.Name + "): ";
    if (!reason.AboutValue) return out + reason.Sentence;
    out += "the value " + Quoted(v.Text);
    if (v.Line != 0) out += " on line " + std::to_string(v.Line);
    out += std::string(" ") + reason.Sentence;
    if (v.Line != 0) out += ": " + Quoted(v.LineText);
    return out;
}

std::string KeyText(const TKeyExplanation& key) {
    char head[64];
    std::snprintf(head, sizeof head, "    %-*s %-*s ", kKeyWidth, KeyName(key.Key).c_str(), kValueWidth,
                  ValueShown(key.Key, key.Ran.Value).c_str());
    std::string out = head + ValueSource(key.Ran) + "\n";
    if (key.WindowsDiffers) {
        out += std::string(4 + kKeyWidth + 1 + kValueWidth + 1, ' ') + "Windows itself reads " +
               ValueShown(key.Key, key.Windows.Value) + ": " + ValueSource(key.Windows) + "\n";
    }
    return out;
}

std::string WarningsText(const TExplanation& e) {
    if (e.Warnings.empty()) return "";
    std::string out = "  warnings\n";
    for (const TWarning& w : e.Warnings) {
        out += "    " + (w.Line != 0 ? "line " + std::to_string(w.Line) + ": " : std::string()) +
               WarningKindName(w.Kind) + ": " + w.Message + "\n";
    }
    return out;
}

std::string StoppedText(const TSceneLayout& l) {
    if (l.End == TLayoutEnd::AllPlaced) return "";
    if (l.End == TLayoutEnd::NoRows) return "    stopped: the grid has no rows\n";
    const TKindLayout& kind = l.Kinds[l.EndKind];
    std::string out = "    stopped: " + std::string(ShapeName(l.EndKind)) + " " + std::to_string(l.EndIndex + 1) +
                      " of " + std::to_string(kind.Asked) + " needs " +
                      CountText(kind.ShapeColumns, "column", "columns") + "; ";
    switch (l.End) {
        case TLayoutEnd::GridFull:
            out += "the grid is full (" + std::to_string(l.OriginColumns) + " left)";
            break;
        case TLayoutEnd::LevelTooHigh:
            out += "the level is too high (the grid has " + std::to_string(l.ColumnCount) + " in all)";
            break;
        default:
            out += "the grid is too narrow even at level 0 (" + CountText(l.ColumnCount, "column", "columns") + ")";
            break;
    }
    return out + ": it and every later shape are left out\n";
}

std::string LevelAdviceText(const TExplanation& e) {
    const TLevelAdvice& a = e.Level;
    if (!a.LevelKeepsShapesOut) return "";
    if (a.LargestFittingLevel >= 0) {
        return "    Level " + std::to_string(a.LargestFittingLevel) + " or lower places every shape asked for\n";
    }
    return "    no Level places every shape asked for: at Level 0 they take " +
           CountText(a.ColumnsAtLevel0, "column", "columns") + ", and the grid has " +
           std::to_string(e.Layout.ColumnCount) + "\n";
}

std::string ShapeRowsText(const TSceneLayout& l) {
    std::string out;
    for (int32_t r = 0; r < l.ShapeRowCount; ++r) {
        const TShapeRow& row = l.ShapeRows[r];
        out += "    row " + std::to_string(r + 1) + " at z " + FormatDouble(row.Z) + ": ";
        for (int32_t i = 0; i < row.Count; ++i) {
            const TShapePlacement& p = l.Placements[row.First + i];
            out += std::string(i == 0 ? "" : ", ") + ShapeName(p.Kind) + " " + std::to_string(p.Index + 1);
        }
        out += "\n";
    }
    return out;
}

std::string OriginText(const TSceneLayout& l) {
    if (l.OriginColumns <= 0) return "    origin: none\n";
    const std::string columns =
        l.OriginColumns == 1 ? "column 0" : "columns " + std::to_string(l.OriginColumns - 1) + " .. 0";
    return "    origin: " + columns + " (" + std::to_string(l.OriginColumns) + ")\n";
}

std::string LayoutText(const TExplanation& e) {
    const TSceneLayout& l = e.Layout;
    std::string out = "  layout\n";
    out += "    span " + CountText(l.Span, "column", "columns") + " per face section (Level " +
           std::to_string(e.Settings.Level) + "); " + CountText(l.ColumnCount, "column", "columns") + ", " +
           CountText(std::max(l.RowCount, 0), "row", "rows") + "\n";
    for (int32_t k = 0; k < kShapeKinds; ++k) {
        const TKindLayout& kind = l.Kinds[k];
        char line[160];
        std::snprintf(line, sizeof line, "    %-*s asked %d, placed %d, %s each\n", kKeyWidth, KindName(k), kind.Asked,
                      kind.Placed, CountText(kind.ShapeColumns, "column", "columns").c_str());
        out += line;
    }
    return out + StoppedText(l) + LevelAdviceText(e) + ShapeRowsText(l) + OriginText(l);
}

}  // namespace

std::string ExplanationText(const TExplanation& e, const std::string& whose) {
    std::string out = "explanation" + (whose.empty() ? "" : " " + whose) + "\n" + FileText(e) + "  keys\n";
    for (const TKeyExplanation& key : e.Keys) out += KeyText(key);
    return out + WarningsText(e) + LayoutText(e);
}
