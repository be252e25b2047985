// The one interpolation of the geometry. Every coordinate that "runs from p to
// q over n steps" is computed here, in exactly this order of operations, so
// that the same settings give the same bits on every platform and compiler
// (the project builds with -ffp-contract=off so no multiply-add is fused).
#pragma once

#include <bit>
#include <cstdint>

// The value at step k (0 <= k <= n) of a run from p to q over n steps:
// (double(n - k) * p + double(k) * q) / double(n).
// Over zero steps (a one-row face, a tile of one or two rows) the run never
// leaves its start, and the start value is returned instead of 0/0.
//
// The step counts of the standard grids (4 or 8 rows, folds at 2 or 4, spans
// of 2^Level columns) are powers of two. Dividing by 2^e and multiplying by
// 2^-e, which is exact, both round the same real number, so they give the same
// bits; the multiply is used there because a divide costs as much as writing
// several points.
inline double Interpolate(double p, double q, int32_t k, int32_t n) {
    if (n == 0) return p;
    const double sum = static_cast<double>(n - k) * p + static_cast<double>(k) * q;
    if (n > 0 && (n & (n - 1)) == 0) {
        const auto e = static_cast<uint64_t>(std::countr_zero(static_cast<uint32_t>(n)));
        return sum * std::bit_cast<double>((1023 - e) << 52);  // 2^-e
    }
    return sum / static_cast<double>(n);
}
