/*
 * Turns a TExplanation into sentences. ExplanationWords builds a TExplanationWords record one part
 * at a time (settings, file, keys, warnings, layout), each part from a helper below.
 * ExplanationText lays that record out as indented text, and SentenceText joins a sentence's
 * pieces. Sentences that may name a line stay split as TLineSentence until printed. Padded, with
 * kKeyWidth and kValueWidth, lines up the columns of the key and kind tables.
 */
#include "explain_text.h"

#include <algorithm>

#include "text.h"

namespace {

// Widths of the key table's columns. The first holds the names of kSettings'
// keys and of kShapeKindTable's kinds alike, and is at least as wide as the
// longest of them, so that every value starts in the same column (a longer
// name would push its own line's value to the right). The second holds the
// longest int32_t, INT32_MIN written out.
constexpr std::size_t kKeyWidth = 13;
constexpr std::size_t kValueWidth = 11;

// Non-Boolean keys show the bare number. A Boolean key treats any nonzero value as on and keeps
// the raw number, so 2 shows as "on (2)" and 0 as "off (0)".
std::string ValueShown(TSettingKey key, int32_t value) {
    if (kSettings[SettingIndex(key)].Kind != TSettingKind::Boolean) return std::to_string(value);
    return std::string(value != 0 ? "on" : "off") + " (" + std::to_string(value) + ")";
}

TLineSentence AtLine(std::size_t line) {
    TLineSentence s;
    if (line != 0) {
        s.At = "line " + std::to_string(line);
        s.Line = line;
    }
    return s;
}

// Where a value came from, or why the default applies.
TLineSentence ValueSource(const TKeyValue& v) {
    // Reason None means the value was found. With no line, the whole sentence goes in Before,
    // leaving nothing for the page to link.
    if (v.Reason == TDefaultReason::None) {
        if (v.Line == 0) return {"the profile API gives " + Quoted(v.Text), "", "", 0};
        TLineSentence s = AtLine(v.Line);
        s.After = ": " + Quoted(v.LineText);
        return s;
    }
    const TReasonText& reason = ReasonText(v.Reason);
    const std::string head = std::string("default (") + reason.Name + "): ";
    // A reason that is not about the value needs neither the value nor a line.
    if (!reason.AboutValue) return {head + reason.Sentence, "", "", 0};
    const std::string value = "the value " + Quoted(v.Text);
    if (v.Line == 0) return {head + value + " " + reason.Sentence, "", "", 0};
    TLineSentence s = AtLine(v.Line);
    s.Before = head + value + " on ";
    s.After = std::string(" ") + reason.Sentence + ": " + Quoted(v.LineText);
    return s;
}

TKeyWords KeyWords(const TKeyExplanation& key) {
    TKeyWords words;
    words.Key = KeyName(key.Key);
    words.Value = ValueShown(key.Key, key.Ran.Value);
    words.Source = ValueSource(key.Ran);
    words.WindowsDiffers = key.WindowsDiffers;
    if (key.WindowsDiffers) {
        words.Windows = ValueSource(key.Windows);
        // The prefix goes in front of whatever Before already holds, so it leads the sentence
        // whether or not the sentence names a line.
        words.Windows.Before = "Windows itself reads " + ValueShown(key.Key, key.Windows.Value) + ": " + words.Windows.Before;
    }
    return words;
}

TLineSentence WarningWords(const TWarning& w) {
    TLineSentence s = AtLine(w.Line);
    // The ": " after At is added only when there is a line; otherwise the sentence would open with
    // a stray colon.
    s.After = std::string(w.Line != 0 ? ": " : "") + WarningKindName(w.Kind) + ": " + w.Message;
    return s;
}

std::string FileWords(const TExplanation& e) {
    std::string out = EscapedText(e.Path) + ": " + ProfileFileStatusText(e.Status);
    // Encoding and section are said only for a file that was read; any other status ends with its
    // status text.
    if (e.Status == TProfileFileStatus::Read) {
        out += std::string(", ") + EncodingName(e);
        if (e.ApiReadsMark) out += " as the profile API reads it (Windows itself reads windows-1252)";
        out += e.SectionFound ? ", section " + SectionShown() + " found" : ", no " + SectionShown() + " section";
    }
    return out;
}

std::string StoppedWords(const TSceneLayout& l) {
    // An empty result makes Line drop the sentence from the text.
    if (l.End == TLayoutEnd::AllPlaced) return "";
    if (l.End == TLayoutEnd::NoRows) return "stopped: the grid has no rows";
    // EndIndex counts from 0 and is shown from 1, so EndIndex 0 of 3 reads "1 of 3".
    const TKindLayout& kind = l.Kinds[l.EndKind];
    std::string out = "stopped: " + std::string(ShapeName(l.EndKind)) + " " + std::to_string(l.EndIndex + 1) + " of " +
                      std::to_string(kind.Asked) + " needs " + CountText(kind.ShapeColumns, "column", "columns") + "; ";
    switch (l.End) {
        case TLayoutEnd::GridFull:
            out += "the grid is full (" + std::to_string(l.OriginColumns) + " left)";
            break;
        case TLayoutEnd::LevelTooHigh:
            out += "the level is too high (the grid has " + std::to_string(l.ColumnCount) + " in all)";
            break;
        // Any End other than the cases above is worded as too narrow even at level 0.
        default:
            out += "the grid is too narrow even at level 0 (" + CountText(l.ColumnCount, "column", "columns") + ")";
            break;
    }
    return out + ": it and every later shape are left out";
}

std::string LevelAdviceWords(const TExplanation& e) {
    const TLevelAdvice& a = e.Level;
    if (!a.LevelKeepsShapesOut) return "";
    // A negative LargestFittingLevel means no level places every shape.
    if (a.LargestFittingLevel >= 0) {
        return "Level " + std::to_string(a.LargestFittingLevel) + " or lower places every shape asked for";
    }
    return "no Level places every shape asked for: at Level 0 they take " +
           CountText(a.ColumnsAtLevel0, "column", "columns") + ", and the grid has " +
           std::to_string(e.Layout.ColumnCount);
}

std::string RowWords(const TSceneLayout& l, int32_t r) {
    const TShapeRow& row = l.ShapeRows[r];
    // Rows are shown from 1. A row's shapes are row.Count consecutive entries of Placements,
    // starting at row.First.
    std::string out = "row " + std::to_string(r + 1) + " at z " + FormatDouble(row.Z) + ": ";
    for (int32_t i = 0; i < row.Count; ++i) {
        const TShapePlacement& p = l.Placements[row.First + i];
        out += std::string(i == 0 ? "" : ", ") + ShapeName(p.Kind) + " " + std::to_string(p.Index + 1);
    }
    return out;
}

std::string OriginWords(const TSceneLayout& l) {
    // For example, 113 columns give "columns 112 .. 0 (113)", 1 gives "column 0", and 0 or fewer
    // give "none".
    if (l.OriginColumns <= 0) return "origin: none";
    const std::string columns =
        l.OriginColumns == 1 ? "column 0" : "columns " + std::to_string(l.OriginColumns - 1) + " .. 0";
    return "origin: " + columns + " (" + std::to_string(l.OriginColumns) + ")";
}

// A line of the text: indented, when there is anything to say.
std::string Line(const std::string& words) { return words.empty() ? "" : "    " + words + "\n"; }

// `text` padded with spaces to `width`, as a column of the text; a longer
// text is kept whole.
std::string Padded(const std::string& text, std::size_t width) {
    // For example, "ab" at width 5 becomes "ab" followed by three spaces.
    return text + std::string(text.size() < width ? width - text.size() : 0, ' ');
}

std::string KeyText(const TKeyWords& key) {
    std::string out = "    " + Padded(key.Key, kKeyWidth) + " " + Padded(key.Value, kValueWidth) + " " +
                      SentenceText(key.Source) + "\n";
    // The indent is 4 + kKeyWidth + 1 + kValueWidth + 1 = 30 spaces, so the Windows sentence
    // starts under the Source sentence.
    if (key.WindowsDiffers) out += std::string(4 + kKeyWidth + 1 + kValueWidth + 1, ' ') + SentenceText(key.Windows) + "\n";
    return out;
}

std::string WarningsText(const TExplanationWords& words) {
    // With no warnings the whole section, heading included, is left out.
    if (words.Warnings.empty()) return "";
    std::string out = "  warnings\n";
    for (const TLineSentence& w : words.Warnings) out += Line(SentenceText(w));
    return out;
}

std::string LayoutText(const TExplanationWords& words) {
    std::string out = "  layout\n" + Line(words.Span);
    // The kind names are padded to kKeyWidth, so the counts start in the same column as the key
    // values above.
    for (const TKindWords& kind : words.Kinds) out += "    " + Padded(kind.Kind, kKeyWidth) + " " + kind.Counts + "\n";
    out += Line(words.Stopped) + Line(words.LevelAdvice);
    for (const std::string& row : words.Rows) out += Line(row);
    return out + Line(words.Origin);
}

}  // namespace

std::string SettingsWords(const std::string& shownPath, TProfileFileStatus status) {
    // An empty path gets a sentence of its own instead of an empty name.
    if (shownPath.empty()) return "(an empty path: the module runs on its defaults)";
    const std::string text = ProfileFileStatusText(status);
    if (status == TProfileFileStatus::Read) return shownPath + " (" + text + ")";
    return shownPath + " (" + text + ": the module runs on its defaults)";
}

std::string SentenceText(const TLineSentence& s) { return s.Before + s.At + s.After; }

TExplanationWords ExplanationWords(const TExplanation& e) {
    const TSceneLayout& l = e.Layout;
    TExplanationWords words;
    words.Settings = SettingsWords(EscapedText(e.Path), e.Status);
    words.File = FileWords(e);
    for (const TKeyExplanation& key : e.Keys) words.Keys.push_back(KeyWords(key));
    for (const TWarning& w : e.Warnings) words.Warnings.push_back(WarningWords(w));
    // The module's span doubles with each Level up to 31 and stays there, so
    // that a Level beyond is said to act as 31 rather than seem mistaken.
    const int32_t level = e.Settings.Level;
    // std::max keeps a negative RowCount from showing as a negative number of rows; it shows as 0
    // rows.
    words.Span = "span " + CountText(l.Span, "column", "columns") + " per face section (Level " + std::to_string(level) +
                 (level > kLevelSpanStops ? ", which acts as " + std::to_string(kLevelSpanStops) +
                                                ": the span stops growing there"
                                          : "") +
                 "); " + CountText(l.ColumnCount, "column", "columns") + ", " +
                 CountText(std::max(l.RowCount, 0), "row", "rows");
    for (int32_t k = 0; k < kShapeKinds; ++k) {
        const TKindLayout& kind = l.Kinds[k];
        words.Kinds.push_back({KindName(k), "asked " + std::to_string(kind.Asked) + ", placed " +
                                                std::to_string(kind.Placed) + ", " +
                                                CountText(kind.ShapeColumns, "column", "columns") + " each"});
    }
    words.Stopped = StoppedWords(l);
    words.LevelAdvice = LevelAdviceWords(e);
    // Only the first ShapeRowCount entries of ShapeRows are shown, in order.
    for (int32_t r = 0; r < l.ShapeRowCount; ++r) words.Rows.push_back(RowWords(l, r));
    words.Origin = OriginWords(l);
    return words;
}

std::string ExplanationText(const TExplanation& e, const std::string& whose) {
    const TExplanationWords words = ExplanationWords(e);
    // whose is added after a space, and only when it is not empty.
    std::string out = "explanation" + (whose.empty() ? "" : " " + whose) + "\n" + "  file    " + words.File + "\n" + "  keys\n";
    for (const TKeyWords& key : words.Keys) out += KeyText(key);
    return out + WarningsText(words) + LayoutText(words);
}
