// Why each setting has its value, and where each shape went: gridhost's
// --explain. Every fact comes from the module's own code: the settings reader
// the Linux module runs (which reads as the Windows profile API does), the
// integer read, and the scene's layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "profile_file.h"
#include "profile_reader.h"
#include "scene.h"
#include "settings.h"

// One of the seven keys.
struct TKeyExplanation {
    std::string Key;
    std::size_t Line = 0;     // 1-based; 0 when the key was not found
    std::string LineText;     // the line as written, control characters escaped
    bool Found = false;
    std::string Text;         // the value read: trimmed, unquoted, cut to 2047
    int32_t Value = 0;        // the value used (Crystallized: 0 or 1)
    bool Default = false;     // the default applies
    // Why the default applies; empty when the value was read: "no file",
    // "not readable", "no section", "missing", "empty", "not an integer",
    // "out of range".
    std::string Reason;
    // Windows only: the profile API's own text, when it differs from ours.
    bool ApiDiffers = false;
    std::string ApiText;
};

struct TWarning {
    std::size_t Line;      // 1-based
    std::string Kind;      // "utf8-mark", "trailing-text", ...
    std::string Message;
};

struct TExplanation {
    std::string Path;
    TProfileFileStatus Status = TProfileFileStatus::NotFound;
    TProfileEncoding Encoding = TProfileEncoding::Windows1252;
    bool SectionFound = false;
    TKeyExplanation Keys[kSettingsKeyCount];
    TBoxSettings Settings;
    std::vector<TWarning> Warnings;  // in line order
    TSceneLayout Layout;
};

// Explains a run on the settings file at `path` (UTF-8 for display, `path16`
// as the module gets it) for a host grid of hostRows x hostCols. May throw
// std::bad_alloc.
TExplanation Explain(const std::string& path, const std::u16string& path16, int32_t hostRows, int32_t hostCols);

// The text gridhost prints after its summary.
std::string ExplanationText(const TExplanation& e);

// Names shown for the encodings, the shape kinds and the layout's end.
const char* EncodingName(TProfileEncoding encoding);
const char* KindName(int32_t kind);     // "closed boxes", "open boxes", "sleeves", "tiles"
const char* ShapeName(int32_t kind);    // "closed box", ...
// null for a layout that placed every shape asked for
const char* LayoutEndName(TLayoutEnd end);
