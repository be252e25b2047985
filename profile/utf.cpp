// The UTF-16 and UTF-8 conversions of utf.h, written into the caller's buffer.
#include "utf.h"

#include <cstdint>
#include <cstring>

#include "simd.h"

#if BOXES_SSE2
#include <emmintrin.h>
#endif

TUtfResult Utf16ToUtf8(std::u16string_view text, TUnpairedSurrogate unpaired, char* out, std::size_t capacity,
                       std::size_t& length) {
    length = 0;
    if (out != nullptr && capacity == 0) return TUtfResult::TooLong;
    std::size_t n = 0;
    TUtfResult result = TUtfResult::Done;
    std::size_t i = 0;
#if BOXES_SSE2
    // A path's leading ASCII, most often the whole path, eight units at a time
    // while they all are ASCII and have room with the NUL: each is its own byte.
    if (out != nullptr) {
        const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
        for (; text.size() - i >= 8 && capacity - n > 8; i += 8, n += 8) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, high), _mm_setzero_si128())) != 0xFFFF) break;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + n), _mm_packus_epi16(units, units));
        }
    }
#endif
    for (; i < text.size(); ++i) {
        // ASCII is its own byte: the checks below come to the same for it.
        // Four units at a time while they all are ASCII and have room with
        // the NUL.
        if (out != nullptr && text.size() - i >= 4 && capacity - n > 4) {
            uint64_t units = 0;
            std::memcpy(&units, text.data() + i, sizeof units);
            if ((units & 0xFF80FF80FF80FF80u) == 0) {
                for (std::size_t k = 0; k < 4; ++k) out[n + k] = static_cast<char>(text[i + k]);
                n += 4;
                i += 3;
                continue;
            }
        }
        uint32_t cp = text[i];
        if (cp < 0x80 && out != nullptr && capacity - n > 1) {
            out[n++] = static_cast<char>(cp);
            continue;
        }
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint32_t>(text[++i]) - 0xDC00);
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            if (unpaired == TUnpairedSurrogate::Refuse) {
                result = TUtfResult::Malformed;
                break;
            }
            cp = 0xFFFD;
        }
        const std::size_t bytes = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        if (out == nullptr) {
            n += bytes;
            continue;
        }
        if (capacity - n <= bytes) {  // room for the bytes and the NUL
            result = TUtfResult::TooLong;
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
    if (result != TUtfResult::Done) n = 0;
    if (out != nullptr) out[n] = 0;
    length = n;
    return result;
}

TUtfResult Utf8ToUtf16(std::string_view text, char16_t* out, std::size_t capacity, std::size_t& length) {
    length = 0;
    if (out != nullptr && capacity == 0) return TUtfResult::TooLong;
    std::size_t n = 0;
    TUtfResult result = TUtfResult::Done;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        uint32_t code = 0;
        std::size_t extra = 0;
        uint32_t least = 0;  // the smallest value the form may carry; below it the form is overlong
        if (lead < 0x80) {
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            code = lead & 0x1Fu;
            extra = 1;
            least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            code = lead & 0x0Fu;
            extra = 2;
            least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            code = lead & 0x07u;
            extra = 3;
            least = 0x10000;
        } else {
            result = TUtfResult::Malformed;
            break;
        }
        bool wellFormed = text.size() - i - 1 >= extra;
        for (std::size_t k = 1; wellFormed && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            wellFormed = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3Fu);
        }
        if (!wellFormed || code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            result = TUtfResult::Malformed;
            break;
        }
        const std::size_t units = code >= 0x10000 ? 2 : 1;
        if (out != nullptr) {
            if (capacity - n <= units) {  // room for the units and the NUL
                result = TUtfResult::TooLong;
                break;
            }
            if (units == 2) {
                code -= 0x10000;
                out[n] = static_cast<char16_t>(0xD800 + (code >> 10));
                out[n + 1] = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
            } else {
                out[n] = static_cast<char16_t>(code);
            }
        }
        n += units;
        i += extra + 1;
    }
    if (result != TUtfResult::Done) n = 0;
    if (out != nullptr) out[n] = 0;
    length = n;
    return result;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::size_t length = 0;
    Utf16ToUtf8(text, TUnpairedSurrogate::Replace, nullptr, 0, length);
    std::string out(length, '\0');
    // The string's own terminator takes the NUL.
    Utf16ToUtf8(text, TUnpairedSurrogate::Replace, out.data(), length + 1, length);
    return out;
}

bool Utf8ToUtf16(std::string_view text, std::u16string& out) {
    out.clear();
    std::size_t length = 0;
    if (Utf8ToUtf16(text, nullptr, 0, length) != TUtfResult::Done) return false;
    out.assign(length, u'\0');
    Utf8ToUtf16(text, out.data(), length + 1, length);
    return true;
}
