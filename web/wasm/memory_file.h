// One settings file held in memory, standing in for the file system behind
// profile_file.h, so that the explanation's code reads a page's bytes exactly
// as gridhost reads a file on disk. Allocates nothing and throws nothing.
#pragma once

#include <cstddef>

// The file every later ProfileFileOpen of a non-empty path opens: the `size`
// bytes at `bytes`, which the caller keeps alive while they are read.
void MemoryFileSet(const unsigned char* bytes, std::size_t size);
