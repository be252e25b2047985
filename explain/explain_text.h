// The explanation in words for a person: every sentence of gridhost's
// --explain, written here and nowhere else. ExplanationWords gives them as
// plain records, one per part; ExplanationText lays them out for a terminal,
// and the playground lays out the same records in its page (exported from its
// WebAssembly as JSON), so that the two never word a fact differently. Every
// function here may throw std::bad_alloc.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "explain.h"

// A sentence that may name a line of the file: Before + At + After, where At
// ("line 4") names line Line; At is empty and Line 0 when it names none. The
// page links At to the line; the text runs the three together.
struct TLineSentence {
    std::string Before;
    std::string At;
    std::string After;
    std::size_t Line = 0;
};

// One key of kSettings: its name, the value the module ran on ("1", "on
// (1)"), where that value came from or why the default applies, and, when
// Windows' own rules give another value, what they give and why.
struct TKeyWords {
    std::string Key;
    std::string Value;
    TLineSentence Source;
    bool WindowsDiffers = false;
    TLineSentence Windows;  // "Windows itself reads ...", when WindowsDiffers
};

// One kind of kShapeKindTable: its name ("closed boxes") and its counts
// ("asked 1, placed 1, 48 columns each").
struct TKindWords {
    std::string Kind;
    std::string Counts;
};

struct TExplanationWords {
    // The summary's account of the settings file, after its label
    // "settings": "examples/a.ini (read)", or what the module runs on instead.
    std::string Settings;
    // The file's status, encoding and section: "examples/a.ini: read,
    // windows-1252, section [Setup] found".
    std::string File;
    std::vector<TKeyWords> Keys;          // in kSettings' order
    std::vector<TLineSentence> Warnings;  // "line 3: repeated-key: ...", in line order
    // "span 2 columns per face section (Level 1); 257 columns, 5 rows"
    std::string Span;
    std::vector<TKindWords> Kinds;  // in kShapeKindTable's order
    std::string Stopped;            // where the layout stopped and why; empty when every shape is placed
    std::string LevelAdvice;        // which Level would place every shape; empty unless the Level keeps one out
    std::vector<std::string> Rows;  // "row 1 at z -0.9375: closed box 1, open box 1"
    std::string Origin;             // "origin: columns 112 .. 0 (113)"
};

// The summary's settings line after its label, for the file shown as
// `shownPath` (escaped already) that opened with `status`.
std::string SettingsWords(const std::string& shownPath, TProfileFileStatus status);

TExplanationWords ExplanationWords(const TExplanation& e);

// Before + At + After.
std::string SentenceText(const TLineSentence& s);

// The text gridhost prints after its summary, under the heading
// "explanation", followed on the same line by `whose` when it is not empty:
// the caller's own words for whose copy of the module's rules the
// explanation follows.
std::string ExplanationText(const TExplanation& e, const std::string& whose = "");
