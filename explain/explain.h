// Why each setting has its value, and where each shape went: the facts of
// gridhost's --explain and --json. Two writers stand over them side by side:
// the text (explain_text.h) and the JSON (explain_json.h).
//
// The facts come from the module's own code. One pass of the settings reader
// over the file's bytes (profile_reader.h), watched line by line through its
// observer, gives the encoding, the byte-order mark, the sections, and which
// lines give a key, repeat one or stand outside the section: the explanation
// applies none of the file's rules itself. The values go through the settings
// table and the integer read (settings.h, profile_values.h), and the shapes
// through the scene's own layout (scene.h).
//
// Where the module ran on values of the Windows profile API that differ from
// those rules (wine reads a file with a UTF-8 or UTF-16BE mark as the mark
// says), the same reader reads the file again as the mark says, and the
// explanation is of that reading, with what Windows' rules give beside it.
//
// Explain over bytes needs nothing but the standard library, the reader, and
// the module's settings and layout, so that a WebAssembly build can compile
// it; the Explain that takes a path (explain_file.cpp) opens the file, and on
// Windows asks the profile API too. Every function here may throw
// std::bad_alloc and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "profile_file.h"
#include "profile_reader.h"
#include "scene.h"
#include "settings.h"

// Why a key takes its default.
enum class TDefaultReason : uint8_t {
    None,         // the value was read: no default
    NoFile,       // the file is not found, not a regular file, or its path is too long
    NotReadable,  // the file exists but cannot be read
    NoSection,    // the file has no [Setup] section
    Missing,      // the key is not set in the section
    Empty,        // the value is the empty text
    NotInteger,   // the value is not an integer, or goes on after its digits
    OutOfRange,   // the value's digits go beyond 32 bits
};

// How a reason is shown: Name in the text's "default (...)" and as the JSON's
// "reason"; Sentence says it to a person (for a reason about the value, what
// the value is).
struct TReasonText {
    const char* Name;
    const char* Sentence;
    bool AboutValue;  // the sentence says what the value on its line is
};
const TReasonText& ReasonText(TDefaultReason reason);

// What a warning is about.
enum class TWarningKind : uint8_t {
    Utf8Mark,           // a UTF-8 byte-order mark
    Utf16Be,            // a UTF-16BE file
    Utf16LeNoMark,      // text that looks like UTF-16LE but lacks its mark FF FE
    HeaderText,         // a header without ']', or with text after it
    RepeatedSection,    // a later [Setup] section, never read
    RepeatedKey,        // a later line of a key, never read
    KeyOutsideSection,  // a key outside the first [Setup] section
    MisspeltKey,        // a name close to a key's
    TrailingText,       // digits, then other text
    NegativeLevel,      // a Level below 0, which acts as 0
    LevelTooHigh,       // not even one face fits the grid at this Level
    NegativeCount,      // a count below 0, which makes no shape
};

// The kind's name, as the text and the JSON show it: "utf8-mark", ...
const char* WarningKindName(TWarningKind kind);

// What one reading of the file gives a key.
struct TKeyValue {
    std::size_t Line = 0;  // 1-based; 0 when no line of the file is known to give it
    std::string LineText;  // that line as written, control characters escaped
    std::string Text;      // the value read: trimmed, unquoted, cut to 2047
    int32_t Value = 0;     // the value used (a Boolean key's: 0 or 1)
    TDefaultReason Reason = TDefaultReason::None;
};

// One of the keys of kSettings.
struct TKeyExplanation {
    TSettingKey Key = TSettingKey::Boxes0Count;
    TKeyValue Ran;  // what the module ran on
    // Set when Windows' own rules give the key another value than the module
    // ran on, which only a profile API that reads the file otherwise can do
    // (wine's, for a file with a UTF-8 mark or in UTF-16BE); Windows is then
    // what those rules give.
    bool WindowsDiffers = false;
    TKeyValue Windows;
};

struct TWarning {
    std::size_t Line;  // 1-based; 0 for a warning that no line of the file gives
    TWarningKind Kind;
    std::string Message;
};

// What a lower Level would do, when the Level keeps a shape out.
struct TLevelAdvice {
    bool LevelKeepsShapesOut = false;  // Level > 0, and a shape was left out for want of columns
    int32_t LargestFittingLevel = -1;  // the largest Level that places every shape asked for; -1: none does
    int64_t ColumnsAtLevel0 = 0;       // the columns every shape asked for takes at Level 0
};

struct TExplanation {
    std::string Path;
    TProfileFileStatus Status = TProfileFileStatus::NotFound;
    TProfileEncoding Encoding = TProfileEncoding::Windows1252;  // by Windows' rules
    TProfileMark Mark = TProfileMark::None;
    // The module ran on the profile API's values, and they come from reading
    // the file as its mark says (UTF-8 or UTF-16BE) rather than as Windows does.
    bool ApiReadsMark = false;
    bool SectionFound = false;  // in the reading the module ran on
    // The bytes look like UTF-16LE text without the mark FF FE, which
    // Windows' rules read as Windows-1252.
    bool LooksUtf16LeNoMark = false;
    TKeyExplanation Keys[kSettingsKeyCount];  // in kSettings' order
    TBoxSettings Settings;                    // what the module ran on
    std::vector<TWarning> Warnings;           // in line order
    TSceneLayout Layout;
    TLevelAdvice Level;
};

// Explains a run on the settings file whose bytes `source` gives (an empty
// source unless `status` is Read), shown as `displayPath`, for a host grid of
// hostRows x hostCols. `apiValues`, when not null, are the values of
// kSettingsKeys the module's platform look-ups gave (the Windows profile
// API); the module ran on those. With them the bytes are kept in memory, to
// be read a second time as that API read them when it differs from Windows'
// rules. The source is read once, to its end.
TExplanation Explain(TByteSource source, TProfileFileStatus status, const std::string& displayPath, int32_t hostRows,
                     int32_t hostCols, const TProfileValue* apiValues = nullptr);

// Explains a run on the file at `path16` (NUL-terminated UTF-16, as the
// module gets it; `path` is shown): opens the file once for Explain, and on
// Windows reads the values through the profile API as the DLL does.
TExplanation Explain(const std::string& path, const std::u16string& path16, int32_t hostRows, int32_t hostCols);

// A key's name as the text and the JSON show it: "Boxes0Count", ...
std::string KeyName(TSettingKey key);

// The section's header as the words show it: "[Setup]".
std::string SectionShown();

// A text of the file in double quotes, as the words show one.
std::string Quoted(const std::string& text);

// The encoding the module's reading took: "windows-1252" or "utf-16le" by
// Windows' rules, "utf-8" or "utf-16be" when the profile API read the mark.
const char* EncodingName(const TExplanation& e);
// A kind's name from kShapeKindTable: plural ("closed boxes") or one shape
// ("closed box"); "shapes" and "shape" for an index outside it.
const char* KindName(int32_t kind);
const char* ShapeName(int32_t kind);
// null for a layout that placed every shape asked for
const char* LayoutEndName(TLayoutEnd end);
