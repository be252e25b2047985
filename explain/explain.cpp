#include "explain.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "profile_values.h"
#include "text.h"
#include "utf.h"

namespace {

// ---- Showing text to a person ----------------------------------------------

// Units of the file as UTF-8 for a person: control characters, NULs and the
// C1 controls escaped.
std::string Shown(const char16_t* units, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        const char16_t c = units[i];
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
    return out;
}

// A kept text of the file, with "..." where the text went on.
template <std::size_t N>
std::string Shown(const TProfileText<N>& text) {
    return Shown(text.Units, text.Kept) + (text.Length > text.Kept ? "..." : "");
}

// A name of ours (ASCII) as UTF-8.
std::string Narrow(std::u16string_view name) { return std::string(name.begin(), name.end()); }

// ---- The tables of texts ---------------------------------------------------

// In the order of TDefaultReason.
constexpr TReasonText kReasons[] = {
    {"", "", false},
    {"no file", "there is no settings file to read", false},
    {"not readable", "the settings file cannot be read", false},
    {"no section", "the file has no [Setup] section", false},
    {"missing", "not set, so the default applies", false},
    {"empty", "is empty", true},
    {"not an integer", "is not an integer", true},
    {"out of range", "is beyond the 32-bit range", true},
};
static_assert(sizeof kReasons / sizeof kReasons[0] == static_cast<std::size_t>(TDefaultReason::OutOfRange) + 1);

// In the order of TWarningKind.
constexpr const char* kWarningKindNames[] = {
    "utf8-mark",   "utf16be",       "utf16le-no-mark", "header-text",   "repeated-section", "repeated-key",   "key-outside-section",
    "misspelt-key", "trailing-text", "negative-level", "level-too-high",  "negative-count",
};
static_assert(sizeof kWarningKindNames / sizeof kWarningKindNames[0] ==
              static_cast<std::size_t>(TWarningKind::NegativeCount) + 1);

// ---- What one pass of the reader tells -------------------------------------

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
            const bool same = ProfileFoldCase(a[i - 1]) == ProfileFoldCase(b[j - 1]);
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = above;
        }
    }
    return std::min(row[b.size()], limit + 1);
}

// The facts an observed pass gathers, line by line.
struct TPassFacts {
    std::string LineText[kSettingsKeyCount];  // the line each key's value came from, shown
    std::size_t KeyLine[kSettingsKeyCount] = {};
    std::string Section;  // the name of the section the pass is in, shown
    std::vector<TWarning> Warnings;
};

void Warn(std::vector<TWarning>& warnings, std::size_t line, TWarningKind kind, std::string message) {
    warnings.push_back({line, kind, std::move(message)});
}

void HeaderFacts(TPassFacts& facts, const TProfileLine& line, TProfilePlace place) {
    facts.Section = Shown(line.Name);
    const std::string name = Quoted(facts.Section);
    if (!line.Closed) {
        Warn(facts.Warnings, line.Number, TWarningKind::HeaderText,
             "the header has no ']': its name runs to the end of the line, " + name);
    } else if (line.TextAfter) {
        Warn(facts.Warnings, line.Number, TWarningKind::HeaderText,
             "text after ']' is ignored; the section's name is " + name);
    }
    if (place == TProfilePlace::LaterWanted) {
        Warn(facts.Warnings, line.Number, TWarningKind::RepeatedSection,
             "a later [" + facts.Section + "] section: only the first one is read, so this one is ignored");
    }
}

// A line that names one of the keys: the line a value came from, or one the
// reader passed over.
void KeyLineFacts(TPassFacts& facts, const TProfileLine& line, TProfilePlace place, TSettingKey key, bool used) {
    const std::size_t k = SettingIndex(key);
    if (used) {
        facts.KeyLine[k] = line.Number;
        facts.LineText[k] = Shown(line.Raw);
        return;
    }
    if (place == TProfilePlace::Wanted) {
        Warn(facts.Warnings, line.Number, TWarningKind::RepeatedKey,
             KeyName(key) + " was given on line " + std::to_string(facts.KeyLine[k]) +
                 ": the first line of a key counts, so this one is ignored");
        return;
    }
    const std::string where = place == TProfilePlace::BeforeAnyHeader ? "before any section header"
                              : place == TProfilePlace::LaterWanted    ? "in a later " + SectionShown() + " section"
                                                                       : "in section [" + facts.Section + "]";
    Warn(facts.Warnings, line.Number, TWarningKind::KeyOutsideSection,
         KeyName(key) + " stands " + where + ", so it is ignored: the keys are read from the first " +
             SectionShown() + " section only");
}

// A line of the section that names no key: a key misspelt, when the name is
// within two edits of one.
void UnknownNameFacts(TPassFacts& facts, const TProfileLine& line) {
    if (line.Name.Length == 0 || line.Name.Kept != line.Name.Length) return;
    const std::u16string_view name(line.Name.Units, line.Name.Kept);
    std::size_t best = 3;
    std::size_t bestKey = 0;
    for (std::size_t k = 0; k < kSettingsKeyCount; ++k) {
        const std::size_t d = EditDistance(name, kSettings[k].Name, 2);
        if (d < best) {
            best = d;
            bestKey = k;
        }
    }
    if (best > 2) return;
    Warn(facts.Warnings, line.Number, TWarningKind::MisspeltKey,
         Quoted(Shown(line.Name)) + " is not a key, so it is ignored: did you mean " +
             Narrow(kSettings[bestKey].Name) + "?");
}

void ObserveLine(void* context, const TProfileLine& line, TProfilePlace place, int key, bool used) {
    TPassFacts& facts = *static_cast<TPassFacts*>(context);
    if (line.Kind == TProfileLineKind::Header) {
        HeaderFacts(facts, line, place);
    } else if (line.Kind == TProfileLineKind::Entry && key >= 0) {
        KeyLineFacts(facts, line, place, static_cast<TSettingKey>(key), used);
    } else if (line.Kind == TProfileLineKind::Entry && place == TProfilePlace::Wanted) {
        UnknownNameFacts(facts, line);
    }
}

// One reading of the file: the values a look-up pass takes, and what its
// observer saw.
struct TReading {
    TProfileValue Values[kSettingsKeyCount];
    TProfileLookupResult Result{};
    TPassFacts Facts;
};

std::unique_ptr<TReading> ReadSettings(TByteSource source) {
    auto reading = std::make_unique<TReading>();
    const TProfileObserver observer{&reading->Facts, ObserveLine};
    reading->Result = ProfileLookup(source, kSettingsSection, kSettingsKeys, reading->Values, kSettingsKeyCount,
                                    &observer);
    return reading;
}

bool SameText(const TProfileValue& a, const TProfileValue& b) {
    return std::u16string_view(a.Text, a.Length) == std::u16string_view(b.Text, b.Length);
}

bool SameValues(const TProfileValue* a, const TProfileValue* b) {
    for (std::size_t k = 0; k < kSettingsKeyCount; ++k) {
        if (!SameText(a[k], b[k])) return false;
    }
    return true;
}

// ---- The file as the profile API reads it ----------------------------------

// A source that hands on another's bytes and keeps a copy of them: all of
// them, or the first Limit.
struct TKeepingSource {
    TByteSource Inner;
    std::vector<unsigned char>* Kept;
    std::size_t Limit;
};

std::size_t ReadKeeping(void* context, unsigned char* buffer, std::size_t capacity) {
    TKeepingSource& source = *static_cast<TKeepingSource*>(context);
    const std::size_t got = source.Inner.Read(source.Inner.Context, buffer, capacity);
    if (got <= capacity && source.Kept->size() < source.Limit) {
        const std::size_t room = source.Limit - source.Kept->size();
        source.Kept->insert(source.Kept->end(), buffer, buffer + std::min(got, room));
    }
    return got;
}

// The bytes a file starts with that tell UTF-16LE without its mark: enough
// for a few lines of settings.
constexpr std::size_t kSniffBytes = 256;

// True when `start`, a file's first bytes, looks like UTF-16LE text without
// its mark: at least one whole line's worth of units, each a character of
// Latin-1 other than NUL (low byte not 0, high byte 0). A file in
// Windows-1252 never has a NUL after every character, and a UTF-16LE file
// of settings is ASCII in its names and digits.
bool LooksUtf16LeNoMark(const std::vector<unsigned char>& start, TProfileMark mark) {
    if (mark != TProfileMark::None || start.size() < 4) return false;
    for (std::size_t i = 0; i + 1 < start.size(); i += 2) {
        if (start[i] == 0 || start[i + 1] != 0) return false;
    }
    return true;
}

void AppendUtf16Le(std::vector<unsigned char>& out, char16_t unit) {
    out.push_back(static_cast<unsigned char>(unit & 0xFF));
    out.push_back(static_cast<unsigned char>(unit >> 8));
}

// The file as a profile API that honours its mark reads it, as UTF-16LE
// behind FF FE, which the reader reads by the same rules: a UTF-8 file
// decoded, a UTF-16BE one with its bytes swapped. Empty when the mark gives
// no other reading, or the UTF-8 is not well-formed.
std::vector<unsigned char> AsMarkSays(const std::vector<unsigned char>& bytes, TProfileMark mark) {
    std::vector<unsigned char> out = {0xFF, 0xFE};
    if (mark == TProfileMark::Utf16Be) {
        for (std::size_t i = 2; i < bytes.size(); i += 2) {
            const unsigned high = bytes[i];
            const unsigned low = i + 1 < bytes.size() ? bytes[i + 1] : 0u;
            AppendUtf16Le(out, static_cast<char16_t>(high << 8 | low));
        }
        return out;
    }
    std::u16string units;
    if (mark != TProfileMark::Utf8 ||
        !Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(bytes.data()) + 3, bytes.size() - 3), units)) {
        return {};
    }
    for (char16_t unit : units) AppendUtf16Le(out, unit);
    return out;
}

// The reading that gives the profile API's values, when reading the file as
// its mark says does; null otherwise.
std::unique_ptr<TReading> ReadAsApi(const std::vector<unsigned char>& bytes, TProfileMark mark,
                                    const TProfileValue* apiValues) {
    std::vector<unsigned char> recoded = AsMarkSays(bytes, mark);
    if (recoded.empty()) return nullptr;
    TMemorySource memory{recoded.data(), recoded.size()};
    std::unique_ptr<TReading> reading = ReadSettings(MemoryByteSource(memory));
    if (!SameValues(reading->Values, apiValues)) return nullptr;
    return reading;
}

// The readings of one file: by Windows' rules, and the one the module ran
// on: the same, the file read as its mark says, or null when the profile
// API's values come from no reading of ours.
struct TReadings {
    std::unique_ptr<TReading> Windows;
    std::unique_ptr<TReading> Api;
    const TReading* Ran;
    bool LooksUtf16LeNoMark;  // the bytes, as LooksUtf16LeNoMark tells
};

TReadings ReadBothWays(TByteSource source, const TProfileValue* apiValues) {
    TReadings readings;
    // The bytes are kept when the module may have run on an API that reads
    // them otherwise; otherwise only the first few, to tell UTF-16LE without
    // its mark.
    std::vector<unsigned char> kept;
    TKeepingSource keeping{source, &kept, apiValues != nullptr ? SIZE_MAX : kSniffBytes};
    readings.Windows = ReadSettings(TByteSource{&keeping, ReadKeeping});
    const std::vector<unsigned char> start(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(
                                                                          std::min(kept.size(), kSniffBytes)));
    readings.LooksUtf16LeNoMark = LooksUtf16LeNoMark(start, readings.Windows->Result.Mark);
    readings.Ran = readings.Windows.get();
    if (apiValues != nullptr && !SameValues(readings.Windows->Values, apiValues)) {
        readings.Api = ReadAsApi(kept, readings.Windows->Result.Mark, apiValues);
        readings.Ran = readings.Api.get();
    }
    return readings;
}

TBoxSettings SettingsOf(const TProfileValue* values) {
    return SettingsFromValues(std::span<const TProfileValue, kSettingsKeyCount>(values, kSettingsKeyCount));
}

// ---- Each key --------------------------------------------------------------

TDefaultReason ReasonOfValue(const TProfileValue& value) {
    int32_t parsed = 0;
    switch (ProfileParseInteger(std::u16string_view(value.Text, value.Length), parsed)) {
        case TProfileInteger::Parsed:
            return TDefaultReason::None;
        case TProfileInteger::Empty:
            return TDefaultReason::Empty;
        case TProfileInteger::OutOfRange:
            return TDefaultReason::OutOfRange;
        case TProfileInteger::NotInteger:
        case TProfileInteger::TrailingText:
            break;
    }
    return TDefaultReason::NotInteger;
}

// What a reading gives key k, its value `value` once read by its kind.
TKeyValue KeyValueOf(const TReading& reading, std::size_t k, TProfileFileStatus status, int32_t value) {
    const TProfileValue& read = reading.Values[k];
    TKeyValue v;
    v.Line = read.Line;
    v.LineText = reading.Facts.LineText[k];
    v.Text = Shown(read.Text, read.Length);
    v.Value = value;
    if (status != TProfileFileStatus::Read) {
        v.Reason = status == TProfileFileStatus::NotReadable ? TDefaultReason::NotReadable : TDefaultReason::NoFile;
    } else if (!reading.Result.SectionFound) {
        v.Reason = TDefaultReason::NoSection;
    } else if (read.Line == 0) {
        v.Reason = TDefaultReason::Missing;
    } else {
        v.Reason = ReasonOfValue(read);
    }
    return v;
}

// What the profile API gave a key, when no reading of ours finds its line:
// an empty text is all a missing key gives.
TKeyValue ApiKeyValue(const TProfileValue& api, int32_t value) {
    TKeyValue v;
    v.Text = Shown(api.Text, api.Length);
    v.Value = value;
    v.Reason = api.Length == 0 ? TDefaultReason::Missing : ReasonOfValue(api);
    return v;
}

// The keys: what the module ran on, and what Windows' own rules give where
// that differs. `ran` is the reading the module's values come from, or null
// when they are the API's and no reading of ours gives them.
void ExplainKeys(TExplanation& e, const TReading& windows, const TReading* ran, const TProfileValue* apiValues) {
    const TBoxSettings windowsSettings = SettingsFromValues(windows.Values);
    for (std::size_t k = 0; k < kSettingsKeyCount; ++k) {
        TKeyExplanation& key = e.Keys[k];
        key.Key = static_cast<TSettingKey>(k);
        const int32_t value = SettingValue(e.Settings, key.Key);
        key.Windows = KeyValueOf(windows, k, e.Status, SettingValue(windowsSettings, key.Key));
        if (ran != nullptr) {
            key.Ran = KeyValueOf(*ran, k, e.Status, value);
        } else if (SameText(apiValues[k], windows.Values[k])) {
            key.Ran = key.Windows;
        } else {
            key.Ran = ApiKeyValue(apiValues[k], value);
        }
        key.WindowsDiffers = key.Windows.Value != key.Ran.Value;
    }
}

// ---- Warnings about the whole file and about values ------------------------

// What Windows itself makes of the keys that read otherwise there.
std::string WindowsDifferences(const TExplanation& e) {
    std::string out;
    for (const TKeyExplanation& key : e.Keys) {
        if (!key.WindowsDiffers) continue;
        const TReasonText& reason = ReasonText(key.Windows.Reason);
        out += std::string(out.empty() ? "" : ", ") + KeyName(key.Key) + " would be " +
               std::to_string(key.Windows.Value) +
               (key.Windows.Reason == TDefaultReason::None ? "" : std::string(" (") + reason.Name + ")") +
               " rather than " + std::to_string(key.Ran.Value);
    }
    return out.empty() ? "every value would be the same" : out;
}

// What a mark that Windows does not honour does to a file.
struct TMarkWording {
    TWarningKind Kind;
    const char* What;          // the file as the mark says it is
    const char* ApiReads;      // how an API that honours the mark reads it
    const char* WindowsReads;  // how Windows reads it
    const char* Advice;
};

constexpr TMarkWording kUtf8Mark = {
    TWarningKind::Utf8Mark, "the file starts with a UTF-8 byte-order mark", "as UTF-8",
    "as Windows-1252 text, where the mark is three characters of line 1 and a header there is lost",
    "Save the file without the mark (or as UTF-16LE)"};
constexpr TMarkWording kUtf16BeMark = {
    TWarningKind::Utf16Be, "the file is UTF-16BE", "as such",
    "as Windows-1252 text full of NULs, where every key reads as missing",
    "Save it as UTF-16LE or as plain text"};

void MarkWarnings(TExplanation& e) {
    if (e.LooksUtf16LeNoMark) {
        Warn(e.Warnings, 1, TWarningKind::Utf16LeNoMark,
             "the text looks like UTF-16LE without FF FE, and Windows reads it as Windows-1252, where a NUL follows "
             "every character and no header or key is found. Save it as UTF-16LE with its mark, or as plain text");
        return;
    }
    if (e.Mark != TProfileMark::Utf8 && e.Mark != TProfileMark::Utf16Be) return;
    const TMarkWording& w = e.Mark == TProfileMark::Utf8 ? kUtf8Mark : kUtf16BeMark;
    if (!e.ApiReadsMark) {
        Warn(e.Warnings, 1, w.Kind, std::string(w.What) + ", so it is read " + w.WindowsReads + ". " + w.Advice);
        return;
    }
    Warn(e.Warnings, 1, w.Kind,
         std::string(w.What) + ". The profile API this run used reads it " + w.ApiReads +
             ", and the values above are those the module ran on; Windows itself reads it " + w.WindowsReads +
             ", so there " + WindowsDifferences(e) + ". " + w.Advice);
}

void TrailingTextWarnings(TExplanation& e, const TProfileValue* ranValues) {
    for (const TKeyExplanation& key : e.Keys) {
        const TProfileValue& value = ranValues[SettingIndex(key.Key)];
        int32_t parsed = 0;
        if (key.Ran.Line == 0 ||
            ProfileParseInteger(std::u16string_view(value.Text, value.Length), parsed) != TProfileInteger::TrailingText) {
            continue;
        }
        Warn(e.Warnings, key.Ran.Line, TWarningKind::TrailingText,
             KeyName(key.Key) + "'s value " + Quoted(key.Ran.Text) +
                 " starts as an integer but goes on with other text, so the default is used: a value is nothing "
                 "but the number (there are no comments after a value)");
    }
}

// Columns one face takes at a level: four sections of its span.
int64_t FaceColumns(int32_t level) { return 4 * SpanOf(level); }

TLevelAdvice AdviseLevel(const TBoxSettings& settings, const TSceneLayout& layout);

void LevelWarnings(TExplanation& e) {
    const int32_t level = e.Settings.Level;
    const std::size_t line = e.Keys[SettingIndex(TSettingKey::Level)].Ran.Line;
    if (level < 0) {
        Warn(e.Warnings, line, TWarningKind::NegativeLevel, "Level " + std::to_string(level) + " acts as 0");
    }
    const int32_t columns = e.Layout.ColumnCount;
    if (level <= 0 || FaceColumns(level) <= columns) return;
    int32_t fits = -1;
    while (FaceColumns(fits + 1) <= columns) ++fits;
    if (fits < 0) {
        // No Level helps: the grid is what is too narrow, not the Level.
        Warn(e.Warnings, line, TWarningKind::LevelTooHigh,
             "the grid's " + CountText(columns, "column", "columns") + " hold no face at any Level (one takes " +
                 CountText(FaceColumns(0), "column", "columns") + " at Level 0), so nothing can be placed");
        return;
    }
    // The Level that places every shape, when the advice below names one, is
    // the one worth saying; otherwise the Level at which one face fits.
    const TLevelAdvice advice = AdviseLevel(e.Settings, e.Layout);
    const std::string lower = advice.LevelKeepsShapesOut && advice.LargestFittingLevel >= 0
                                  ? "Level " + std::to_string(advice.LargestFittingLevel) +
                                        " or lower places every shape asked for"
                                  : "Level " + std::to_string(fits) + " or lower fits one face";
    Warn(e.Warnings, line, TWarningKind::LevelTooHigh,
         "Level " + std::to_string(level) +
             (level > kLevelSpanStops ? " (which acts as " + std::to_string(kLevelSpanStops) +
                                            ": the span stops growing there)"
                                      : "") +
             " makes one face " + CountText(FaceColumns(level), "column", "columns") + " wide, more than the grid's " + CountText(columns, "column", "columns") +
             ": not even one face fits, so nothing can be placed (" + lower + ")");
}

void CountWarnings(TExplanation& e) {
    for (const TShapeKind& kind : kShapeKindTable) {
        const int32_t count = SettingValue(e.Settings, kind.CountKey);
        if (count >= 0) continue;
        Warn(e.Warnings, e.Keys[SettingIndex(kind.CountKey)].Ran.Line, TWarningKind::NegativeCount,
             KeyName(kind.CountKey) + " is " + std::to_string(count) + ": no " + kind.Plural + " are made");
    }
}

// Every warning, in line order: the mark's, the lines' that the pass saw,
// and the values'.
void ExplainWarnings(TExplanation& e, const TPassFacts& facts, const TProfileValue* ranValues) {
    MarkWarnings(e);
    // Read a byte at a time, UTF-16 gives lines of NULs and stray bytes: what
    // the pass saw of them says nothing of the file as written.
    if (!e.LooksUtf16LeNoMark) e.Warnings.insert(e.Warnings.end(), facts.Warnings.begin(), facts.Warnings.end());
    TrailingTextWarnings(e, ranValues);
    LevelWarnings(e);
    CountWarnings(e);
    std::stable_sort(e.Warnings.begin(), e.Warnings.end(),
                     [](const TWarning& a, const TWarning& b) { return a.Line < b.Line; });
}

// ---- The layout ------------------------------------------------------------

TLevelAdvice AdviseLevel(const TBoxSettings& settings, const TSceneLayout& layout) {
    TLevelAdvice advice;
    advice.LevelKeepsShapesOut =
        settings.Level > 0 && (layout.End == TLayoutEnd::GridFull || layout.End == TLayoutEnd::LevelTooHigh);
    if (!advice.LevelKeepsShapesOut) return advice;
    for (const TKindLayout& kind : layout.Kinds) {
        advice.ColumnsAtLevel0 += std::max(kind.Asked, 0) * FaceColumns(0) * kind.Faces;
    }
    // A shape takes fewer columns at every lower level, so the first level
    // down that places everything is the largest.
    TBoxSettings lower = settings;
    auto trial = std::make_unique<TSceneLayout>();
    for (int32_t level = std::min(settings.Level - 1, 30); level >= 0; --level) {
        lower.Level = level;
        LayoutScene(lower, layout.RowCount, layout.ColumnCount, trial.get());
        if (trial->End == TLayoutEnd::AllPlaced) {
            advice.LargestFittingLevel = level;
            break;
        }
    }
    return advice;
}

}  // namespace

std::string KeyName(TSettingKey key) { return Narrow(kSettings[SettingIndex(key)].Name); }

std::string SectionShown() { return "[" + Narrow(kSettingsSection) + "]"; }

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

const TReasonText& ReasonText(TDefaultReason reason) { return kReasons[static_cast<std::size_t>(reason)]; }

const char* WarningKindName(TWarningKind kind) { return kWarningKindNames[static_cast<std::size_t>(kind)]; }

const char* EncodingName(const TExplanation& e) {
    if (e.ApiReadsMark) return e.Mark == TProfileMark::Utf8 ? "utf-8" : "utf-16be";
    return e.Encoding == TProfileEncoding::Utf16Le ? "utf-16le" : "windows-1252";
}

const char* KindName(int32_t kind) { return kind >= 0 && kind < kShapeKinds ? kShapeKindTable[kind].Plural : "shapes"; }

const char* ShapeName(int32_t kind) { return kind >= 0 && kind < kShapeKinds ? kShapeKindTable[kind].Name : "shape"; }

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

TExplanation Explain(TByteSource source, TProfileFileStatus status, const std::string& displayPath, int32_t hostRows,
                     int32_t hostCols, const TProfileValue* apiValues) {
    TExplanation e;
    e.Path = displayPath;
    e.Status = status;
    const TReadings readings = ReadBothWays(source, apiValues);
    const TReading& windows = *readings.Windows;
    e.Encoding = windows.Result.Encoding;
    e.Mark = windows.Result.Mark;
    e.ApiReadsMark = readings.Api != nullptr;
    e.LooksUtf16LeNoMark = readings.LooksUtf16LeNoMark;
    // With the API's values and no reading of ours that gives them, what is
    // known of the lines is Windows' reading.
    const TReading& lines = readings.Ran != nullptr ? *readings.Ran : windows;
    const TProfileValue* ranValues = readings.Ran != nullptr ? readings.Ran->Values : apiValues;
    e.SectionFound = lines.Result.SectionFound;
    e.Settings = SettingsOf(ranValues);
    ExplainKeys(e, windows, readings.Ran, apiValues);
    const TGridSize grid = SceneGridSize(e.Settings.Size, hostRows, hostCols);
    LayoutScene(e.Settings, grid.RowCount, grid.ColCount, &e.Layout);
    ExplainWarnings(e, lines.Facts, ranValues);
    e.Level = AdviseLevel(e.Settings, e.Layout);
    return e;
}
