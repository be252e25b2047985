#include "utf.h"

#include <cstdint>

TUtf8Result Utf16ToUtf8(const char16_t* text, char* out, std::size_t capacity) {
    if (capacity == 0) return TUtf8Result::TooLong;
    std::size_t n = 0;
    TUtf8Result result = TUtf8Result::Done;
    for (const char16_t* p = text; *p != 0; ++p) {
        uint32_t cp = *p;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (p[1] < 0xDC00 || p[1] > 0xDFFF) {
                result = TUtf8Result::Unpaired;
                break;
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint32_t>(*++p) - 0xDC00);
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            result = TUtf8Result::Unpaired;
            break;
        }
        const std::size_t bytes = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        if (capacity - n <= bytes) {  // room for the bytes and the NUL
            result = TUtf8Result::TooLong;
            break;
        }
        if (bytes == 1) {
            out[n++] = static_cast<char>(cp);
            continue;
        }
        // The lead byte carries the length in its high bits, then six bits of
        // the code point go into each continuation byte.
        const unsigned lead = bytes == 2 ? 0xC0u : bytes == 3 ? 0xE0u : 0xF0u;
        out[n++] = static_cast<char>(lead | (cp >> (6 * (bytes - 1))));
        for (std::size_t k = bytes - 1; k-- > 0;) out[n++] = static_cast<char>(0x80u | ((cp >> (6 * k)) & 0x3Fu));
    }
    out[result == TUtf8Result::Done ? n : 0] = 0;
    return result;
}
