// The one interpolation of the geometry. Every coordinate that "runs from p to
// q over n steps" is computed here, in exactly this order of operations, so
// that the same settings give the same bits on every platform and compiler
// (the project builds with -ffp-contract=off so no multiply-add is fused).
#pragma once

#include <cstdint>

// The value at step k (0 <= k <= n) of a run from p to q over n steps:
// (double(n - k) * p + double(k) * q) / double(n).
// Over zero steps (a one-row face, a tile of one or two rows) the run never
// leaves its start, and the start value is returned instead of 0/0.
inline double Interpolate(double p, double q, int32_t k, int32_t n) {
    if (n == 0) return p;
    return (static_cast<double>(n - k) * p + static_cast<double>(k) * q) / static_cast<double>(n);
}
