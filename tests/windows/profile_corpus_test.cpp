// The reader of profile_text.h against the results the corpus states for the
// Windows profile API. Run on every platform: these are the files where wine
// cannot stand in for Windows, and a few anchors besides.
#include <gtest/gtest.h>

#include "profile_corpus.h"
#include "profile_lookup.h"
#include "profile_text.h"

namespace {

std::u16string ReadWithProfileText(const std::string& bytes, const std::u16string& section, const std::u16string& key) {
    char16_t out[kProfileBufferChars];
    const std::size_t length = ProfileGetString(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                                section, key, out);
    return std::u16string(out, length);
}

TEST(ProfileCorpus, NamesAreUniqueAndQuirkFilesStateTheWindowsResult) {
    std::vector<std::string> names;
    for (const TCorpusFile& file : ProfileCorpus()) {
        for (const std::string& seen : names) EXPECT_NE(seen, file.Name);
        names.push_back(file.Name);
        if (file.Quirk != TWineQuirk::None) {
            EXPECT_FALSE(file.Expect.empty()) << file.Name << ": wine differs here, so the Windows result is needed";
        }
    }
}

TEST(ProfileCorpus, ReaderGivesTheStatedWindowsResults) {
    for (const TCorpusFile& file : ProfileCorpus()) {
        for (const TExpectedValue& expected : file.Expect) {
            EXPECT_EQ(Printable(ReadWithProfileText(file.Bytes, expected.Section, expected.Key)),
                      Printable(expected.Value))
                << file.Name << ": [" << Printable(expected.Section) << "] " << Printable(expected.Key);
        }
    }
}

}  // namespace
