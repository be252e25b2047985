// The settings file as the page hands it to both modules: a byte source whose
// Read asks the page for the next block. The page serves it from the bytes it
// holds, or, for a file chosen from disk, from the file itself a block at a
// time, so that a file of any size is never held whole. Each pass starts at
// the file's first byte: the page rewinds before every call that reads.
#pragma once

#include <cstddef>

#include "profile_reader.h"

// Up to `capacity` bytes of the file at `buffer`; 0 at its end or when it
// cannot be read further.
extern "C" __attribute__((import_module("page"), import_name("read"))) std::size_t PageRead(unsigned char* buffer,
                                                                                              std::size_t capacity);

inline TByteSource PageByteSource() {
    return {nullptr, [](void*, unsigned char* buffer, std::size_t capacity) { return PageRead(buffer, capacity); }};
}
