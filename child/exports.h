// The entry points a module file exports, read from the file itself (the ELF
// dynamic symbol table, the PE export table) before any of its code runs, so
// that what gridhost says of them cannot come from the module.
#pragma once

#include <cstddef>
#include <string>

enum class TExportsRead {
    Read,     // the table was read: the flags say what it holds
    Foreign,  // not a module of this program's format and machine: the loader says why
    Broken,   // of this program's format, but its table cannot be read
};

struct TModuleExports {
    bool Name = false;  // PluginNameQX7
    bool Exec = false;  // PluginExecQX7
};

// Reads the exports of the module file whose bytes are `bytes`. On Broken,
// `error` says why.
TExportsRead ReadExports(const unsigned char* bytes, std::size_t size, TModuleExports& exports, std::string& error);

// The same for the file at `path` (UTF-8); Foreign when it cannot be read.
TExportsRead ReadExportsOfFile(const std::string& path, TModuleExports& exports, std::string& error);
