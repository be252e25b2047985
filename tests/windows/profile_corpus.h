// Awkward settings files, each a name and its bytes, for reading one file
// through two readers and comparing what they return: the reader of
// profile_reader.h and, on Windows, GetPrivateProfileStringW. What the Windows
// API gives for every look-up is committed beside them, in
// profile_corpus_baseline.txt, so that every platform checks the whole corpus.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

// Where wine's profile API is known to read a file differently from Windows
// itself. None of wine's answers on such a file is taken for Windows', not
// even where it shows no difference: the file's Expect list states the Windows
// result of every look-up made on it, and the baseline records those.
enum class TWineQuirk {
    None,
    HeaderEndsAtLastBracket,  // wine ends a header's name at the last "]", Windows at the first
    HeaderWithoutBracket,     // wine takes "[name" without "]" as an ordinary line, Windows as a header
    Utf8Mark,                 // wine reads a file with a UTF-8 mark as UTF-8, Windows as ANSI text
    Utf16BeMark,              // wine reads a file with an FE FF mark as UTF-16BE, Windows as ANSI text
    // wine pairs the odd last byte of a UTF-16LE file with whatever byte
    // follows it in its own buffer: mostly a 0, as Windows takes it, but not
    // always, so its answer there can be neither recorded nor compared.
    OddLastByte,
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
    std::vector<TLookup> Extra;  // look-ups beyond the settings table's keys
    TWineQuirk Quirk = TWineQuirk::None;
    // Windows results: on a quirk file one for every look-up, elsewhere where
    // worth stating.
    std::vector<TExpectedValue> Expect;
};

// The keys a run reads, all in section "Setup": the settings table's.
std::vector<TLookup> SettingsLookups();

// Every look-up made on the file: the settings table's keys, then its extra
// ones.
std::vector<TLookup> LookupsOf(const TCorpusFile& file);

// The Windows result the file states for the look-up; null when it states none.
const TExpectedValue* StatedResult(const TCorpusFile& file, const TLookup& lookup);

// The corpus: every rule of the reader, every line break and every encoding.
std::vector<TCorpusFile> ProfileCorpus();

// Failure messages name the file rather than dump its bytes.
void PrintTo(const TCorpusFile& file, std::ostream* out);

// The file's name as the name of a test case: '-' becomes '_'.
std::string CaseName(const TCorpusFile& file);

// Readable text of a value, for failure messages and the baseline: printable
// ASCII but the backslash as it is, everything else as \uXXXX.
std::string Printable(const std::u16string& text);

// The baseline, profile_corpus_baseline.txt: one line per look-up of the
// corpus, its fields separated by tabs: the file's name, the section, the
// key, the length GetPrivateProfileStringW returned, and the value in double
// quotes, so that a space at its end is seen and no editor drops it. Texts are
// written as Printable writes them, so a field holds no tab. Lines starting
// with '#' are comments.

// The fields of a line that name its look-up: the file, the section, the key.
std::string BaselineLookup(const std::string& file, const TLookup& lookup);

// The whole line of a look-up, without its line break.
std::string BaselineLine(const std::string& file, const TLookup& lookup, const std::u16string& value,
                         std::size_t length);

// The lines of the committed baseline, without their line breaks; none when
// the file cannot be read.
std::vector<std::string> CommittedBaseline();
