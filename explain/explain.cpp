#include "explain.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "profile_values.h"
#include "utf.h"

namespace {

// The shortest text that reads back as the same double (a row's z is always
// finite).
std::string FormatDouble(double value) {
    char buffer[32];
    const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end.ptr);
}

// A kept text of the file as UTF-8 for a person: control characters, NULs
// and the C1 controls escaped, and "..." where the text went on.
template <std::size_t N>
std::string Shown(const TProfileText<N>& text) {
    std::u16string units(text.Units, text.Units + text.Kept);
    std::string out;
    for (char16_t c : units) {
        if (c == u'\t') {
            out += "\\t";
        } else if (c == 0) {
            out += "\\0";
        } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(c));
            out += hex;
        } else if (c == u'\\') {
            out += "\\\\";
        } else {
            out += Utf16ToUtf8(std::u16string_view(&c, 1));
        }
    }
    if (text.Length > text.Kept) out += "...";
    return out;
}

std::string ShownValue(const TProfileValue& value) {
    TProfileText<kProfileBufferChars> text;
    std::copy(value.Text, value.Text + value.Length, text.Units);
    text.Kept = value.Length;
    text.Length = value.Length;
    return Shown(text);
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

char16_t Fold(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// Edits (insertions, deletions, substitutions, ignoring ASCII case) from `a`
// to `b`; anything above `limit` counts as limit + 1.
std::size_t EditDistance(std::u16string_view a, std::u16string_view b, std::size_t limit) {
    if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > limit) return limit + 1;
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (Fold(a[i - 1]) == Fold(b[j - 1]) ? 0 : 1)});
            diagonal = above;
        }
    }
    return std::min(row[b.size()], limit + 1);
}

int KeyIndex(const TProfileText<kProfileNameChars>& name) {
    for (std::size_t k = 0; k < kSettingsKeyCount; ++k) {
        if (ProfileSameName(name, kSettingsKeys[k])) return static_cast<int>(k);
    }
    return -1;
}

std::string KeyName(std::size_t k) {
    const std::u16string_view key = kSettingsKeys[k];
    return std::string(key.begin(), key.end());
}

const char* ReasonOfStatus(TProfileFileStatus status) {
    return status == TProfileFileStatus::NotReadable ? "not readable" : "no file";
}

const char* ReasonOfParse(TProfileInteger parse) {
    switch (parse) {
        case TProfileInteger::Parsed:
            return "";
        case TProfileInteger::Empty:
            return "empty";
        case TProfileInteger::OutOfRange:
            return "out of range";
        case TProfileInteger::NotInteger:
        case TProfileInteger::TrailingText:
            break;
    }
    return "not an integer";
}

// The fields of the settings, in key order, as integers.
void SettingsFields(const TBoxSettings& s, int32_t (&fields)[kSettingsKeyCount]) {
    const int32_t values[kSettingsKeyCount] = {s.Boxes0Count, s.Boxes1Count, s.Boxes2Count, s.Boxes3Count,
                                               s.Level,       s.Crystallized ? 1 : 0, s.Size};
    std::copy(std::begin(values), std::end(values), fields);
}

// The warnings only a look at every line can find, and the lines the keys
// came from.
void ScanLines(const std::u16string& path16, TExplanation& e) {
    TProfileFile file;
    if (ProfileFileOpen(path16.c_str(), file) != TProfileFileStatus::Read) return;
    TProfileScan scan;
    ProfileScanStart(scan, ProfileFileSource(file), true);
    e.Encoding = scan.Encoding;
    TProfileLine line;

    enum class TWhere { BeforeAnyHeader, FirstSetup, OtherSection, LaterSetup };
    TWhere where = TWhere::BeforeAnyHeader;
    std::string sectionName;
    bool seenSetup = false;
    std::size_t seenKeyLine[kSettingsKeyCount] = {};
    const auto warn = [&](std::size_t at, const char* kind, const std::string& message) {
        e.Warnings.push_back({at, kind, message});
    };

    while (ProfileNextLine(scan, line)) {
        if (line.Number == 1 && scan.Encoding == TProfileEncoding::Windows1252 && line.Raw.Kept >= 2) {
            const char16_t* u = line.Raw.Units;
            if (line.Raw.Kept >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) {
                warn(1, "utf8-mark",
                     "the file starts with a UTF-8 byte-order mark, so it is read as Windows-1252 text and the "
                     "mark is three characters of line 1: a header there is lost. Save the file without the mark "
                     "(or as UTF-16LE)");
            } else if (u[0] == 0xFE && u[1] == 0xFF) {
                warn(1, "utf16be",
                     "the file is UTF-16BE, which is read as Windows-1252 text full of NULs: every key reads as "
                     "missing. Save it as UTF-16LE or as plain text");
            }
        }
        const std::string shown = Shown(line.Raw);
        for (std::size_t k = 0; k < kSettingsKeyCount; ++k) {
            if (e.Keys[k].Line == line.Number) e.Keys[k].LineText = shown;
        }

        if (line.Kind == TProfileLineKind::Header) {
            if (!line.Closed) {
                warn(line.Number, "header-text",
                     "the header has no ']': its name runs to the end of the line, " + Quoted(Shown(line.Name)));
            } else if (line.TextAfter) {
                warn(line.Number, "header-text",
                     "text after ']' is ignored; the section's name is " + Quoted(Shown(line.Name)));
            }
            sectionName = Shown(line.Name);
            if (ProfileSameName(line.Name, kSettingsSection)) {
                if (seenSetup) {
                    warn(line.Number, "repeated-section",
                         "a later [" + sectionName + "] section: only the first one is read, so this one is ignored");
                    where = TWhere::LaterSetup;
                } else {
                    seenSetup = true;
                    where = TWhere::FirstSetup;
                }
            } else {
                where = TWhere::OtherSection;
            }
            continue;
        }
        if (line.Kind != TProfileLineKind::Entry) continue;

        const int k = KeyIndex(line.Name);
        if (k >= 0 && where != TWhere::FirstSetup) {
            const std::string place = where == TWhere::BeforeAnyHeader ? "before any section header"
                                      : where == TWhere::LaterSetup  ? "in a later [Setup] section"
                                                                     : "in section [" + sectionName + "]";
            warn(line.Number, "key-outside-section",
                 KeyName(static_cast<std::size_t>(k)) + " stands " + place +
                     ", so it is ignored: the keys are read from the first [Setup] section only");
        } else if (k >= 0) {
            std::size_t& first = seenKeyLine[k];
            if (first != 0) {
                warn(line.Number, "repeated-key",
                     KeyName(static_cast<std::size_t>(k)) + " was given on line " + std::to_string(first) +
                         ": the first line of a key counts, so this one is ignored");
            } else {
                first = line.Number;
            }
        } else if (where == TWhere::FirstSetup && line.Name.Length != 0 && line.Name.Kept == line.Name.Length) {
            const std::u16string_view name(line.Name.Units, line.Name.Kept);
            std::size_t best = 3;
            std::size_t bestKey = 0;
            for (std::size_t key = 0; key < kSettingsKeyCount; ++key) {
                const std::size_t d = EditDistance(name, kSettingsKeys[key], 2);
                if (d < best) {
                    best = d;
                    bestKey = key;
                }
            }
            if (best <= 2) {
                warn(line.Number, "misspelt-key",
                     Quoted(Shown(line.Name)) + " is not a key, so it is ignored: did you mean " + KeyName(bestKey) +
                         "?");
            }
        }
    }
    ProfileFileClose(file);
}

}  // namespace

const char* EncodingName(TProfileEncoding encoding) {
    return encoding == TProfileEncoding::Utf16Le ? "utf-16le" : "windows-1252";
}

const char* KindName(int32_t kind) {
    static const char* const names[kShapeKinds] = {"closed boxes", "open boxes", "sleeves", "tiles"};
    return kind >= 0 && kind < kShapeKinds ? names[kind] : "shapes";
}

const char* ShapeName(int32_t kind) {
    static const char* const names[kShapeKinds] = {"closed box", "open box", "sleeve", "tile"};
    return kind >= 0 && kind < kShapeKinds ? names[kind] : "shape";
}

const char* LayoutEndName(TLayoutEnd end) {
    switch (end) {
        case TLayoutEnd::AllPlaced:
            return nullptr;
        case TLayoutEnd::NoRows:
            return "no rows";
        case TLayoutEnd::GridFull:
            return "grid full";
        case TLayoutEnd::LevelTooHigh:
            return "level too high";
        case TLayoutEnd::GridTooNarrow:
            return "grid too narrow";
    }
    return nullptr;
}

TExplanation Explain(const std::string& path, const std::u16string& path16, int32_t hostRows, int32_t hostCols) {
    TExplanation e;
    e.Path = path;

    // Our reader, as the Linux module runs it.
    TProfileValue ours[kSettingsKeyCount];
    {
        TProfileFile file;
        e.Status = ProfileFileOpen(path16.c_str(), file);
        TMemorySource nothing{nullptr, 0};
        const TByteSource source =
            e.Status == TProfileFileStatus::Read ? ProfileFileSource(file) : MemoryByteSource(nothing);
        e.SectionFound = ProfileLookup(source, kSettingsSection, kSettingsKeys, ours, kSettingsKeyCount).SectionFound;
        ProfileFileClose(file);
    }
    // The values the module itself runs on: on Windows the profile API's.
    TProfileValue used[kSettingsKeyCount];
    ProfileReadValues(path16.c_str(), kSettingsSection, kSettingsKeys, used, kSettingsKeyCount);
    e.Settings = SettingsFromValues(used);
    int32_t fields[kSettingsKeyCount];
    SettingsFields(e.Settings, fields);

    TProfileInteger parses[kSettingsKeyCount];
    for (std::size_t k = 0; k < kSettingsKeyCount; ++k) {
        TKeyExplanation& key = e.Keys[k];
        key.Key = KeyName(k);
        key.Line = ours[k].Line;
        key.Found = ours[k].Line != 0;
        key.Text = ShownValue(ours[k]);
        key.Value = fields[k];
        int32_t parsed = 0;
        const TProfileInteger parse = ProfileParseInteger(std::u16string_view(ours[k].Text, ours[k].Length), parsed);
        parses[k] = parse;
        key.Default = parse != TProfileInteger::Parsed;
        if (e.Status != TProfileFileStatus::Read) {
            key.Reason = ReasonOfStatus(e.Status);
        } else if (!e.SectionFound) {
            key.Reason = "no section";
        } else if (!key.Found) {
            key.Reason = "missing";
        } else {
            key.Reason = ReasonOfParse(parse);
        }
        if (!key.Default) key.Reason.clear();
        const std::u16string_view oursText(ours[k].Text, ours[k].Length);
        const std::u16string_view usedText(used[k].Text, used[k].Length);
        if (oursText != usedText) {
            key.ApiDiffers = true;
            key.ApiText = ShownValue(used[k]);
        }
    }

    ScanLines(path16, e);

    // Warnings about the values themselves, on the lines they came from.
    for (std::size_t k = 0; k < kSettingsKeyCount; ++k) {
        const TKeyExplanation& key = e.Keys[k];
        if (key.Found && parses[k] == TProfileInteger::TrailingText) {
            e.Warnings.push_back(
                {key.Line, "trailing-text",
                 key.Key + "'s value " + Quoted(key.Text) +
                     " starts as an integer but goes on with other text, so the default is used: a value is "
                     "nothing but the number (there are no comments after a value)"});
        }
    }
    const TKeyExplanation& level = e.Keys[4];
    if (e.Settings.Level >= 31) {
        e.Warnings.push_back({level.Line, "level-too-high",
                              "Level " + std::to_string(e.Settings.Level) +
                                  " makes a face section 2^31 columns or more wide: nothing can be placed"});
    }
    for (std::size_t k = 0; k < 4; ++k) {
        if (fields[k] < 0) {
            e.Warnings.push_back({e.Keys[k].Line, "negative-count",
                                  e.Keys[k].Key + " is " + std::to_string(fields[k]) + ": no " + KindName(int32_t(k)) +
                                      " are made"});
        }
    }
    std::stable_sort(e.Warnings.begin(), e.Warnings.end(),
                     [](const TWarning& a, const TWarning& b) { return a.Line < b.Line; });

    const TGridSize grid = SceneGridSize(e.Settings.Size, hostRows, hostCols);
    LayoutScene(e.Settings, grid.RowCount, grid.ColCount, &e.Layout);
    return e;
}

std::string ExplanationText(const TExplanation& e) {
    std::string out = "explanation\n";
    out += "  file    " + e.Path + ": " + ProfileFileStatusText(e.Status);
    if (e.Status == TProfileFileStatus::Read) {
        out += std::string(", ") + EncodingName(e.Encoding) +
               (e.SectionFound ? ", section [Setup] found" : ", no [Setup] section");
    }
    out += "\n  keys\n";
    for (const TKeyExplanation& key : e.Keys) {
        std::string value = std::to_string(key.Value);
        if (key.Key == "Crystallized") value = std::string(key.Value != 0 ? "on" : "off") + " (" + value + ")";
        char head[64];
        std::snprintf(head, sizeof head, "    %-13s %-9s ", key.Key.c_str(), value.c_str());
        out += head;
        if (!key.Default) {
            out += "line " + std::to_string(key.Line) + ": " + Quoted(key.LineText);
        } else {
            out += "default (" + key.Reason + "): ";
            if (key.Reason == "no file") {
                out += "no settings file to read";
            } else if (key.Reason == "not readable") {
                out += "the settings file cannot be read";
            } else if (key.Reason == "no section") {
                out += "the file has no [Setup] section";
            } else if (key.Reason == "missing") {
                out += "not in the first [Setup] section";
            } else {
                out += "the value " + Quoted(key.Text) + " on line " + std::to_string(key.Line) + ": " +
                       Quoted(key.LineText);
            }
        }
        if (key.ApiDiffers) {
            out += "\n                            the Windows profile API reads " + Quoted(key.ApiText) +
                   " here, and the module runs on that";
        }
        out += "\n";
    }
    if (!e.Warnings.empty()) {
        out += "  warnings\n";
        for (const TWarning& w : e.Warnings) {
            out += "    line " + std::to_string(w.Line) + ": " + w.Kind + ": " + w.Message + "\n";
        }
    }

    const TSceneLayout& l = e.Layout;
    out += "  layout\n";
    out += "    span " + std::to_string(l.Span) + " columns per face section (Level " +
           std::to_string(e.Settings.Level) + "); " + std::to_string(l.ColumnCount) + " columns, " +
           std::to_string(std::max(l.RowCount, 0)) + " rows\n";
    for (int32_t k = 0; k < kShapeKinds; ++k) {
        const TKindLayout& kind = l.Kinds[k];
        char line[160];
        std::snprintf(line, sizeof line, "    %-13s asked %d, placed %d, %lld columns each\n", KindName(k),
                      kind.Asked, kind.Placed, static_cast<long long>(kind.ShapeColumns));
        out += line;
    }
    if (l.End != TLayoutEnd::AllPlaced) {
        out += "    stopped: ";
        if (l.End == TLayoutEnd::NoRows) {
            out += "the grid has no rows";
        } else {
            const TKindLayout& kind = l.Kinds[l.EndKind];
            const int64_t left = l.OriginColumns;
            out += std::string(ShapeName(l.EndKind)) + " " + std::to_string(l.EndIndex + 1) + " of " +
                   std::to_string(kind.Asked) + " needs " + std::to_string(kind.ShapeColumns) + " columns; ";
            out += l.End == TLayoutEnd::GridFull
                       ? "the grid is full (" + std::to_string(left) + " left)"
                   : l.End == TLayoutEnd::LevelTooHigh
                       ? "the level is too high (the grid has " + std::to_string(l.ColumnCount) + " in all)"
                       : "the grid is too narrow even at level 0 (" + std::to_string(l.ColumnCount) + " columns)";
            out += ": it and every later shape are left out";
        }
        out += "\n";
    }
    for (int32_t r = 0; r < l.ShapeRowCount; ++r) {
        const TShapeRow& row = l.ShapeRows[r];
        out += "    row " + std::to_string(r + 1) + " at z " + FormatDouble(row.Z) + ": ";
        for (int32_t i = 0; i < row.Count; ++i) {
            const TShapePlacement& p = l.Placements[row.First + i];
            out += std::string(i == 0 ? "" : ", ") + ShapeName(p.Kind) + " " + std::to_string(p.Index + 1);
        }
        out += "\n";
    }
    out += "    origin: " +
           (l.OriginColumns > 0 ? "columns " + std::to_string(l.OriginColumns - 1) + " .. 0 (" +
                                      std::to_string(l.OriginColumns) + ")"
                                : std::string("none")) +
           "\n";
    return out;
}
