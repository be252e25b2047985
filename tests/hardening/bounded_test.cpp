// A run's memory does not grow with the settings file. Each case runs the
// built module in a child process whose address space is capped at what it
// already uses plus 64 MB, so a reader that held the file, or a per-line
// index of it, could not finish; the child checks the record it got.
//
// A run's stack stays within 20 KB, its 16 KB read buffer included: each case
// of a second table runs the module on a stack of its own, first a large one
// painted with a pattern, to measure how deep the run reaches (printed), then,
// in a child process, one of exactly 20 KB above an inaccessible page, where
// a deeper run would die.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <ucontext.h>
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

// The stack a run may take, and the byte its unused part is painted with.
[[maybe_unused]] constexpr std::size_t kStackLimitBytes = 20 * 1024;
[[maybe_unused]] constexpr unsigned char kPaint = 0xA5;

// A stack of `bytes` usable bytes (a whole number of pages) above a page that
// may not be touched: a run that goes deeper faults instead of writing past.
struct TStack {
    unsigned char* Mapping;
    std::size_t MappedBytes;
    unsigned char* Low;  // the lowest usable byte
    std::size_t Bytes;
};

[[maybe_unused]] TStack MapStack(std::size_t bytes) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t usable = (bytes + page - 1) / page * page;
    void* mapping = ::mmap(nullptr, usable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return {nullptr, 0, nullptr, 0};
    auto* base = static_cast<unsigned char*>(mapping);
    if (::mprotect(base, page, PROT_NONE) != 0) return {nullptr, 0, nullptr, 0};
    return {base, usable + page, base + page, usable};
}

struct TStackRun {
    const char16_t* Path;
    TGuardedGrid* Record;
    ucontext_t Caller;
};
TStackRun* gStackRun = nullptr;

[[maybe_unused]] void RunOnTheStack() {
    const char16_t* text = gStackRun->Path;
    BuiltModule().Exec(&text, gStackRun->Record->Grid);
}

// Runs the module on `path` into *record on the stack's top `bytes` bytes.
[[maybe_unused]] bool RunOnStack(const TStack& stack, std::size_t bytes, const char16_t* path, TGuardedGrid* record) {
    TStackRun run{path, record, {}};
    gStackRun = &run;
    ucontext_t callee;
    if (::getcontext(&callee) != 0) return false;
    callee.uc_stack.ss_sp = stack.Low + stack.Bytes - bytes;
    callee.uc_stack.ss_size = bytes;
    callee.uc_link = &run.Caller;
    ::makecontext(&callee, RunOnTheStack, 0);
    return ::swapcontext(&run.Caller, &callee) == 0;
}

struct TStackCase {
    const char* Name;
    std::string Text;
};

std::string Utf16LeOf(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (const char c : ascii) out += {c, '\0'};
    return out;
}

const std::string kEveryKey =
    "[Setup]\r\nBoxes0Count=1\r\nBoxes1Count=1\r\nBoxes2Count=1\r\nBoxes3Count=3\r\nLevel=0\r\n"
    "Crystallized=1\r\nSize=0\r\n";

// The deepest ways through a run: every key and shape, values as long as a
// value may be and longer, a line longer than the read buffer, the keys after
// sections the reader passes over, and UTF-16.
const TStackCase kStackCases[] = {
    {"EveryKey", kEveryKey},
    {"LongValues", "[Setup]\nLevel=" + std::string(3000, '0') + "1\nSize=\"" + std::string(2046, ' ') + "0\"\n" +
                       "Boxes0Count=" + std::string(40000, '7') + "\nBoxes3Count=2\n"},
    {"KeysAfterOtherSections", std::string(200, '\n') + "[Other]\nName=x\n[Setupx]\nLevel=9\n" + kEveryKey},
    {"Utf16", Utf16LeOf(kEveryKey)},
};

void PrintTo(const TStackCase& c, std::ostream* os) { *os << c.Name; }

class BoundedStack : public testing::TestWithParam<TStackCase> {};

TEST_P(BoundedStack, RunsWithin20KB) {
#if defined(BOXES_HAVE_ASAN)
    GTEST_SKIP() << "AddressSanitizer keeps a run's locals on a stack of its own";
#else
    ASSERT_NE(BuiltModule().Exec, nullptr);
    TTempFolder folder;
    MakeTestFolder(folder);
    const std::string path = WriteTestFile(folder, "stack.ini", GetParam().Text).string();
    const std::u16string path16(path.begin(), path.end());
    // On this thread's own stack first: what the record must be, and every
    // symbol the run calls bound before a run on a measured stack.
    TGuardedGrid expected = RunOn(path);

    // Measured: the lowest byte of a painted 256 KB stack that the run wrote.
    TStack big = MapStack(256 * 1024);
    ASSERT_NE(big.Mapping, nullptr);
    std::memset(big.Low, kPaint, big.Bytes);
    TGuardedGrid measured = MakeGuardedGrid(9, 3, 7);
    ASSERT_TRUE(RunOnStack(big, big.Bytes, path16.c_str(), &measured));
    std::size_t untouched = 0;
    while (untouched < big.Bytes && big.Low[untouched] == kPaint) ++untouched;
    const std::size_t used = big.Bytes - untouched;
    EXPECT_TRUE(SameBytes(measured, expected));
    FreeGuardedGrid(measured);
    ::munmap(big.Mapping, big.MappedBytes);
    std::printf("a run on %s reached %zu bytes deep into its stack\n", GetParam().Name, used);
    RecordProperty("stack_bytes", static_cast<int>(used));
    EXPECT_LE(used, kStackLimitBytes);

    // Shown: in a child, the run on a stack of exactly kStackLimitBytes
    // finishes with the same record.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const TStack small = MapStack(kStackLimitBytes);
        if (small.Mapping == nullptr || small.Bytes != kStackLimitBytes) ::_exit(3);
        TGuardedGrid got = MakeGuardedGrid(9, 3, 7);
        if (!RunOnStack(small, kStackLimitBytes, path16.c_str(), &got)) ::_exit(3);
        ::_exit(SameBytes(got, expected) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    FreeGuardedGrid(expected);
    ASSERT_TRUE(WIFEXITED(status)) << "the run died on a stack of " << kStackLimitBytes << " bytes, signal "
                                   << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a record other than on the thread's own stack; 3: no stack could be made";
#endif
}

INSTANTIATE_TEST_SUITE_P(Table, BoundedStack, testing::ValuesIn(kStackCases),
                         [](const testing::TestParamInfo<TStackCase>& p) { return p.param.Name; });

}  // namespace
