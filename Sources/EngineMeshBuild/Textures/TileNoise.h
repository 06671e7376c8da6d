#pragma once
// Seamlessly tiling noise over the unit square and the two image filters the
// texture painters need. Every lattice wraps at its integer period, so a
// texture sampled over [0, 1) repeats without seams; every function is pure,
// so one seed gives one picture on every machine and thread count.
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace quarn::TileNoise {

/// Gradient noise at (x, y) on a periodX × periodY lattice that wraps (periods
/// below 1 act as 1), about −1 … 1; 0 at every lattice point. Only the seed's
/// low 32 bits count. A non-finite point, or one whose lattice cell lies past
/// the 64-bit range, answers 0.
float perlin(float x, float y, int64_t periodX, int64_t periodY, int64_t seed);

/// The most octaves a fractal sum adds; later ones would weigh less than a
/// float's last bit at any gain below 1 and their periods would leave the
/// lattice's range.
constexpr int64_t maxOctaves = 32;

/// Octaves of `perlin` (at least 1, at most `maxOctaves`), octave i with seed
/// + 101·i at twice the previous periods and `gain` times its amplitude; the
/// sum over the sum of the amplitudes.
float fbm(float x, float y, int64_t periodX, int64_t periodY, int64_t octaves, int64_t seed, float gain);

/// Ridged octaves (1 − |perlin|)² with seed + 131·i, each after the first
/// weighted by 1.5 × the previous one (clamped to 0 … 1); in [0, 1].
float ridged(float x, float y, int64_t periodX, int64_t periodY, int64_t octaves, int64_t seed, float gain);

/// The nearest and second-nearest feature distance (in cells) and the nearest
/// cell's hash.
struct Cells {
    float f1 = 0;
    float f2 = 0;
    uint32_t id = 0;
    bool operator==(const Cells&) const = default;
};

/// Jittered cell noise on a wrapping periodX × periodY grid: one feature per
/// cell, at its centre moved by jitter × (hash − 0.5) along each axis; the 3 ×
/// 3 cells around the point are searched and ties keep the earlier cell. A
/// non-finite point answers all zeros.
Cells cells(float x, float y, int64_t periodX, int64_t periodY, int64_t seed, float jitter);

/// A writable pointer to one row of a buffer filled in parallel. It owns
/// nothing: the buffer outlives the loop and each row writes only its own.
template <class T> struct SharedPointer {
    T* pointer = nullptr;
    T& operator[](int64_t i) const { return pointer[i]; }
};

/// Where `parallelRows` runs its rows: on the shared pool, or on the calling
/// thread alone (the same bytes, for comparing).
enum class RowThreads : uint8_t { all, one };

/// rows × rowLength elements set to `initial`, then `body(row, first element
/// of the row)` once per row, rows in parallel; returns when all are done.
/// No rows (or a row length of 0 or less) calls nothing and answers empty.
template <class T>
std::vector<T> parallelRows(int64_t rows, int64_t rowLength, T initial,
                            const std::function<void(int64_t, SharedPointer<T>)>& body,
                            RowThreads threads = RowThreads::all);

extern template std::vector<uint8_t> parallelRows(int64_t, int64_t, uint8_t,
                                                  const std::function<void(int64_t, SharedPointer<uint8_t>)>&,
                                                  RowThreads);
extern template std::vector<float> parallelRows(int64_t, int64_t, float,
                                                const std::function<void(int64_t, SharedPointer<float>)>&,
                                                RowThreads);

/// An RGBA8 tangent-space normal map of a tiling height field (row-major,
/// width × height): neighbours wrap at the edges, the slopes are scaled by
/// strength × width / 2 and strength × height / 2, each component n becomes
/// the byte of n·0.5 + 0.5 (0 below 0) and alpha is 255. Empty when the size
/// does not match the heights or is not positive; a non-finite strength
/// draws flat.
std::vector<uint8_t> normalMap(std::span<const float> heights, int64_t width, int64_t height, float strength,
                               RowThreads threads = RowThreads::all);

/// A wrapping box blur on the calling thread: a horizontal then a vertical
/// pass, each the mean of the 2·radius + 1 values around a value. A radius
/// below 0 acts as 0; the input is returned unchanged when the size does not
/// match it.
std::vector<float> blur(std::span<const float> values, int64_t width, int64_t height, int64_t radius);

} // namespace quarn::TileNoise
