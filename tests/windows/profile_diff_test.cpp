// Every file of the corpus read twice: by the reader of profile_reader.h over
// its bytes, and by GetPrivateProfileStringW with a buffer of 2048 characters
// over the file on disk. The two must give the same text for every look-up.
//
// Where wine's profile API is known to read a file differently from Windows,
// the reader is held to the Windows results the corpus states instead (checked
// by profile_corpus_test.cpp), and here wine must still show its difference on
// at least one look-up: a file that no longer shows it belongs among the
// ordinary ones.
//
// The committed baseline is recorded here too: the API's answers, with the
// stated Windows results in place of wine's on those files. The baseline test
// holds the committed file to what it would record now; run with
// BOXES_RECORD_CORPUS_BASELINE set (scripts/record-corpus-baseline does), it
// writes the file instead.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "profile_values.h"
#include "profile_corpus.h"
#include "profile_lookup.h"
#include "profile_reader.h"
#include "test_files.h"
#include "safe_write.h"

namespace {

struct TReadResult {
    std::u16string Value;
    std::size_t Length;  // as the function returned it
};

TReadResult ReadWithProfileText(const std::string& bytes, const TLookup& lookup) {
    char16_t out[kProfileBufferChars];
    const std::size_t length = ProfileGetString(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                                lookup.Section, lookup.Key, out);
    return {std::u16string(out), length};
}

TReadResult ReadWithApi(const std::filesystem::path& path, const TLookup& lookup) {
    const std::wstring section(lookup.Section.begin(), lookup.Section.end());
    const std::wstring key(lookup.Key.begin(), lookup.Key.end());
    wchar_t buffer[kProfileBufferChars];
    const DWORD length = GetPrivateProfileStringW(section.c_str(), key.c_str(), L"", buffer,
                                                  static_cast<DWORD>(kProfileBufferChars), path.c_str());
    std::u16string value;
    for (const wchar_t* p = buffer; *p != 0; ++p) value += static_cast<char16_t>(*p);
    return {value, length};
}

std::string Where(const TLookup& lookup) {
    // Appended piece by piece: GCC 12 warns wrongly about operator+ chains.
    std::string where = "[";
    where += Printable(lookup.Section);
    where += "] ";
    where += Printable(lookup.Key);
    return where;
}

class ProfileDiff : public testing::TestWithParam<TCorpusFile> {
protected:
    // One folder for the whole suite, its name outside ASCII, so that every
    // path handed to the API is UTF-16 text that no ANSI code page holds.
    static void SetUpTestSuite() {
        MakeTestFolder(folder_);
        std::filesystem::create_directory(folder_.Path / PathFromUtf8(kFolderName));
    }

    // Each file under a name of its own: the profile API caches the file it
    // read last and may not notice a rewrite within the same instant.
    static std::filesystem::path Write(const TCorpusFile& file) {
        return WriteTestFile(folder_, kFolderName + "/" + file.Name + ".ini", file.Bytes);
    }

    static inline const std::string kFolderName = Utf16ToUtf8(u"Einstellungen \u00E9\u20AC\u4E2D");
    static inline TTempFolder folder_;  // removed as the program ends
};

TEST_P(ProfileDiff, ReaderAgreesWithGetPrivateProfileString) {
    const TCorpusFile& file = GetParam();
    const auto path = Write(file);
    ASSERT_TRUE(std::filesystem::exists(path));

    bool wineDiffers = false;
    for (const TLookup& lookup : LookupsOf(file)) {
        const TReadResult ours = ReadWithProfileText(file.Bytes, lookup);
        const TReadResult api = ReadWithApi(path, lookup);
        const bool same = ours.Value == api.Value && ours.Length == api.Length;
        if (file.Quirk == TWineQuirk::None) {
            EXPECT_TRUE(same) << Where(lookup) << ": reader \"" << Printable(ours.Value) << "\" (" << ours.Length
                              << "), GetPrivateProfileStringW \"" << Printable(api.Value) << "\" (" << api.Length
                              << ")";
        }
        wineDiffers = wineDiffers || !same;
    }
    // A quirk that depends on what wine's buffer holds may not show.
    if (file.Quirk != TWineQuirk::None && file.Quirk != TWineQuirk::OddLastByte) {
        EXPECT_TRUE(wineDiffers) << "wine reads this file as Windows does; it needs no quirk mark";
    }
}

// The module's own reader on Windows: the host's UTF-16 path reaches the API
// as it is, so the values match the API's for any folder name.
TEST_P(ProfileDiff, ProfileValuesReadThroughTheApi) {
    const TCorpusFile& file = GetParam();
    const auto path = Write(file);
    const std::u16string path16 = path.u16string();
    for (const TLookup& lookup : LookupsOf(file)) {
        const std::u16string_view key = lookup.Key;
        TProfileValue value;
        ProfileReadValues(path16.c_str(), lookup.Section, &key, &value, 1);
        const TReadResult api = ReadWithApi(path, lookup);
        EXPECT_EQ(Printable(std::u16string(value.Text, value.Length)), Printable(api.Value)) << Where(lookup);
    }
}

// The head of the baseline file, which says what it is to whoever opens it.
constexpr const char* kBaselineHead[] = {
    "# What the Windows profile API, GetPrivateProfileStringW with a buffer of",
    "# 2048 characters, gives for every look-up of the settings files of",
    "# profile_corpus.cpp. The reader of profile_reader.h is held to it on every",
    "# platform (profile_corpus_test.cpp).",
    "#",
    "# Not edited by hand: scripts/record-corpus-baseline builds the windows preset",
    "# and records it afresh from the API under wine. On the files where wine reads",
    "# differently from Windows (a TWineQuirk), wine's answers are not recorded:",
    "# the corpus states the Windows result of every look-up there, and those go",
    "# in instead.",
    "#",
    "# One line per look-up, its fields separated by tabs: the file, the section,",
    "# the key, the length the function returned, and the value in double quotes.",
    "# Texts show printable ASCII as it is and every other character, the",
    "# backslash among them, as \\uXXXX.",
};

// The baseline as the API gives it now, head and all.
std::vector<std::string> RecordBaseline() {
    TTempFolder folder;
    MakeTestFolder(folder);
    std::vector<std::string> lines(std::begin(kBaselineHead), std::end(kBaselineHead));
    for (const TCorpusFile& file : ProfileCorpus()) {
        const auto path = WriteTestFile(folder, file.Name + ".ini", file.Bytes);
        for (const TLookup& lookup : LookupsOf(file)) {
            const TExpectedValue* stated = StatedResult(file, lookup);
            if (file.Quirk != TWineQuirk::None) {
                if (stated == nullptr) {
                    ADD_FAILURE() << file.Name << " " << Where(lookup) << ": no Windows result stated";
                    continue;
                }
                // The API returns the length of what it copied, and no stated
                // value comes near the buffer's size.
                lines.push_back(BaselineLine(file.Name, lookup, stated->Value, stated->Value.size()));
                continue;
            }
            const TReadResult api = ReadWithApi(path, lookup);
            if (stated != nullptr) {
                EXPECT_EQ(Printable(api.Value), Printable(stated->Value))
                    << file.Name << " " << Where(lookup) << ": the API and the corpus's statement differ";
            }
            lines.push_back(BaselineLine(file.Name, lookup, api.Value, api.Length));
        }
    }
    return lines;
}

TEST(ProfileCorpusBaseline, IsWhatTheApiGivesWithTheStatedWindowsResults) {
    const std::vector<std::string> recorded = RecordBaseline();
    ASSERT_FALSE(HasFailure()) << "the corpus cannot be recorded as it stands";

    const char* record = std::getenv("BOXES_RECORD_CORPUS_BASELINE");
    if (record != nullptr && *record != 0) {
        std::string text;
        for (const std::string& line : recorded) text += line + '\n';
        std::string error;
        ASSERT_TRUE(WriteWholeFile(BOXES_CORPUS_BASELINE, text, error))
            << "cannot write " << BOXES_CORPUS_BASELINE << ": " << error;
        std::printf("recorded %s\n", BOXES_CORPUS_BASELINE);
        return;
    }

    // The first line that differs says enough; git diff after recording
    // afresh shows the rest.
    const std::vector<std::string> committed = CommittedBaseline();
    for (std::size_t i = 0; i < recorded.size() || i < committed.size(); ++i) {
        const std::string committedLine = i < committed.size() ? committed[i] : "(no line)";
        const std::string recordedLine = i < recorded.size() ? recorded[i] : "(no line)";
        ASSERT_EQ(committedLine, recordedLine) << "line " << i + 1 << " of " << BOXES_CORPUS_BASELINE
                                               << "; scripts/record-corpus-baseline records it afresh";
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, ProfileDiff, testing::ValuesIn(ProfileCorpus()),
                         [](const testing::TestParamInfo<TCorpusFile>& param) { return CaseName(param.param); });

}  // namespace
