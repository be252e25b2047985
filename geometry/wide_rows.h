// Level-0 patches of the standard grids written 32 bytes at a time, where the
// processor has AVX. The build keeps the x86-64 baseline (SSE2); these
// writers are compiled for AVX alone and chosen at run time, shape by shape
// (WideRowsAvailable). A level-0 row is four points, twelve doubles, which
// three 32-byte stores write where the pairs of patch_row.h take six: stores
// are what a full grid's level 0 spends its time on.
//
// Every lane goes through the same IEEE double operations, in the same order,
// as the pairs of patch_row.h (the one interpolation, InterpolateLanes, on
// four lanes instead of two; a lane that repeats a coordinate computes it
// again the same way), so the records are the same to the bit either way.
//
// Only on x86-64 with GCC's target attributes: elsewhere (the playground's
// WebAssembly) BOXES_WIDE_ROWS stays undefined and the pairs do all the work.
// Nothing here allocates, throws or blocks.
#pragma once

#include "patch_row.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define BOXES_WIDE_ROWS 1

#include <immintrin.h>

// Whether this processor and its system run AVX.
inline bool WideRowsAvailable() { return __builtin_cpu_supports("avx"); }

// For the functions that use the writers below: an AVX function calls them,
// or they cannot be inlined.
#define BOXES_WIDE __attribute__((target("avx")))

// Everything from here to the end is compiled for AVX, the lambdas as well.
#pragma GCC push_options
#pragma GCC target("avx")

// A level-0 row as the memory holds it: [K3.x K3.y K3.z K2.x]
// [K2.y K2.z K1.x K1.y] [K1.z K0.x K0.y K0.z].
struct TWideRow {
    __m256d a;
    __m256d b;
    __m256d c;
};

// Four doubles, lane 0 first.
inline __m256d WideOf(double l0, double l1, double l2, double l3) { return _mm256_set_pd(l3, l2, l1, l0); }

inline TWideRow WideRowOf(const TGridPoint& k3, const TGridPoint& k2, const TGridPoint& k1,
                                     const TGridPoint& k0) {
    return {WideOf(k3.x, k3.y, k3.z, k2.x), WideOf(k2.y, k2.z, k1.x, k1.y), WideOf(k1.z, k0.x, k0.y, k0.z)};
}

// `at` at the row's column b: the row takes columns b - 3 .. b.
inline void StoreWideRow(TGridPoint* at, const TWideRow& row) {
    double* d = &at[-3].x;
    _mm256_storeu_pd(d, row.a);
    _mm256_storeu_pd(d + 4, row.b);
    _mm256_storeu_pd(d + 8, row.c);
}

// The step down the run of row r, in a grid of Rows rows folded as
// FoldOf<Folded>.
template <int32_t Rows, bool Folded>
constexpr int32_t StepOfRow(int32_t r) {
    return r <= FoldOf<Folded>(Rows) ? r : Rows - 1 - r;
}

// The rows R... of a smooth level-0 patch, as WriteSmoothRows<1, Rows, KeepX,
// Folded> writes them. Each row's running pair v is worked out in the lanes
// where the row needs it, and the corners' coordinates are blended in around
// it: KeepX, v = [y z] runs as [v.y v.z v.z v.y]; otherwise v = [x z] runs
// as [v.z v.z v.x v.x].
template <int32_t Rows, bool KeepX, bool Folded, int32_t... R>
inline void WriteSmoothKeyRowsWide(TGridPoint* at, const TGridPoint& k0, const TGridPoint& k3,
                                   std::integer_sequence<int32_t, R...>) {
    const TRun run = RunOver(FoldOf<Folded>(Rows));
    const __m256d scale = _mm256_set1_pd(run.Scale);
    const __m256d from = KeepX ? WideOf(k0.y, k0.z, k0.z, k0.y) : WideOf(k0.z, k0.z, k0.x, k0.x);
    const __m256d to = KeepX ? WideOf(k3.y, k3.z, k3.z, k3.y) : WideOf(k3.z, k3.z, k3.x, k3.x);
    // The corners' part of each piece; the lanes that v fills are left 0.
    const __m256d a = WideOf(k3.x, k3.y, k3.z, KeepX ? k3.x : 0);
    const __m256d b = KeepX ? WideOf(0, 0, k0.x, 0) : WideOf(k3.y, 0, 0, k0.y);
    const __m256d c = WideOf(0, k0.x, k0.y, k0.z);
    const auto row = [&](int32_t step) {
        const __m256d v = InterpolateLanes(from, to, _mm256_set1_pd(static_cast<double>(run.Steps - step)),
                                           _mm256_set1_pd(static_cast<double>(step)), scale, run);
        if constexpr (KeepX) {
            // [k3.x k3.y k3.z k3.x] [v.y v.z k0.x v.y] [v.z k0.x k0.y k0.z]
            return TWideRow{a, _mm256_blend_pd(v, b, 0b0100),
                            _mm256_blend_pd(_mm256_permute_pd(v, 0b0001), c, 0b1110)};
        } else {
            // [k3.x k3.y k3.z v.x] [k3.y v.z v.x k0.y] [v.z k0.x k0.y k0.z]
            return TWideRow{_mm256_blend_pd(a, v, 0b1000), _mm256_blend_pd(b, v, 0b0110),
                            _mm256_blend_pd(c, v, 0b0001)};
        }
    };
    (StoreWideRow(at + R * kGridRowSlots, row(StepOfRow<Rows, Folded>(R))), ...);
}

template <int32_t Rows, bool KeepX, bool Folded>
inline void WriteSmoothKeyRowsWide(TGridPoint* at, const TGridPoint& k0, const TGridPoint& k3) {
    WriteSmoothKeyRowsWide<Rows, KeepX, Folded>(at, k0, k3, std::make_integer_sequence<int32_t, Rows>{});
}

// The rows of a stepped level-0 patch, as WriteSteppedRows<1, Rows, Folded>
// writes them: row 0 and the rows past the fold near, the others far.
template <int32_t Rows, bool Folded>
inline void WriteSteppedKeyRowsWide(TGridPoint* at, const TWideRow& nearRow, const TWideRow& farRow) {
    const int32_t fold = FoldOf<Folded>(Rows);
    StoreWideRow(at, nearRow);
#pragma GCC unroll 8
    for (int32_t r = 1; r <= fold; ++r) StoreWideRow(at + r * kGridRowSlots, farRow);
#pragma GCC unroll 8
    for (int32_t r = fold + 1; r < Rows; ++r) StoreWideRow(at + r * kGridRowSlots, nearRow);
}

// The face A-B at level 0 in a grid of Rows rows, `at` at row 0, column b, as
// WriteFacePatch<Rows, Crystallized> writes it.
template <int32_t Rows, bool Crystallized>
inline void WriteFacePatchWide(TGridPoint* at, const TGridPoint& A, const TGridPoint& B) {
    const bool sameY = A.y == B.y;
    if constexpr (Crystallized) {
        const TGridPoint l1End = sameY ? TGridPoint{A.x, B.y, B.z} : TGridPoint{B.x, A.y, B.z};
        const TGridPoint l2Start = sameY ? TGridPoint{B.x, A.y, A.z} : TGridPoint{A.x, B.y, A.z};
        WriteSteppedKeyRowsWide<Rows, false>(at, WideRowOf(B, l2Start, A, A), WideRowOf(B, B, l1End, A));
    } else if (sameY) {
        WriteSmoothKeyRowsWide<Rows, true, false>(at, A, B);
    } else {
        WriteSmoothKeyRowsWide<Rows, false, false>(at, A, B);
    }
}

// The tile P-Q at level 0 in a grid of Rows rows, as AddTile writes it.
template <int32_t Rows, bool Crystallized>
inline void WriteTilePatchWide(TGridPoint* at, const TGridPoint& P, const TGridPoint& Q) {
    if constexpr (Crystallized) {
        WriteSteppedKeyRowsWide<Rows, true>(at, WideRowOf(Q, {Q.x, P.y, P.z}, P, P),
                                            WideRowOf(Q, Q, {P.x, Q.y, Q.z}, P));
    } else {
        WriteSmoothKeyRowsWide<Rows, true, true>(at, P, Q);
    }
}

#pragma GCC pop_options

#endif
