// Reading a module's exported entry points from its file: the ELF .dynsym
// table, the PE export table. Every offset and count in the file is checked
// against its size before it is used.
#include "exports.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "files.h"
#include "plugin_api.h"

namespace {

// Assembles `count` bytes as a little-endian number, walking from the last byte down so each shift
// makes room for the next lower byte: bytes 0x34, 0x12 give 0x12, then 0x1234.
uint64_t Little(const unsigned char* bytes, int count) {
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8u | bytes[i];
    return value;
}

// A view of the file that refuses to read past its end.
struct TBytes {
    const unsigned char* Data;
    std::size_t Size;
    // Subtracting rather than adding keeps the test from overflowing: with Size 100, offset 90 and
    // count 20, 20 <= 10 fails. Once offset <= Size is known, Size - offset cannot wrap.
    bool Has(uint64_t offset, uint64_t count) const { return offset <= Size && count <= Size - offset; }
    // An out-of-range read yields 0, which the callers' later checks either reject or skip.
    uint64_t Read(uint64_t offset, int count) const { return Has(offset, static_cast<uint64_t>(count)) ? Little(Data + offset, count) : 0; }
    // The NUL-ended name at `offset`, "" when it does not end within the file.
    std::string Name(uint64_t offset) const {
        if (offset >= Size) return "";
        const void* end = std::memchr(Data + offset, '\0', Size - offset);
        if (end == nullptr) return "";
        return std::string(reinterpret_cast<const char*>(Data + offset),
                           static_cast<std::size_t>(static_cast<const unsigned char*>(end) - (Data + offset)));
    }
};

// Sets a flag only on an exact match, so a name seen twice changes nothing further.
void Note(const std::string& name, TModuleExports& exports) {
    if (name == kPluginNameSymbol) exports.Name = true;
    if (name == kPluginExecSymbol) exports.Exec = true;
}

#if defined(__aarch64__) || defined(_M_ARM64)
constexpr unsigned kOwnElfMachine = 183;
constexpr unsigned kOwnPeMachine = 0xAA64;
#else
constexpr unsigned kOwnElfMachine = 62;
constexpr unsigned kOwnPeMachine = 0x8664;
#endif

// ELF64, little-endian: the defined, global or weak, visible symbols of the
// dynamic symbol table, which is what the loader resolves names in.
TExportsRead ReadElf(const TBytes& file, TModuleExports& exports, std::string& error) {
    // A 64-byte ELF header with class 2 (64-bit), data 1 (little-endian) and this machine's
    // e_machine; anything else is Foreign with `error` left untouched.
    if (!file.Has(0, 64) || file.Data[4] != 2 || file.Data[5] != 1 || file.Read(18, 2) != kOwnElfMachine) {
        return TExportsRead::Foreign;
    }
    const uint64_t sectionsAt = file.Read(40, 8);
    const uint64_t sectionSize = file.Read(58, 2);
    const uint64_t sectionCount = file.Read(60, 2);
    // e_shentsize and e_shnum are 16-bit, so their product cannot overflow. A 64-byte minimum
    // covers every section-header field read below, up to sh_entsize at 56.
    if (sectionSize < 64 || sectionCount == 0 || !file.Has(sectionsAt, sectionSize * sectionCount)) {
        error = "it has no section table to find its dynamic symbols in";
        return TExportsRead::Broken;
    }
    bool found = false;
    for (uint64_t i = 0; i < sectionCount; ++i) {
        const uint64_t section = sectionsAt + i * sectionSize;
        // The section header's type is at 4, its sh_offset at 24, sh_size at 32, sh_link at 40 and
        // sh_entsize at 56.
        if (file.Read(section + 4, 4) != 11) continue;  // SHT_DYNSYM
        found = true;
        const uint64_t symbolsAt = file.Read(section + 24, 8);
        const uint64_t symbolsBytes = file.Read(section + 32, 8);
        const uint64_t link = file.Read(section + 40, 4);
        const uint64_t entry = file.Read(section + 56, 8);
        // An entry under 24 bytes could not hold the symbol fields read below. A link below
        // sectionCount keeps the string section's header inside the table already checked.
        if (link >= sectionCount || entry < 24 || !file.Has(symbolsAt, symbolsBytes)) {
            error = "its dynamic symbol table lies outside the file";
            return TExportsRead::Broken;
        }
        const uint64_t strings = sectionsAt + link * sectionSize;
        const uint64_t stringsAt = file.Read(strings + 24, 8);
        const uint64_t stringsBytes = file.Read(strings + 32, 8);
        if (!file.Has(stringsAt, stringsBytes)) {
            error = "its dynamic symbols' names lie outside the file";
            return TExportsRead::Broken;
        }
        const TBytes names{file.Data + stringsAt, stringsBytes};
        // Only whole entries are read: with 72 bytes and entry 24, symbols sit at 0, 24 and 48,
        // and a trailing partial entry is dropped.
        for (uint64_t at = symbolsAt; at + entry <= symbolsAt + symbolsBytes; at += entry) {
            const unsigned info = file.Data[at + 4];
            const unsigned visibility = file.Data[at + 5] & 3u;
            const uint64_t index = file.Read(at + 6, 2);
            const unsigned binding = info >> 4u;
            // Defined here, global or weak, default or protected visibility.
            if (index == 0 || (binding != 1 && binding != 2) || (visibility != 0 && visibility != 3)) continue;
            // The name offset is taken within the string section's own view, so a name that runs
            // past that section reads as "".
            Note(names.Name(file.Read(at, 4)), exports);
        }
    }
    // Every SHT_DYNSYM section is scanned; only having none at all is an error.
    if (!found) {
        error = "it has no dynamic symbol table";
        return TExportsRead::Broken;
    }
    return TExportsRead::Read;
}

// PE32+: the names of the export directory.
TExportsRead ReadPe(const TBytes& file, TModuleExports& exports, std::string& error) {
    const uint64_t pe = file.Read(60, 4);
    // e_lfanew at 60 points to the signature, followed by the 20-byte file header.
    if (!file.Has(pe, 24) || std::memcmp(file.Data + pe, "PE\0\0", 4) != 0 || file.Read(pe + 4, 2) != kOwnPeMachine) {
        return TExportsRead::Foreign;
    }
    const uint64_t sectionCount = file.Read(pe + 6, 2);
    const uint64_t optionalSize = file.Read(pe + 20, 2);
    const uint64_t optional = pe + 24;
    // 0x20b marks PE32+. 120 bytes reach NumberOfRvaAndSizes at 108 and the export directory's
    // address at 112.
    if (optionalSize < 120 || !file.Has(optional, optionalSize) || file.Read(optional, 2) != 0x20b) {
        error = "its optional header cannot be read";
        return TExportsRead::Broken;
    }
    const uint64_t directories = file.Read(optional + 108, 4);
    const uint64_t exportRva = directories > 0 ? file.Read(optional + 112, 4) : 0;
    const uint64_t sections = optional + optionalSize;
    if (!file.Has(sections, sectionCount * 40)) {
        error = "its section table lies outside the file";
        return TExportsRead::Broken;
    }
    // A relative address in the image, as an offset in the file; 0 for none.
    const auto offsetOf = [&](uint64_t rva) -> uint64_t {
        for (uint64_t i = 0; i < sectionCount; ++i) {
            // Each section header is 40 bytes; fields are read at 12 (VirtualAddress), 16
            // (SizeOfRawData) and 20 (PointerToRawData).
            const uint64_t s = sections + i * 40;
            const uint64_t virtualAt = file.Read(s + 12, 4);
            const uint64_t rawSize = file.Read(s + 16, 4);
            const uint64_t rawAt = file.Read(s + 20, 4);
            // Only addresses backed by raw data map: with virtualAt 0x1000, rawSize 0x200 and
            // rawAt 0x400, rva 0x1050 gives 0x450.
            if (rva >= virtualAt && rva - virtualAt < rawSize) return rawAt + (rva - virtualAt);
        }
        return 0;
    };
    // No export directory is a readable table with both flags false.
    if (exportRva == 0) return TExportsRead::Read;
    const uint64_t directory = offsetOf(exportRva);
    if (directory == 0 || !file.Has(directory, 40)) {
        error = "its export table lies outside the file";
        return TExportsRead::Broken;
    }
    // NumberOfNames is at 24 and the address of the name pointer array at 32; a count of up to
    // 2^32 - 1 times 4 still fits in 64 bits.
    const uint64_t nameCount = file.Read(directory + 24, 4);
    const uint64_t namesAt = offsetOf(file.Read(directory + 32, 4));
    if (nameCount > 0 && (namesAt == 0 || !file.Has(namesAt, nameCount * 4))) {
        error = "its exported names lie outside the file";
        return TExportsRead::Broken;
    }
    for (uint64_t i = 0; i < nameCount; ++i) {
        const uint64_t at = offsetOf(file.Read(namesAt + 4 * i, 4));
        // A name pointer that falls in no section is skipped, not treated as an error.
        if (at != 0) Note(file.Name(at), exports);
    }
    return TExportsRead::Read;
}

}  // namespace

TExportsRead ReadExports(const unsigned char* bytes, std::size_t size, TModuleExports& exports, std::string& error) {
    // Cleared first, so Foreign and Broken results leave both flags false.
    exports = {};
    const TBytes file{bytes, size};
#if defined(_WIN32)
    // Only the platform's own format is tried; the other reader is named in a (void) cast so it
    // still counts as used.
    if (file.Has(0, 64) && bytes[0] == 'M' && bytes[1] == 'Z') return ReadPe(file, exports, error);
    (void)ReadElf;
#else
    if (file.Has(0, 64) && std::memcmp(bytes, "\x7f" "ELF", 4) == 0) return ReadElf(file, exports, error);
    (void)ReadPe;
#endif
    return TExportsRead::Foreign;
}

TExportsRead ReadExportsOfFile(const std::string& path, TModuleExports& exports, std::string& error) {
    std::FILE* file = OpenFile(path, "rb");
    // An unopenable file is reported as Foreign, with `error` unset.
    if (file == nullptr) return TExportsRead::Foreign;
    std::vector<unsigned char> bytes;
    unsigned char buffer[65536];
    std::size_t got = 0;
    // A module is at most 1 GiB; a larger file is read no further.
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0 && bytes.size() < (std::size_t{1} << 30)) {
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    std::fclose(file);
    // An empty file fails the 64-byte check and is Foreign.
    return ReadExports(bytes.data(), bytes.size(), exports, error);
}
