// UTF-16 to UTF-8, for handing the host's path to a byte-oriented file API.
#pragma once

#include <string>
#include <string_view>

// Converts `text`; returns false when it holds an unpaired surrogate, which
// no UTF-8 text can stand for. May throw std::bad_alloc.
bool Utf16ToUtf8(std::u16string_view text, std::string& out);
