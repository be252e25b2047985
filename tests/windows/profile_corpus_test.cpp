// The reader of profile_reader.h against what the Windows profile API gives for
// the corpus: the committed baseline, every look-up of every file, and the
// results the corpus states. Run on every platform, so that a build that never
// meets Windows or wine still checks the whole corpus.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "profile_corpus.h"
#include "profile_lookup.h"
#include "profile_reader.h"

namespace {

std::u16string ReadWithProfileText(const std::string& bytes, const std::u16string& section, const std::u16string& key) {
    char16_t out[kProfileBufferChars];
    const std::size_t length = ProfileGetString(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                                section, key, out);
    return std::u16string(out, length);
}

constexpr const char* kRecordAgain = "; scripts/record-corpus-baseline records the baseline afresh";

// The baseline's lines by the look-up each names.
std::map<std::string, std::string> BaselineByLookup() {
    const std::vector<std::string> lines = CommittedBaseline();
    EXPECT_FALSE(lines.empty()) << "cannot read " << BOXES_CORPUS_BASELINE;
    std::map<std::string, std::string> byLookup;
    for (const std::string& line : lines) {
        if (line.empty() || line[0] == '#') continue;
        std::size_t tabs = 0;
        std::size_t lookupEnd = line.size();
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] != '\t') continue;
            if (++tabs == 3) lookupEnd = i;
        }
        const bool quoted = line.size() >= 2 && line.back() == '"' && line[line.rfind('\t') + 1] == '"';
        EXPECT_TRUE(tabs == 4 && quoted) << "not a line of five fields, the last quoted: " << line;
        EXPECT_TRUE(byLookup.emplace(line.substr(0, lookupEnd), line).second)
            << "a look-up the baseline holds twice: " << line;
    }
    return byLookup;
}

// The names are file names and fields of the baseline, and tell the files
// apart.
TEST(ProfileCorpus, NamesAreUnique) {
    std::vector<std::string> names;
    for (const TCorpusFile& file : ProfileCorpus()) {
        for (const std::string& seen : names) EXPECT_NE(seen, file.Name);
        names.push_back(file.Name);
        for (char c : file.Name) {
            EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') << file.Name;
        }
    }
}

// A look-up the corpus gains without a baseline line would go unchecked
// wherever wine is not at hand; a line left from a look-up since dropped
// would claim a check that no longer runs.
TEST(ProfileCorpus, BaselineHoldsEveryLookupAndNoOther) {
    std::map<std::string, std::string> baseline = BaselineByLookup();
    for (const TCorpusFile& file : ProfileCorpus()) {
        for (const TLookup& lookup : LookupsOf(file)) {
            const std::string name = BaselineLookup(file.Name, lookup);
            EXPECT_EQ(baseline.erase(name), 1u) << "the baseline lacks " << name << kRecordAgain;
        }
    }
    for (const auto& [name, line] : baseline) {
        ADD_FAILURE() << "the baseline holds a look-up the corpus does not make: " << line << kRecordAgain;
    }
}

// Each file of the corpus on its own.
class CorpusFile : public testing::TestWithParam<TCorpusFile> {};

TEST_P(CorpusFile, LooksUpEachKeyOnceAndStatesWhatWineCannotShow) {
    const TCorpusFile& file = GetParam();
    const std::vector<TLookup> lookups = LookupsOf(file);
    for (std::size_t i = 0; i < lookups.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            EXPECT_FALSE(lookups[j].Section == lookups[i].Section && lookups[j].Key == lookups[i].Key)
                << "[" << Printable(lookups[i].Section) << "] " << Printable(lookups[i].Key) << " is looked up twice";
        }
        // Wine cannot stand in for Windows on a quirk file, so nothing but
        // the corpus can give the baseline the Windows result.
        if (file.Quirk != TWineQuirk::None) {
            EXPECT_NE(StatedResult(file, lookups[i]), nullptr)
                << "wine reads this file differently, so the Windows result of [" << Printable(lookups[i].Section)
                << "] " << Printable(lookups[i].Key) << " must be stated";
        }
    }
    // A stated result is checked against the API and recorded only as the
    // result of a look-up the file makes, and only one can be true.
    for (std::size_t i = 0; i < file.Expect.size(); ++i) {
        const TExpectedValue& stated = file.Expect[i];
        bool lookedUp = false;
        for (const TLookup& lookup : lookups) {
            lookedUp = lookedUp || (lookup.Section == stated.Section && lookup.Key == stated.Key);
        }
        EXPECT_TRUE(lookedUp) << "a result stated for [" << Printable(stated.Section) << "] "
                              << Printable(stated.Key) << ", which the file does not look up";
        EXPECT_EQ(StatedResult(file, {stated.Section, stated.Key}), &stated)
            << "[" << Printable(stated.Section) << "] " << Printable(stated.Key) << " is stated twice";
    }
}

TEST_P(CorpusFile, ReaderGivesTheStatedWindowsResults) {
    const TCorpusFile& file = GetParam();
    for (const TExpectedValue& expected : file.Expect) {
        EXPECT_EQ(Printable(ReadWithProfileText(file.Bytes, expected.Section, expected.Key)),
                  Printable(expected.Value))
            << "[" << Printable(expected.Section) << "] " << Printable(expected.Key);
    }
}

TEST_P(CorpusFile, ReaderGivesTheBaselineForEveryLookup) {
    const TCorpusFile& file = GetParam();
    static const std::map<std::string, std::string> baseline = BaselineByLookup();
    for (const TLookup& lookup : LookupsOf(file)) {
        const auto recorded = baseline.find(BaselineLookup(file.Name, lookup));
        if (recorded == baseline.end()) continue;  // BaselineHoldsEveryLookupAndNoOther fails
        char16_t out[kProfileBufferChars];
        const std::size_t length = ProfileGetString(reinterpret_cast<const unsigned char*>(file.Bytes.data()),
                                                    file.Bytes.size(), lookup.Section, lookup.Key, out);
        EXPECT_EQ(BaselineLine(file.Name, lookup, std::u16string(out), length), recorded->second);
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusFile, testing::ValuesIn(ProfileCorpus()),
                         [](const testing::TestParamInfo<TCorpusFile>& param) { return CaseName(param.param); });

}  // namespace
