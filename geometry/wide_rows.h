// Patches written 32 bytes at a time, where the processor has AVX: spans of 1
// (level 0) in the standard grids, and spans of 2, 4 and 8 in any grid. The
// build keeps the x86-64 baseline (SSE2); these writers are compiled for AVX
// alone and chosen at run time, shape by shape (WithWideRows). A row of span
// s is 4s points, 12s doubles, which 3s stores of 32 bytes write where the
// pairs of patch_row.h take 6s of 16: stores are what filling a grid spends
// most of its time on.
//
// Every lane goes through the same IEEE double operations, in the same order,
// as the pairs of patch_row.h (the one interpolation, InterpolateLanes, on
// four lanes instead of two; a lane that repeats a coordinate computes it
// again the same way), so the records are the same to the bit either way.
//
// Only with GCC on x86-64, the compiler of the module and its DLL: it lets a
// function built without AVX (InterpolateLanes) be inlined into one built
// with it and pass __m256d there, where clang refuses the call. Built by
// clang (the sanitizer and fuzzing builds) or for another processor (the
// playground's WebAssembly), BOXES_WIDE_ROWS stays undefined and the pairs
// do all the work.
//
// Nothing here allocates, throws or blocks.
#pragma once

#include "patch_row.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define BOXES_WIDE_ROWS 1

#include <immintrin.h>

// Whether this processor and its system run AVX.
inline bool WideRowsAvailable() { return __builtin_cpu_supports("avx"); }

// For the functions that use the writers below: an AVX function calls them,
// or they cannot be inlined.
#define BOXES_WIDE __attribute__((target("avx")))

// Everything from here to the pop below is compiled for AVX, lambdas and all.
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

// ---------------------------------------------------------------------------
// Spans of 2, 4 and 8, and stepped patches of span 1. A row of span S is 4S
// points, 12S doubles, and goes out as 3S pieces of four doubles from its
// lowest column, b - 4S + 1: every column of the patch, so a patch takes
// this way only when all of them lie in the grid (its K3 section is
// written). What each lane of each piece holds
// follows from where it lies in the row, and the tables below work that out
// at compile time, piece by piece.

// The points of a row, from the lowest address. Smooth: 2S - 1 copies of k3
// (K3's section, K3 and K2's section), K2, the S - 1 steps across from K2's
// side to K1's, K1, and S copies of k0. Stepped: S each of K3, K2, K1, K0.
enum class TWidePoint : uint8_t { K3, K2, Across, K1, K0 };

template <int32_t S, bool Stepped>
constexpr TWidePoint WidePointAt(int32_t t) {
    if (Stepped) {
        return t < S ? TWidePoint::K3 : t < 2 * S ? TWidePoint::K2 : t < 3 * S ? TWidePoint::K1 : TWidePoint::K0;
    }
    if (t < 2 * S - 1) return TWidePoint::K3;
    if (t == 2 * S - 1) return TWidePoint::K2;
    if (t < 3 * S - 1) return TWidePoint::Across;
    return t == 3 * S - 1 ? TWidePoint::K1 : TWidePoint::K0;
}

// Where a lane of a smooth row takes its double from: the patch (a corner's
// coordinate, or the kept coordinate across), the row's running pair v as it
// is (K1 and K2), or v's pair at a step across.
enum class TLaneFrom : uint8_t { Patch, Pair, Across };

struct TWideLane {
    TLaneFrom From;
    int32_t Pair;  // v's coordinate: 0 or 1 of [y z] (KeepX) or [x z]
    int32_t Step;  // across, for TLaneFrom::Across
};

// Double d of a smooth row of span S: coordinate d % 3 of point d / 3.
template <int32_t S, bool KeepX>
constexpr TWideLane SmoothLaneAt(int32_t d) {
    const int32_t t = d / 3;
    const int32_t c = d % 3;
    const int32_t kept = KeepX ? 0 : 1;
    const int32_t pair = c == 2 ? 1 : 0;
    switch (WidePointAt<S, false>(t)) {
        case TWidePoint::K2:
        case TWidePoint::K1:
            return c == kept ? TWideLane{TLaneFrom::Patch, 0, 0} : TWideLane{TLaneFrom::Pair, pair, 0};
        case TWidePoint::Across:
            return c == kept ? TWideLane{TLaneFrom::Patch, 0, 0} : TWideLane{TLaneFrom::Across, pair, 3 * S - 1 - t};
        default:
            return {TLaneFrom::Patch, 0, 0};
    }
}

// Piece P of a smooth row, as immediates and weights: the lanes taken from v
// as it is and at a step across (blend masks), the permute that brings each
// such lane's coordinate out of v laid as [v0 v1 v0 v1], and each lane's
// weights across (0 where the lane does not step).
struct TWidePiece {
    int PairMask = 0;
    int AcrossMask = 0;
    int Permute = 0;
    double Back[4] = {};
    double Ahead[4] = {};
};

template <int32_t S, bool KeepX>
constexpr TWidePiece SmoothPiece(int32_t piece) {
    TWidePiece out;
    for (int32_t lane = 0; lane < 4; ++lane) {
        const TWideLane l = SmoothLaneAt<S, KeepX>(4 * piece + lane);
        if (l.From == TLaneFrom::Patch) continue;
        (l.From == TLaneFrom::Pair ? out.PairMask : out.AcrossMask) |= 1 << lane;
        out.Permute |= l.Pair << lane;
        if (l.From == TLaneFrom::Across) {
            out.Back[lane] = static_cast<double>(S - l.Step);
            out.Ahead[lane] = static_cast<double>(l.Step);
        }
    }
    return out;
}

inline double CoordinateOf(const TGridPoint& p, int32_t c) { return c == 0 ? p.x : c == 1 ? p.y : p.z; }

// The patch's part of double d of a smooth row: the corners' coordinates, and
// across[k], the kept coordinate at step k; 0 in lanes that v fills.
template <int32_t S, bool KeepX>
inline double SmoothPatchDouble(int32_t d, const TGridPoint& k0, const TGridPoint& k3, const double* across) {
    if (SmoothLaneAt<S, KeepX>(d).From != TLaneFrom::Patch) return 0.0;
    switch (WidePointAt<S, false>(d / 3)) {
        case TWidePoint::K3:
        case TWidePoint::K2:
            return CoordinateOf(k3, d % 3);
        case TWidePoint::Across:
            return across[3 * S - 1 - d / 3];
        default:
            return CoordinateOf(k0, d % 3);
    }
}

// The patch's part of piece P.
template <int32_t S, bool KeepX, int32_t P>
inline __m256d SmoothPatchPiece(const TGridPoint& k0, const TGridPoint& k3, const double* across) {
    return WideOf(SmoothPatchDouble<S, KeepX>(4 * P, k0, k3, across),
                  SmoothPatchDouble<S, KeepX>(4 * P + 1, k0, k3, across),
                  SmoothPatchDouble<S, KeepX>(4 * P + 2, k0, k3, across),
                  SmoothPatchDouble<S, KeepX>(4 * P + 3, k0, k3, across));
}

// Piece P of a row whose running pair is v = [v0 v1 v0 v1], from the patch's
// part of it.
template <int32_t S, bool KeepX, int32_t P>
inline __m256d SmoothRowPiece(__m256d v, __m256d patch, const TRun& across, __m256d acrossScale) {
    constexpr TWidePiece piece = SmoothPiece<S, KeepX>(P);
    if constexpr (piece.PairMask == 0 && piece.AcrossMask == 0) {
        return patch;
    } else {
        const __m256d lanes = _mm256_permute_pd(v, piece.Permute);
        __m256d out = patch;
        if constexpr (piece.AcrossMask != 0) {
            const __m256d back = WideOf(piece.Back[0], piece.Back[1], piece.Back[2], piece.Back[3]);
            const __m256d ahead = WideOf(piece.Ahead[0], piece.Ahead[1], piece.Ahead[2], piece.Ahead[3]);
            out = _mm256_blend_pd(out, InterpolateLanes(lanes, lanes, back, ahead, acrossScale, across),
                                  piece.AcrossMask);
        }
        if constexpr (piece.PairMask != 0) out = _mm256_blend_pd(out, lanes, piece.PairMask);
        return out;
    }
}

// The rows of a smooth patch of span S, as WriteSmoothRows<S, 0, KeepX,
// Folded> writes them, `at` at row 0, column b, every column of the patch in
// the grid; rows >= 1. v runs down as there, [v0 v1] laid twice.
template <int32_t S, bool KeepX, bool Folded, int32_t... P>
inline void WriteSmoothSpanRowsWide(TGridPoint* at, int32_t rows, const TGridPoint& k0, const TGridPoint& k3,
                                    std::integer_sequence<int32_t, P...>) {
    const TRun across = RunOver(S);
    double kept[static_cast<std::size_t>(S)] = {};
    const double keptFrom = KeepX ? k0.x : k0.y;
    const double keptTo = KeepX ? k3.x : k3.y;
    for (int32_t k = 1; k < S; ++k) {
        kept[k] = InterpolateLanes(keptFrom, keptTo, static_cast<double>(S - k), static_cast<double>(k), across.Scale,
                                   across);
    }
    const __m256d patch[] = {SmoothPatchPiece<S, KeepX, P>(k0, k3, kept)...};
    const __m256d acrossScale = _mm256_set1_pd(across.Scale);
    const __m256d from = KeepX ? WideOf(k0.y, k0.z, k0.y, k0.z) : WideOf(k0.x, k0.z, k0.x, k0.z);
    const __m256d to = KeepX ? WideOf(k3.y, k3.z, k3.y, k3.z) : WideOf(k3.x, k3.z, k3.x, k3.z);
    const int32_t last = rows - 1;
    const int32_t fold = FoldOf<Folded>(rows);
    const TRun down = RunOver(fold);
    const __m256d downScale = _mm256_set1_pd(down.Scale);
    double* d = &at[-(4 * S - 1)].x;
    for (int32_t r = 0; r < rows; ++r, d += 3 * kGridRowSlots) {
        const int32_t k = r <= fold ? r : last - r;
        const __m256d v = InterpolateLanes(from, to, _mm256_set1_pd(static_cast<double>(fold - k)),
                                           _mm256_set1_pd(static_cast<double>(k)), downScale, down);
        (_mm256_storeu_pd(d + 4 * P, SmoothRowPiece<S, KeepX, P>(v, patch[P], across, acrossScale)), ...);
    }
}

template <int32_t S, bool KeepX, bool Folded>
[[gnu::noinline]] void WriteSmoothSpanRowsWide(TGridPoint* at, int32_t rows, const TGridPoint& k0,
                                               const TGridPoint& k3) {
    WriteSmoothSpanRowsWide<S, KeepX, Folded>(at, rows, k0, k3, std::make_integer_sequence<int32_t, 3 * S>{});
}

// Piece P of a stepped row whose key points are keys: K3, K2, K1, K0.
template <int32_t S, int32_t P>
inline __m256d SteppedPiece(const TGridPoint (&keys)[4]) {
    const auto at = [&](int32_t d) {
        const TWidePoint point = WidePointAt<S, true>(d / 3);
        const int32_t key = point == TWidePoint::K3 ? 0 : point == TWidePoint::K2 ? 1 : point == TWidePoint::K1 ? 2 : 3;
        return CoordinateOf(keys[key], d % 3);
    };
    return WideOf(at(4 * P), at(4 * P + 1), at(4 * P + 2), at(4 * P + 3));
}

// The rows of a stepped patch of span S, as WriteSteppedRows<S, 0, Folded>
// writes them, `at` at row 0, column b, every column of the patch in the
// grid; rows >= 1. near and far: the key points K3 K2 K1 K0 of each kind of
// row.
template <int32_t S, bool Folded, int32_t... P>
inline void WriteSteppedSpanRowsWide(TGridPoint* at, int32_t rows, const TGridPoint (&nearKeys)[4],
                                     const TGridPoint (&farKeys)[4], std::integer_sequence<int32_t, P...>) {
    const __m256d nearRow[] = {SteppedPiece<S, P>(nearKeys)...};
    const __m256d farRow[] = {SteppedPiece<S, P>(farKeys)...};
    const int32_t fold = FoldOf<Folded>(rows);
    double* d = &at[-(4 * S - 1)].x;
    for (int32_t r = 0; r < rows; ++r, d += 3 * kGridRowSlots) {
        const __m256d* row = r == 0 || r > fold ? nearRow : farRow;
        (_mm256_storeu_pd(d + 4 * P, row[P]), ...);
    }
}

// The wider spans out of line, one call per patch: inlined, their long rows
// would crowd the boxes' level-0 code.
template <int32_t S, bool Folded>
[[gnu::noinline]] void WriteSteppedSpanRowsWide(TGridPoint* at, int32_t rows, const TGridPoint (&nearKeys)[4],
                                                const TGridPoint (&farKeys)[4]) {
    WriteSteppedSpanRowsWide<S, Folded>(at, rows, nearKeys, farKeys, std::make_integer_sequence<int32_t, 3 * S>{});
}

// The patches of span Span in a grid of `rows` rows, `at` at row 0, column
// b. Span 1: the standard grids only, Rows rows (smooth rows unroll). Wider
// spans: any rows (Rows 0), every column of the patch in the grid.

// A smooth patch, as WriteSmoothPatch<KeepX, Folded> writes it.
template <int32_t Span, int32_t Rows, bool KeepX, bool Folded>
inline void WriteSmoothPatchWide(TGridPoint* at, int32_t rows, const TGridPoint& k0, const TGridPoint& k3) {
    if constexpr (Span == 1) {
        WriteSmoothKeyRowsWide<Rows, KeepX, Folded>(at, k0, k3);
    } else {
        WriteSmoothSpanRowsWide<Span, KeepX, Folded>(at, rows, k0, k3);
    }
}

// A stepped patch whose near and far rows have the key points K3 K2 K1 K0
// given, as WriteSteppedPatch<Folded> writes it: every lane is the patch's,
// at span 1 as at the wider spans.
template <int32_t Span, bool Folded>
inline void WriteSteppedPatchWide(TGridPoint* at, int32_t rows, const TGridPoint (&nearKeys)[4],
                                  const TGridPoint (&farKeys)[4]) {
    if constexpr (Span == 1) {
        WriteSteppedSpanRowsWide<1, Folded>(at, rows, nearKeys, farKeys, std::make_integer_sequence<int32_t, 3>{});
    } else {
        WriteSteppedSpanRowsWide<Span, Folded>(at, rows, nearKeys, farKeys);
    }
}

// The face A-B, as WriteFacePatch writes it.
template <int32_t Span, int32_t Rows, bool Crystallized>
inline void WriteFacePatchWide(TGridPoint* at, int32_t rows, const TGridPoint& A, const TGridPoint& B) {
    const bool sameY = A.y == B.y;
    if constexpr (Crystallized) {
        const TGridPoint l1End = sameY ? TGridPoint{A.x, B.y, B.z} : TGridPoint{B.x, A.y, B.z};
        const TGridPoint l2Start = sameY ? TGridPoint{B.x, A.y, A.z} : TGridPoint{A.x, B.y, A.z};
        WriteSteppedPatchWide<Span, false>(at, rows, {B, l2Start, A, A}, {B, B, l1End, A});
    } else if (sameY) {
        WriteSmoothPatchWide<Span, Rows, true, false>(at, rows, A, B);
    } else {
        WriteSmoothPatchWide<Span, Rows, false, false>(at, rows, A, B);
    }
}

// The tile P-Q, as WriteTilePatch writes it.
template <int32_t Span, int32_t Rows, bool Crystallized>
inline void WriteTilePatchWide(TGridPoint* at, int32_t rows, const TGridPoint& P, const TGridPoint& Q) {
    if constexpr (Crystallized) {
        const TGridPoint nearEdge = {Q.x, P.y, P.z};
        const TGridPoint farEdge = {P.x, Q.y, Q.z};
        WriteSteppedPatchWide<Span, true>(at, rows, {Q, nearEdge, P, P}, {Q, Q, farEdge, P});
    } else {
        WriteSmoothPatchWide<Span, Rows, true, true>(at, rows, P, Q);
    }
}

#pragma GCC pop_options

// Calls write(span, rows), each a std::integral_constant, and returns true
// when a shape of `span` in a grid of `rows` rows (>= 1) whose lowest column
// is `lowest` is written 32 bytes at a time: on a processor with AVX, at
// level 0 in the standard grids (span 1, rows 5 or 9, which then unroll), and
// at spans 2, 4 and 8 in any grid (rows 0: read at run time), when every
// column of the shape's patches lies in the grid. Otherwise it returns false
// and writes nothing.
template <typename Write>
inline bool WithWideRows(int32_t span, int32_t rows, int32_t lowest, Write write) {
    if (lowest < 0 || !WideRowsAvailable()) return false;
    switch (span) {
        case 1:
            if (rows == 5) {
                write(std::integral_constant<int32_t, 1>{}, std::integral_constant<int32_t, 5>{});
                return true;
            }
            if (rows == 9) {
                write(std::integral_constant<int32_t, 1>{}, std::integral_constant<int32_t, 9>{});
                return true;
            }
            return false;
        case 2:
            write(std::integral_constant<int32_t, 2>{}, std::integral_constant<int32_t, 0>{});
            return true;
        case 4:
            write(std::integral_constant<int32_t, 4>{}, std::integral_constant<int32_t, 0>{});
            return true;
        case 8:
            write(std::integral_constant<int32_t, 8>{}, std::integral_constant<int32_t, 0>{});
            return true;
        default:
            return false;
    }
}

#endif
