// The one interpolation of the geometry. Every coordinate that "runs from p to
// q over n steps" is computed here, in exactly this order of operations, so
// that the same settings give the same bits on every platform and compiler
// (the project builds with -ffp-contract=off so no multiply-add is fused).
// Nothing here allocates, throws or blocks.
#pragma once

#include "lanes.h"

#include <bit>
#include <cstdint>

// A run over n steps, prepared once for all of its steps: a patch takes the
// same run for every row or every column, and deciding how to divide is the
// dearest part of a single step.
//
// The step counts of the standard grids (4 or 8 rows, folds at 2 or 4, spans
// of 2^Level columns) are powers of two. Dividing by 2^e and multiplying by
// 2^-e, which is exact, both round the same real number, so they give the same
// bits; the multiply is used there because a divide costs as much as writing
// several points.
struct TRun {
    int32_t Steps;      // n
    bool PowerOfTwo;    // n = 2^e, e >= 0: multiply by Scale
    double Scale;       // 2^-e when PowerOfTwo, otherwise double(n)
};

constexpr TRun RunOver(int32_t n) {
    if (n > 0 && (n & (n - 1)) == 0) {
        const auto e = static_cast<uint64_t>(std::countr_zero(static_cast<uint32_t>(n)));
        return {n, true, std::bit_cast<double>((1023 - e) << 52)};  // 2^-e
    }
    return {n, false, static_cast<double>(n)};
}

// The value at step k (0 <= k <= n) of a run from p to q:
// (double(n - k) * p + double(k) * q) / double(n),
// where `back` holds double(n - k) and `ahead` double(k). V is a double, or a
// pair of doubles (a TLanePair) whose lanes go through the same operations in
// the same order, lane by lane (each lane may have its own p, q and k).
// Over zero steps (a one-row face, a tile of one or two rows) the run never
// leaves its start, and p is returned instead of 0/0.
template <typename V>
[[gnu::always_inline]] inline V InterpolateLanes(V p, V q, V back, V ahead, V scale, const TRun& run) {
    if (run.Steps == 0) return p;
    const V sum = back * p + ahead * q;
    return run.PowerOfTwo ? sum * scale : sum / scale;
}

// The weights of step k, double(n - k) and double(k), in both lanes.
struct TStepWeights {
    TLanePair Back;
    TLanePair Ahead;
};

[[gnu::always_inline]] inline TStepWeights WeightsAt(int32_t k, const TRun& run) {
    return {PairBoth(static_cast<double>(run.Steps - k)), PairBoth(static_cast<double>(k))};
}

// Two lanes at the same step k of run; scale holds run.Scale in both lanes.
[[gnu::always_inline]] inline TLanePair InterpolatePair(TLanePair p, TLanePair q, int32_t k, const TRun& run,
                                                        TLanePair scale) {
    const TStepWeights w = WeightsAt(k, run);
    return InterpolateLanes(p, q, w.Back, w.Ahead, scale, run);
}

// One coordinate at step k of n.
inline double Interpolate(double p, double q, int32_t k, int32_t n) {
    const TRun run = RunOver(n);
    return InterpolateLanes(p, q, static_cast<double>(n - k), static_cast<double>(k), run.Scale, run);
}
