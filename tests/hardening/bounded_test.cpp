// A run's memory does not grow with the settings file. Each case runs the
// built module in a child process whose address space is capped at what it
// already uses plus 64 MB, so a reader that held the file, or a per-line
// index of it, could not finish; the child checks the record it got.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "built_module.h"
#include "guarded_grid.h"
#include "test_files.h"

namespace {

[[maybe_unused]] constexpr uint64_t kHeadroomBytes = 64ull << 20;

[[maybe_unused]] uint64_t AddressSpaceInUse() {
    unsigned long long pages = 0;
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return 0;
    if (std::fscanf(f, "%llu", &pages) != 1) pages = 0;
    std::fclose(f);
    return pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

// The record a run on `path` gives, on a 9-row grid.
[[maybe_unused]] TGuardedGrid RunOn(const std::string& path) {
    TGuardedGrid record = MakeGuardedGrid(9, 3, 7);
    const std::u16string path16(path.begin(), path.end());
    const char16_t* text = path16.c_str();
    BuiltModule().Exec(&text, record.Grid);
    return record;
}

struct TBigFile {
    const char* Name;
    const char* Keys;       // the file's first bytes
    uint64_t SparseBytes;   // then this many zero bytes, as a hole
    uint64_t ShortLines;    // or this many lines "a"
};

const TBigFile kBigFiles[] = {
    {"KeysThen2GiBOfZeros", "[Setup]\nBoxes0Count=1\nLevel=0\nSize=0\n", 2ull << 30, 0},
    {"KeysThen30GiBOfZeros", "[Setup]\nBoxes3Count=3\nCrystallized=1\n", 30ull << 30, 0},
    {"KeysThen50MillionShortLines", "[Setup]\nBoxes1Count=2\nLevel=1\n", 0, 50'000'000},
};

void PrintTo(const TBigFile& c, std::ostream* os) { *os << c.Name; }

class BoundedMemory : public testing::TestWithParam<TBigFile> {};

TEST_P(BoundedMemory, RunsWithin64MBOfItsAddressSpace) {
#if defined(BOXES_HAVE_ASAN)
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space; no cap can show anything";
#else
    const TBigFile& c = GetParam();
    ASSERT_NE(BuiltModule().Exec, nullptr);
    TTempFolder folder;
    MakeTestFolder(folder);
    const std::string reference = WriteTestFile(folder, "reference.ini", c.Keys).string();
    const std::string big = WriteTestFile(folder, "big.ini", c.Keys).string();
    {
        std::FILE* f = std::fopen(big.c_str(), "ab");
        ASSERT_NE(f, nullptr);
        if (c.ShortLines != 0) {
            std::string block;
            for (int i = 0; i < 1'000'000; ++i) block += "a\n";
            for (uint64_t n = 0; n < c.ShortLines; n += 1'000'000) std::fwrite(block.data(), 1, block.size(), f);
        }
        std::fclose(f);
        if (c.SparseBytes != 0) {
            ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(std::strlen(c.Keys) + c.SparseBytes)), 0);
        }
    }
    TGuardedGrid expected = RunOn(reference);
    const uint64_t cap = AddressSpaceInUse() + kHeadroomBytes;

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{cap, cap};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
        TGuardedGrid got = RunOn(big);
        const bool same = SameBytes(got, expected);
        ::_exit(same ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    FreeGuardedGrid(expected);
    ASSERT_TRUE(WIFEXITED(status)) << "the run died, signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a record other than the keys' own; 3: no cap could be set";
#endif
}

INSTANTIATE_TEST_SUITE_P(Table, BoundedMemory, testing::ValuesIn(kBigFiles),
                         [](const testing::TestParamInfo<TBigFile>& p) { return p.param.Name; });

}  // namespace
