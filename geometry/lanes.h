// Two doubles in one register: the handful of SSE2 operations the geometry's
// writers use. On x86-64 they are the processor's own (SSE2 is its baseline);
// on a target without SSE2, the playground's WebAssembly build, the same
// operations are spelt here on the compiler's two-lane vectors. Each lane
// goes through the same IEEE double operation either way, so every record is
// the same to the bit. Nothing here allocates, throws or blocks.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#else
#include <cstring>

using __m128d = double __attribute__((vector_size(16)));

// Lane 0 is the low lane, as on SSE2: _mm_set_pd(hi, lo).
inline __m128d _mm_set_pd(double hi, double lo) { return __m128d{lo, hi}; }
inline __m128d _mm_set1_pd(double value) { return __m128d{value, value}; }
inline __m128d _mm_unpacklo_pd(__m128d a, __m128d b) { return __m128d{a[0], b[0]}; }
// Lane 0 from a (bit 0 of the selector), lane 1 from b (bit 1).
inline __m128d _mm_shuffle_pd(__m128d a, __m128d b, int selector) {
    return __m128d{a[selector & 1], b[(selector >> 1) & 1]};
}
inline void _mm_storeu_pd(double* to, __m128d a) { std::memcpy(to, &a, sizeof a); }
inline void _mm_storeh_pd(double* to, __m128d a) { *to = a[1]; }
#endif
