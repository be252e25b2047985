// The records a built module writes for a list of cases, as record.mjs
// writes the playground's: the reference the playground's records must equal
// byte for byte.
//
//   playground_native_records MODULE --cases FILE
//
// Each line of FILE is "SETTINGS HOST_ROWS HOST_COLS ALLOC_ROWS OUT", its
// fields separated by tabs, or by spaces when it holds no tab (record.mjs's
// rule): a record of 432 + ALLOC_ROWS x 6168 bytes, every byte 0xCD but for Kind
// (0x77) and the host's RowCount and ColCount, is handed to the module's
// PluginExecQX7 with the SETTINGS path, and then written whole to OUT.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "module.h"
#include "records.h"
#include "utf.h"

namespace {

constexpr unsigned char kFill = 0xCD;
constexpr uint8_t kHostKind = 0x77;
// The most rows a record of the list may have: the playground's allocation.
constexpr int32_t kMaxRecordRows = 4096;

int Fail(const std::string& message) {
    std::fprintf(stderr, "playground_native_records: %s\n", message.c_str());
    return 1;
}

// The fields of a line: split at its tabs when it has any, else at spaces.
std::vector<std::string> FieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    if (line.find('\t') != std::string::npos) {
        std::size_t from = 0;
        for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1) {
            fields.push_back(line.substr(from, tab - from));
        }
        fields.push_back(line.substr(from));
    } else {
        std::istringstream words(line);
        for (std::string word; words >> word;) fields.push_back(word);
    }
    return fields;
}

// A whole decimal integer of the field, within [low, high].
template <typename T>
bool Integer(const std::string& field, T low, T high, T& value) {
    std::istringstream in(field);
    long long n = 0;
    if (!(in >> n) || !(in >> std::ws).eof() || n < static_cast<long long>(low) || n > static_cast<long long>(high)) {
        return false;
    }
    value = static_cast<T>(n);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || std::strcmp(argv[2], "--cases") != 0) return Fail("usage: MODULE --cases FILE");
    TLoadedModule module;
    std::string error;
    if (!OpenModule(argv[1], module, error)) return Fail(error);
    std::ifstream cases(argv[3]);
    if (!cases) return Fail(std::string("cannot read ") + argv[3]);
    std::string line;
    std::size_t count = 0;
    while (std::getline(cases, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        const std::vector<std::string> fields = FieldsOf(line);
        int32_t hostRows = 0, hostCols = 0;
        std::size_t allocRows = 0;
        if (fields.size() != 5 || !Integer(fields[1], INT32_MIN, INT32_MAX, hostRows) ||
            !Integer(fields[2], INT32_MIN, INT32_MAX, hostCols) ||
            !Integer<std::size_t>(fields[3], 0, static_cast<std::size_t>(kMaxRecordRows), allocRows)) {
            return Fail("bad line: " + line);
        }
        const std::string& settings = fields[0];
        const std::string& out = fields[4];
        const std::size_t bytes = GridRecordBytes(allocRows);
        std::vector<uint64_t> storage((bytes + 7) / 8);
        auto* grid = reinterpret_cast<TPointGrid*>(storage.data());
        std::memset(grid, kFill, bytes);
        grid->Kind = kHostKind;
        grid->RowCount = hostRows;
        grid->ColCount = hostCols;
        std::u16string path16;
        if (!Utf8ToUtf16(std::filesystem::absolute(settings).string(), path16)) return Fail("bad path: " + settings);
        const char16_t* path = path16.c_str();
        module.Exec(&path, grid);
        std::FILE* f = std::fopen(out.c_str(), "wb");
        if (f == nullptr || std::fwrite(grid, 1, bytes, f) != bytes || std::fclose(f) != 0) {
            return Fail("cannot write " + out);
        }
        ++count;
    }
    CloseModule(module);
    std::printf("%zu records\n", count);
    return 0;
}
