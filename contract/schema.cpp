// The contract's document, built from the tables each fact lives in.
#include "schema.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "exit_status.h"
#include "host_grid.h"
#include "options.h"
#include "output_table.h"
#include "profile_reader.h"
#include "records.h"
#include "scene.h"
#include "settings.h"
#include "utf.h"

namespace {

using TJson = nlohmann::ordered_json;

// What a run makes of a key's value beyond the int32 the read gives: the
// values that change what is made, and what happens outside them. A switch
// with no default, so that a new key does not build without its row here.
TJson SettingClamps(TSettingKey key) {
    // Each case gives the bounds a run acts on plus the words that explain them.
    switch (key) {
        case TSettingKey::Boxes0Count:
        case TSettingKey::Boxes1Count:
        case TSettingKey::Boxes2Count:
        case TSettingKey::Boxes3Count:
            // Counts are clamped to 0 .. kMaxPlacements: -3 makes none, and anything above the cap
            // places no more than the cap.
            return {{"min", 0}, {"max", kMaxPlacements},
                    {"words", "a count below 0 asks for none; no grid holds more than " +
                                  std::to_string(kMaxPlacements) + " shapes"}};
        // Level acts as 0 at or below 0 and as 31 at or above 31, so 40 behaves like 31.
        case TSettingKey::Level:
            return {{"min", 0}, {"max", 31},
                    {"words", "a level of 0 or below spans 1 column; 31 and above span 2^31, wider than any grid"}};
        case TSettingKey::Crystallized:
            return {{"min", 0}, {"max", 1}, {"words", "0 is false, any other value true"}};
        // Size has no bounds, only the two fixed grids. Both are asked for with a host of 0 x 0,
        // because any other Size gives the host's grid.
        case TSettingKey::Size: {
            const TGridSize small = SceneGridSize(0, 0, 0);
            const TGridSize standard = SceneGridSize(1, 0, 0);
            return {{"min", nullptr}, {"max", nullptr},
                    {"words", "0 makes a " + std::to_string(small.RowCount) + " x " + std::to_string(small.ColCount) +
                                  " grid, 1 a " + std::to_string(standard.RowCount) + " x " +
                                  std::to_string(standard.ColCount) + " grid, any other value the host's"}};
        }
    }
    // Reached only for a value outside the enumerators, which becomes JSON null.
    return nullptr;
}

TJson Settings() {
    TJson settings = TJson::array();
    // The index is cast back to TSettingKey, so kSettings must be laid out in the key enum's
    // order, the same order SettingIndex assumes.
    for (std::size_t i = 0; i < kSettingsKeyCount; ++i) {
        const TSetting& s = kSettings[i];
        // Every key's range is the full int32 range the read accepts; "clamps" then narrows that
        // to what changes the result.
        settings.push_back({{"name", Utf16ToUtf8(s.Name)},
                            {"kind", s.Kind == TSettingKind::Boolean ? "boolean" : "integer"},
                            {"default", s.Default},
                            {"range", {{"min", std::numeric_limits<int32_t>::min()},
                                       {"max", std::numeric_limits<int32_t>::max()}}},
                            {"clamps", SettingClamps(static_cast<TSettingKey>(i))}});
    }
    return settings;
}

TJson Kinds() {
    TJson kinds = TJson::array();
    // Each kind names its count key by its text in kSettings, found through SettingIndex.
    for (const TShapeKind& k : kShapeKindTable) {
        kinds.push_back({{"name", k.Name},
                         {"plural", k.Plural},
                         {"count_key", Utf16ToUtf8(kSettings[SettingIndex(k.CountKey)].Name)},
                         {"colour", k.Colour},
                         {"patches", k.Faces},
                         // A patch is 4 sections of 2^Level columns each.
                         {"columns_per_shape_at_level_0", 4 * SpanOf(0) * k.Faces}});
    }
    return kinds;
}

// A bound as JSON: a whole number as an integer, as the tables mean it.
TJson Number(double value) {
    // A whole number with a magnitude below 1e15 becomes an int64, so 4096.0 prints as 4096 while
    // 0.5 stays a double. Infinity fails the bound and NaN fails the comparison, so both stay
    // doubles and the cast never overflows.
    if (std::nearbyint(value) == value && std::fabs(value) < 1e15) return static_cast<int64_t>(value);
    return value;
}

// An empty list gives [].
TJson Lines(std::initializer_list<const char*> lines) {
    TJson out = TJson::array();
    for (const char* line : lines) out.push_back(line);
    return out;
}

TJson Outputs() {
    TJson outputs = TJson::array();
    for (const TOutputRow& row : OutputTable()) {
        outputs.push_back({{"option", row.Option},
                           {"name", row.Name},
                           {"standard_output", row.StandardOutput},
                           {"document", row.Document},
                           {"help", Lines(row.Help)}});
    }
    return outputs;
}

TJson Options() {
    TJson options = TJson::array();
    for (const TOptionRow& row : OptionTable()) {
        TJson range = nullptr;
        // A flag has a null Kind and gets a null range.
        if (row.Range.Kind != nullptr) {
            range = {{"kind", row.Range.Kind}};
            // Bounds are written only when Min and Max differ, so a row whose Min and Max are both
            // 0 shows only its kind and choices.
            if (row.Range.Min != row.Range.Max) {
                range["min"] = Number(row.Range.Min);
                range["max"] = Number(row.Range.Max);
                range["min_excluded"] = row.Range.MinExcluded;
            }
            if (row.Range.Choices.size() != 0) range["choices"] = Lines(row.Range.Choices);
        }
        TJson help = TJson::array();
        // The help lines go through HelpLine, so their placeholders are filled just as in --help.
        for (const char* line : row.Help) help.push_back(HelpLine(row, line));
        options.push_back({{"name", row.Name},
                           {"alias", row.Alias != nullptr ? TJson(row.Alias) : TJson(nullptr)},
                           {"value", row.Value != nullptr ? TJson(row.Value) : TJson(nullptr)},
                           {"range", range},
                           {"default", row.Default != nullptr ? TJson(row.Default(THostOptions{})) : TJson(nullptr)},
                           {"needs", row.Needs != nullptr ? TJson(row.Needs) : TJson(nullptr)},
                           {"conflicts", Lines(row.Conflicts)},
                           {"help", help}});
    }
    return options;
}

TJson ExitStatuses() {
    TJson statuses = TJson::array();
    for (const TExitRow& row : ExitTable()) {
        std::string cause;
        // A cause's lines are joined with single spaces into one string.
        for (const char* line : row.Cause) {
            if (!cause.empty()) cause += ' ';
            cause += line;
        }
        statuses.push_back({{"status", static_cast<int>(row.Status)}, {"name", row.Name}, {"cause", cause}});
    }
    return statuses;
}

// Unicode of the bytes 0x80 .. 0xFF of a Windows-1252 file, as the reader
// decodes them: one line of those bytes, told back through its raw text.
TJson Windows1252High() {
    // One line of the 128 bytes 0x80 .. 0xFF with no line break. The static_assert guarantees the
    // raw text keeps them all, so units[i] is the decoding of byte 0x80 + i.
    unsigned char bytes[128];
    for (unsigned i = 0; i < 128; ++i) bytes[i] = static_cast<unsigned char>(0x80 + i);
    static_assert(sizeof bytes <= kProfileRawChars, "the line's raw text keeps every byte");
    TMemorySource memory{bytes, sizeof bytes};
    TJson units = TJson::array();
    const TProfileObserver observer{&units, [](void* context, const TProfileLine& line, TProfilePlace, int, bool) {
        auto& out = *static_cast<TJson*>(context);
        if (line.Number != 1) return;
        for (std::size_t i = 0; i < line.Raw.Kept; ++i) out.push_back(static_cast<int>(line.Raw.Units[i]));
    }};
    TProfileValue values[kSettingsKeyCount];
    // The lookup runs only for its observer: the result and values are thrown away, since the
    // bytes hold no section.
    ProfileLookup(MemoryByteSource(memory), kSettingsSection, kSettingsKeys, values, kSettingsKeyCount, &observer);
    return units;
}

}  // namespace

// ordered_json keeps the members in the order written here.
TJson ContractSchema() {
    return {{"section", Utf16ToUtf8(kSettingsSection)},
            {"settings", Settings()},
            {"kinds", Kinds()},
            {"filler_colour", kFillerColour},
            {"outputs", Outputs()},
            {"options", Options()},
            {"exit_statuses", ExitStatuses()},
            {"limits",
             {{"max_host_rows", kMaxHostRows},
              {"row_slots", kGridRowSlots},
              {"max_shapes", kMaxPlacements},
              {"standard_grid_rows", AllocatedRows(0)}}},
            {"default_grid", {{"rows", kDefaultHostRows}, {"cols", kDefaultHostCols}}},
            {"windows_1252_high", Windows1252High()}};
}

std::string ContractSchemaText() {
    // The text is compact, with no indentation. Non-ASCII is kept as raw UTF-8, not escaped, and
    // invalid UTF-8 in a string is replaced with U+FFFD rather than throwing.
    return ContractSchema().dump(-1, ' ', false, TJson::error_handler_t::replace);
}
