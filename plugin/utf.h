// UTF-16 to UTF-8, for handing the host's path to a byte-oriented file API.
#pragma once

#include <cstddef>

enum class TUtf8Result { Done, Unpaired, TooLong };

// Converts the NUL-terminated `text` into `out`, which holds `capacity` bytes,
// its NUL included. An unpaired surrogate has no UTF-8 form: Unpaired. A text
// that does not fit: TooLong. Either way `out` is left as an empty text.
TUtf8Result Utf16ToUtf8(const char16_t* text, char* out, std::size_t capacity);
