// The bytes of a settings file written in one of the UTF-16 encodings.
#pragma once

#include <string>
#include <string_view>

// UTF-16LE, with or without its FF FE mark.
inline std::string Utf16Le(std::u16string_view text, bool mark = true) {
    std::string bytes = mark ? std::string("\xFF\xFE") : std::string();
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

// UTF-16BE behind its FE FF mark.
inline std::string Utf16Be(std::u16string_view text) {
    std::string bytes("\xFE\xFF");
    for (char16_t c : text) {
        bytes += static_cast<char>(c >> 8);
        bytes += static_cast<char>(c & 0xFF);
    }
    return bytes;
}
