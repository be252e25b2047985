// Awkward settings files, each a name and its bytes, for reading one file
// through two readers and comparing what they return: the reader of
// profile_text.h and, on Windows, GetPrivateProfileStringW.
#pragma once

#include <string>
#include <vector>

// Where wine's profile API is known to read a file differently from Windows
// itself. On such a file the reader of profile_text.h is held to the Windows
// result, written out in the file's Expect list, instead of to wine's.
enum class TWineQuirk {
    None,
    HeaderEndsAtLastBracket,  // wine ends a header's name at the last "]", Windows at the first
    HeaderWithoutBracket,     // wine takes "[name" without "]" as an ordinary line, Windows as a header
    Utf8Mark,                 // wine reads a file with a UTF-8 mark as UTF-8, Windows as ANSI text
    Utf16BeMark,              // wine reads a file with an FE FF mark as UTF-16BE, Windows as ANSI text
};

struct TLookup {
    std::u16string Section;
    std::u16string Key;
};

// A value the Windows profile API gives for a look-up.
struct TExpectedValue {
    std::u16string Section;
    std::u16string Key;
    std::u16string Value;
};

struct TCorpusFile {
    std::string Name;    // a short title, also usable as a file name
    std::string Bytes;   // the file's contents, byte for byte
    std::vector<TLookup> Extra;  // look-ups beyond the seven keys of "Setup"
    TWineQuirk Quirk = TWineQuirk::None;
    std::vector<TExpectedValue> Expect;  // Windows results, where worth stating
};

// The seven keys a run reads, all in section "Setup".
std::vector<TLookup> SettingsLookups();

// Every look-up made on the file: the seven keys, then its extra ones.
std::vector<TLookup> LookupsOf(const TCorpusFile& file);

// The corpus: every rule of the reader, every line break and every encoding.
std::vector<TCorpusFile> ProfileCorpus();

// Readable text of a value for failure messages: printable ASCII as it is,
// everything else as \uXXXX.
std::string Printable(const std::u16string& text);
