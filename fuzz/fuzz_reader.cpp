// libFuzzer target: the settings reader alone, on hostile bytes.
//
// An input is a settings file. Its settings are looked up in one pass, as a
// run looks them up, three times:
// - from the bytes in memory;
// - from the bytes in memory with an observer, which makes the pass read
//   every line where a run's pass skips to the section's header a block at a
//   time;
// - from a file holding the bytes, read through the file source a buffer at a
//   time as a run reads it, and handed on to the reader in pieces of odd
//   sizes, so that refills fall at every kind of place (inside a UTF-16 unit,
//   between CR and LF, inside a name or a value), with runs of zero bytes
//   shortened to two as the file source shortens a sparse file's holes.
// Every value must be at most 2047 characters, end with a NUL at its length
// and hold none before it; a key not found, or any key of a file without the
// section, must read as the empty text; and every pass must give the same
// answers, value for value and line for line. Any failure traps; for the
// file, after telling which of the three differences (the file, the pieces,
// the shortened zeros) makes the answers differ.
//
// The second pass does the work of three in one: every pass of the reader
// costs about the same, and an execution is mostly the reader's passes.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "chunked_source.h"
#include "fuzz_file.h"
#include "profile_file.h"
#include "profile_reader.h"
#include "settings.h"

namespace {

struct TAnswers {
    TProfileLookupResult Result;
    TProfileValue Values[kSettingsKeyCount];
};

// Kept off the stack: a TProfileValue per key of kSettings, per pass.
TAnswers gFromMemory;
TAnswers gEveryLine;
TAnswers gFromFile;
TAnswers gDiagnosis;

// Bytes handed out per call, in turn. The turn starts at a place that depends
// on the input, so that some inputs open with a read of one byte (the two
// bytes that tell the encoding then come in separate calls) and some with a
// read of a whole buffer, as a run reads a small file.
constexpr std::size_t kPieceBytes[] = {1, 3, 5, 7, 13, 31, 127, 509, 2047, kProfileReadBytes};
constexpr std::size_t kPieceTurn = sizeof kPieceBytes / sizeof kPieceBytes[0];

// One at a time; kept off the stack.
TChunkedSource gPieces;

void StartPieces(TByteSource inner, const uint8_t* data, std::size_t size, bool shortenZeroRuns) {
    StartChunked(gPieces, inner, data, size, kPieceBytes, kPieceTurn, size % kPieceTurn, shortenZeroRuns);
}

void LookUp(TByteSource source, TAnswers& answers, const TProfileObserver* observer = nullptr) {
    answers.Result =
        ProfileLookup(source, kSettingsSection, kSettingsKeys, answers.Values, kSettingsKeyCount, observer);
}

void IgnoreLine(void*, const TProfileLine&, TProfilePlace, int, bool) {}

// Looks up the file's settings, directly or through pieces.
void LookUpFile(TAnswers& answers, const uint8_t* data, std::size_t size, bool inPieces) {
    TProfileFile file;
    const TProfileFileStatus status = ProfileFileOpen(gFuzzFile.Path16.c_str(), file);
    if (status != TProfileFileStatus::Read) {
        std::fprintf(stderr, "boxes_fuzz_reader: %s: %s\n", gFuzzFile.Path.c_str(), ProfileFileStatusText(status));
        __builtin_trap();
    }
    if (inPieces) {
        StartPieces(ProfileFileSource(file), data, size, true);
        LookUp(ChunkedByteSource(gPieces), answers);
    } else {
        LookUp(ProfileFileSource(file), answers);
    }
    ProfileFileClose(file);
}

[[noreturn]] void Fail(const char* what, std::size_t key) {
    std::fprintf(stderr, "boxes_fuzz_reader: %s (key %zu)\n", what, key);
    __builtin_trap();
}

void CheckValues(const TAnswers& answers) {
    for (std::size_t i = 0; i < kSettingsKeyCount; ++i) {
        const TProfileValue& v = answers.Values[i];
        if (v.Length > kProfileBufferChars - 1) Fail("value longer than 2047 characters", i);
        if (v.Text[v.Length] != 0) Fail("value not NUL-terminated at its length", i);
        for (std::size_t c = 0; c < v.Length; ++c) {
            if (v.Text[c] == 0) Fail("NUL inside a value", i);
        }
        if (v.Line == 0 && v.Length != 0) Fail("a key not found has a value", i);
        if (v.Line != 0 && !answers.Result.SectionFound) Fail("a key found without its section", i);
    }
}

// The first key whose answers differ, or kSettingsKeyCount when none does;
// a difference in finding the section counts as the last key's.
std::size_t FirstDifference(const TAnswers& a, const TAnswers& b) {
    for (std::size_t i = 0; i < kSettingsKeyCount; ++i) {
        const TProfileValue& x = a.Values[i];
        const TProfileValue& y = b.Values[i];
        if (x.Length != y.Length || x.Line != y.Line ||
            std::memcmp(x.Text, y.Text, (x.Length + 1) * sizeof(char16_t)) != 0) {
            return i;
        }
    }
    return a.Result.SectionFound != b.Result.SectionFound ? kSettingsKeyCount - 1 : kSettingsKeyCount;
}

// The file read otherwise than memory: each difference on its own, to say
// which one is to blame.
[[noreturn]] void Diagnose(const uint8_t* data, std::size_t size, std::size_t key) {
    std::fprintf(stderr, "boxes_fuzz_reader: the file in pieces read otherwise than memory (key %zu)\n", key);
    LookUpFile(gDiagnosis, data, size, false);
    std::fprintf(stderr, "  the file in one block:            %s\n",
                 FirstDifference(gFromMemory, gDiagnosis) == kSettingsKeyCount ? "same" : "differs");
    for (const bool shorten : {false, true}) {
        TMemorySource memory{data, size};
        StartPieces(MemoryByteSource(memory), data, size, shorten);
        LookUp(ChunkedByteSource(gPieces), gDiagnosis);
        std::fprintf(stderr, "  memory in pieces, zeros %s: %s\n", shorten ? "shortened" : "kept     ",
                     FirstDifference(gFromMemory, gDiagnosis) == kSettingsKeyCount ? "same" : "differs");
    }
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzFileCreate();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    TMemorySource memory{data, size};
    LookUp(MemoryByteSource(memory), gFromMemory);
    CheckValues(gFromMemory);

    TMemorySource again{data, size};
    const TProfileObserver observer{nullptr, IgnoreLine};
    LookUp(MemoryByteSource(again), gEveryLine, &observer);
    const std::size_t differing = FirstDifference(gFromMemory, gEveryLine);
    if (differing != kSettingsKeyCount) Fail("a pass reading every line reads otherwise", differing);

    FuzzFileWrite(data, size);
    LookUpFile(gFromFile, data, size, true);
    const std::size_t key = FirstDifference(gFromMemory, gFromFile);
    if (key != kSettingsKeyCount) Diagnose(data, size, key);
    return 0;
}
