// A single look-up in a settings file held in memory, asked the way a program
// asks GetPrivateProfileStringW, so that a test can hold the reader's answer
// side by side with the API's.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "profile_reader.h"

// The value of `key` in the first section named `section`, as
// GetPrivateProfileStringW gives it with a buffer of 2048 characters: written
// to `out` with its terminating NUL, its length returned.
inline std::size_t ProfileGetString(const unsigned char* data, std::size_t size, std::u16string_view section,
                                    std::u16string_view key, char16_t (&out)[kProfileBufferChars]) {
    TMemorySource memory{data, size};
    TProfileValue value;
    ProfileLookup(MemoryByteSource(memory), section, &key, &value, 1);
    std::memcpy(out, value.Text, (value.Length + 1) * sizeof(char16_t));
    return value.Length;
}
