// Two doubles in one register: the handful of operations the geometry's
// writers use on a pair, lane 0 the low one (the lower address when stored).
// Where simd.h says BOXES_SSE2 they are SSE2's own; otherwise a pair is two
// plain doubles and each operation is spelt lane by lane, which is what the
// BOXES_SIMD=OFF build and the playground's WebAssembly run. Either way each
// lane goes through the same IEEE double operations in the same order, so
// every record is the same to the bit. Nothing here allocates, throws or
// blocks.
#pragma once

#include "simd.h"

#if BOXES_SSE2
#include <emmintrin.h>

// The arithmetic (+, -, *, /) is the compiler's own, lane by lane.
using TLanePair = __m128d;

[[gnu::always_inline]] inline TLanePair PairOf(double lo, double hi) { return _mm_set_pd(hi, lo); }
[[gnu::always_inline]] inline TLanePair PairBoth(double value) { return _mm_set1_pd(value); }
// {a's low, b's low}
[[gnu::always_inline]] inline TLanePair PairLowLow(TLanePair a, TLanePair b) { return _mm_unpacklo_pd(a, b); }
// {a's high, b's low}
[[gnu::always_inline]] inline TLanePair PairHighLow(TLanePair a, TLanePair b) { return _mm_shuffle_pd(a, b, 1); }
// {a's low, b's high}
[[gnu::always_inline]] inline TLanePair PairLowHigh(TLanePair a, TLanePair b) { return _mm_shuffle_pd(a, b, 2); }
// to[0] and to[1], unaligned.
[[gnu::always_inline]] inline void StoreLanes(double* to, TLanePair a) { _mm_storeu_pd(to, a); }
[[gnu::always_inline]] inline void StoreHighLane(double* to, TLanePair a) { _mm_storeh_pd(to, a); }
#else
struct TLanePair {
    double Low;
    double High;
};

inline TLanePair operator+(TLanePair a, TLanePair b) { return {a.Low + b.Low, a.High + b.High}; }
inline TLanePair operator-(TLanePair a, TLanePair b) { return {a.Low - b.Low, a.High - b.High}; }
inline TLanePair operator*(TLanePair a, TLanePair b) { return {a.Low * b.Low, a.High * b.High}; }
inline TLanePair operator/(TLanePair a, TLanePair b) { return {a.Low / b.Low, a.High / b.High}; }

inline TLanePair PairOf(double lo, double hi) { return {lo, hi}; }
inline TLanePair PairBoth(double value) { return {value, value}; }
inline TLanePair PairLowLow(TLanePair a, TLanePair b) { return {a.Low, b.Low}; }
inline TLanePair PairHighLow(TLanePair a, TLanePair b) { return {a.High, b.Low}; }
inline TLanePair PairLowHigh(TLanePair a, TLanePair b) { return {a.Low, b.High}; }
inline void StoreLanes(double* to, TLanePair a) {
    to[0] = a.Low;
    to[1] = a.High;
}
inline void StoreHighLane(double* to, TLanePair a) { *to = a.High; }
#endif
