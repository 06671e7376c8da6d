#pragma once
// Sizes and angles shared by the two bakes. Every bound is written with
// comparisons that send NaN to the lower bound, never `std::max`.
#include "EngineCore/Math/Constants.h"
#include "EngineCore/Math/FloatToInteger.h"

#include <cmath>
#include <climits>
#include <cstdint>
#include <optional>

namespace quarn::navigationBake {

/// The most cells or columns a bake ever samples, whatever `maxCells` says:
/// past it a bake would allocate gigabytes.
inline constexpr int64_t cellCap = int64_t(1) << 22;

inline float notBelow(float value, float floor) { return value > floor ? value : floor; }
inline float clampedTo(float value, float lo, float hi) { return value > lo ? (value < hi ? value : hi) : lo; }

/// The cosine under which a surface normal is too steep; level ground only
/// when the slope is not above 0 (NaN included).
inline float slopeCosine(float maxSlope) {
    if (!(maxSlope > 0)) return 1;
    return std::cos(clampedTo(maxSlope, 0, 89.9f) * pi / 180);
}

inline float slopeTangent(float maxSlope) { return std::tan(clampedTo(maxSlope, 0, 89) * pi / 180); }

/// The limit a bake applies: `maxCells`, at least 16 and at most `cellCap`.
inline int64_t appliedCellLimit(int64_t maxCells) {
    return maxCells < 16 ? 16 : (maxCells > cellCap ? cellCap : maxCells);
}

/// ⌈value⌉ for a finite value within the 64-bit range.
inline std::optional<int64_t> ceilToInt64(float value) {
    std::optional<int64_t> f = floorToInt64(-value);
    if (!f || *f == INT64_MIN) return std::nullopt;
    return -*f;
}

/// The cell edge and counts of a bake's grid over an extent of ex × ez.
struct GridSize {
    float edge = 0;
    int64_t columns = 0, rows = 0;
    /// The edge had to grow past the one asked for.
    bool grown = false;
};

/// None when the extent or the edge is not finite and positive. The edge
/// grows to keep columns × rows within the limit; a box much narrower than
/// the grown edge along one axis grows it further, since that axis still
/// counts one whole cell.
inline std::optional<GridSize> gridSize(float ex, float ez, float edge, int64_t limit) {
    if (!std::isfinite(ex) || !std::isfinite(ez) || !std::isfinite(edge) || !(edge > 0)) return std::nullopt;
    GridSize size;
    const float m = float(limit);
    if ((ex / edge) * (ez / edge) > m) {
        edge = std::sqrt(ex * ez / m);
        size.grown = true;
    }
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (!std::isfinite(edge) || !(edge > 0)) return std::nullopt;
        const std::optional<int64_t> nx = ceilToInt64(ex / edge), nz = ceilToInt64(ez / edge);
        if (!nx || !nz) return std::nullopt;
        size.columns = *nx < 1 ? 1 : *nx;
        size.rows = *nz < 1 ? 1 : *nz;
        size.edge = edge;
        int64_t product = 0;
        // Rounding up may pass the limit by a row and a column, never more.
        if (!__builtin_mul_overflow(size.columns, size.rows, &product) &&
            product <= limit + size.columns + size.rows + 1)
            return size;
        const double over = __builtin_mul_overflow(size.columns, size.rows, &product)
                                ? 1e30
                                : double(product) / double(limit);
        const bool thin = size.columns == 1 || size.rows == 1;
        edge *= float(thin ? over : std::sqrt(over)) * 1.001f;
        size.grown = true;
    }
    return std::nullopt;
}

} // namespace quarn::navigationBake
