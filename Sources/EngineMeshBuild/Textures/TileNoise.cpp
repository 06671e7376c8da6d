/*
 * Computes tiling gradient and cell noise from a hash of wrapped lattice coordinates, and filters
 * images whose edges wrap the same way. A sample is scaled by its periods, split into a cell and
 * an offset, and the cell is wrapped before hashing, which makes opposite edges agree. The fractal
 * sums repeat the gradient noise at doubling periods. The normal map fills its rows through the
 * parallel row helper, while the blur runs two sliding-window passes over a scratch buffer. No
 * state is kept between calls.
 */
#include "EngineMeshBuild/Textures/TileNoise.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Math/FloatToInteger.h"
#include "EngineCore/Threads/Concurrency.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarn::TileNoise {

namespace {

constexpr int64_t int64Max = std::numeric_limits<int64_t>::max();

// The non-negative remainder: −1 mod p is p − 1.
int64_t wrapped(int64_t a, int64_t p) {
    // Most lookups are already in range; this skips the division, the noise's hottest cost.
    if (a >= 0 && a < p) return a;
    // The remainder takes the sign of a: −1 % 8 is −1, which the next line lifts to 7.
    const int64_t r = a % p;
    return r < 0 ? r + p : r;
}

// Twice the period, held where doubling would leave the 64-bit range.
int64_t doubled(int64_t p) { return p > int64Max / 2 ? p : p * 2; }

// The casts keep the low 32 bits of each coordinate and the products wrap. The shifts fold high
// bits into low ones, which matters because gradientDot reads only the lowest three bits and cells
// reads the two halves separately.
uint32_t latticeHash(int64_t i, int64_t j, uint32_t seedWord) {
    uint32_t h = (uint32_t(i) * 0x9E3779B1u) ^ (uint32_t(j) * 0x85EBCA6Bu) ^ seedWord;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    return h;
}

// Picks one of eight gradients by the low three bits. The axis gradients carry 1.4142, about √2,
// so that they are as long as the diagonal ones.
float gradientDot(uint32_t h, float x, float y) {
    switch (h & 7) {
    case 0: return x + y;
    case 1: return x - y;
    case 2: return -x + y;
    case 3: return -x - y;
    case 4: return 1.4142f * x;
    case 5: return -1.4142f * x;
    case 6: return 1.4142f * y;
    default: return -1.4142f * y;
    }
}

// Goes from 0 to 1 with zero first and second derivatives at both ends, so neighbouring cells join
// without a crease; fade(0.5) is 0.5.
float fade(float t) { return t * t * t * (t * (t * 6 - 15) + 10); }

// The scaled point's lattice cell and the offset into it; none when the point
// is not finite or its cell lies past the 64-bit range.
struct LatticePoint {
    int64_t ix, iy;
    // X and Y are the scaled point before the cell is taken off; fx and fy are what remains, from
    // 0 up to 1.
    float fx, fy, X, Y;
};

std::optional<LatticePoint> latticePoint(float x, float y, int64_t px, int64_t py) {
    // With x = 0.3 and a period of 8, X is 2.4, the cell is 2 and the offset about 0.4.
    const float X = x * float(px), Y = y * float(py);
    const std::optional<int64_t> ix = floorToInt64(X), iy = floorToInt64(Y);
    if (!ix || !iy) return std::nullopt;
    return LatticePoint{*ix, *iy, X - float(*ix), Y - float(*iy), X, Y};
}

// Blends the gradients of the cell's four corners. Both periods must be at least 1, which the
// public callers ensure by clamping.
float perlinAt(float x, float y, int64_t px, int64_t py, int64_t seed) {
    const std::optional<LatticePoint> p = latticePoint(x, y, px, py);
    if (!p) return 0;
    // The far corner wraps as well: at period 4, cell 3 has corners 3 and 0, so the right edge
    // meets the gradients of the left. Wrapping x0 first also keeps x0 + 1 from overflowing.
    const int64_t x0 = wrapped(p->ix, px), x1 = wrapped(x0 + 1, px);
    const int64_t y0 = wrapped(p->iy, py), y1 = wrapped(y0 + 1, py);
    const uint32_t s = uint32_t(seed) * 0x27D4EB2Fu;
    const float fx = p->fx, fy = p->fy;
    // Each corner's gradient is dotted with the vector from that corner to the point, hence the −1
    // on the far sides.
    const float A = gradientDot(latticeHash(x0, y0, s), fx, fy);
    const float B = gradientDot(latticeHash(x1, y0, s), fx - 1, fy);
    const float C = gradientDot(latticeHash(x0, y1, s), fx, fy - 1);
    const float D = gradientDot(latticeHash(x1, y1, s), fx - 1, fy - 1);
    const float u = fade(fx), v = fade(fy);
    const float a = A + u * (B - A);
    const float b = C + u * (D - C);
    return a + v * (b - a);
}

// seed + step·octave, wrapping: only the low 32 bits are read.
int64_t octaveSeed(int64_t seed, int64_t step, int64_t octave) {
    // Done in unsigned arithmetic because signed overflow would be undefined.
    return int64_t(uint64_t(seed) + uint64_t(step) * uint64_t(octave));
}

int64_t octaveCount(int64_t octaves) { return std::clamp<int64_t>(octaves, 1, maxOctaves); }

} // namespace

float perlin(float x, float y, int64_t periodX, int64_t periodY, int64_t seed) {
    return perlinAt(x, y, std::max<int64_t>(periodX, 1), std::max<int64_t>(periodY, 1), seed);
}

float fbm(float x, float y, int64_t periodX, int64_t periodY, int64_t octaves, int64_t seed, float gain) {
    float sum = 0, amplitude = 1, total = 0;
    int64_t px = std::max<int64_t>(periodX, 1), py = std::max<int64_t>(periodY, 1);
    const int64_t count = octaveCount(octaves);
    for (int64_t i = 0; i < count; ++i) {
        sum += amplitude * perlinAt(x, y, px, py, octaveSeed(seed, 101, i));
        total += amplitude;
        amplitude *= gain;
        // A doubled period is still a whole number of cells across the tile, so every octave
        // repeats at the same edges.
        px = doubled(px);
        py = doubled(py);
    }
    // A gain of −1 over two octaves makes total 0, and the division then gives a value the next
    // check turns into 0.
    const float result = sum / total;
    // An outside gain may make the sum meaningless; it never leaves as NaN.
    return std::isfinite(result) ? result : 0.0f;
}

float ridged(float x, float y, int64_t periodX, int64_t periodY, int64_t octaves, int64_t seed, float gain) {
    float sum = 0, amplitude = 1, weight = 1, total = 0;
    int64_t px = std::max<int64_t>(periodX, 1), py = std::max<int64_t>(periodY, 1);
    const int64_t count = octaveCount(octaves);
    for (int64_t i = 0; i < count; ++i) {
        const float n = perlinAt(x, y, px, py, octaveSeed(seed, 131, i));
        // Peaks at 1 where the noise crosses zero, which draws the ridges.
        const float r = (1 - std::abs(n)) * (1 - std::abs(n));
        sum += weight * amplitude * r;
        total += amplitude;
        // Detail fades away from ridges: noise of 0.4 gives r = 0.36 and a next weight of 0.54,
        // while r of 2/3 or more gives full weight. The weight is left out of total, so valleys
        // come out darker instead of being rescaled.
        weight = std::clamp(1.5f * r, 0.0f, 1.0f);
        amplitude *= gain;
        px = doubled(px);
        py = doubled(py);
    }
    const float result = sum / total;
    return std::isfinite(result) ? std::clamp(result, 0.0f, 1.0f) : 0.0f;
}

Cells cells(float x, float y, int64_t periodX, int64_t periodY, int64_t seed, float jitter) {
    const int64_t px = std::max<int64_t>(periodX, 1), py = std::max<int64_t>(periodY, 1);
    const std::optional<LatticePoint> p = latticePoint(x, y, px, py);
    if (!p) return {};
    const uint32_t s = (uint32_t(seed) * 0x165667B1u) ^ 0x2C1B3C6Du;
    // The starting 9s lie beyond reach: with jitter in 0 … 1 a searched feature is at most about
    // 2.83 cells away, so both distances get replaced.
    Cells out{9, 9, 0};
    for (int64_t dy = -1; dy <= 1; ++dy)
        for (int64_t dx = -1; dx <= 1; ++dx) {
            // Wrapped before the step, so a cell at the range's end cannot overflow.
            const int64_t wx = wrapped(wrapped(p->ix, px) + dx, px), wy = wrapped(wrapped(p->iy, py) + dy, py);
            const uint32_t h = latticeHash(wx, wy, s);
            // The distance uses the unwrapped cell, though the hash used the wrapped one. A
            // neighbour across the seam thus has the feature of the far side but is measured as
            // lying next to the point.
            const float cx = float(p->ix) + float(dx), cy = float(p->iy) + float(dy);
            // The low 16 bits of the hash move the feature along x and the high 16 along y. With
            // jitter 0 it sits at the cell's centre.
            const float ox = jitter * (float(h & 0xFFFFu) / 65535.0f - 0.5f) + 0.5f + cx - p->X;
            const float oy = jitter * (float(h >> 16) / 65535.0f - 0.5f) + 0.5f + cy - p->Y;
            const float d = std::sqrt(ox * ox + oy * oy);
            if (d < out.f1) {
                // The old nearest moves to second place before it is overwritten. A feature at
                // exactly f1 takes the other branch and leaves id alone.
                out.f2 = out.f1;
                out.f1 = d;
                out.id = h;
            } else if (d < out.f2) {
                out.f2 = d;
            }
        }
    return out;
}

template <class T>
std::vector<T> parallelRows(int64_t rows, int64_t rowLength, T initial,
                            const std::function<void(int64_t, SharedPointer<T>)>& body, RowThreads threads) {
    if (rows <= 0 || rowLength <= 0) return {};
    // Dividing the limit tests the byte count without forming a product that could itself
    // overflow.
    if (rows > std::numeric_limits<std::ptrdiff_t>::max() / int64_t(sizeof(T)) / rowLength)
        engineFatal("parallelRows: " + std::to_string(rows) + " rows of " + std::to_string(rowLength) +
                    " elements do not fit in memory");
    std::vector<T> out(std::size_t(rows * rowLength), initial);
    T* data = out.data();
    if (threads == RowThreads::one) {
        for (int64_t row = 0; row < rows; ++row) body(row, SharedPointer<T>{data + row * rowLength});
    } else {
        // The body is shared by all rows and may run on several threads at once, so it must write
        // nothing but its own row.
        concurrentPerform(rows, [&](int64_t row) { body(row, SharedPointer<T>{data + row * rowLength}); });
    }
    return out;
}

// The template's body is visible only here, so another element type needs its own instantiation
// beside these, and an extern declaration in the header.
template std::vector<uint8_t> parallelRows(int64_t, int64_t, uint8_t,
                                           const std::function<void(int64_t, SharedPointer<uint8_t>)>&, RowThreads);
template std::vector<float> parallelRows(int64_t, int64_t, float,
                                         const std::function<void(int64_t, SharedPointer<float>)>&, RowThreads);

namespace {

bool sizeMatches(std::size_t count, int64_t width, int64_t height) {
    // The division comes before the product below, so width * height cannot overflow.
    if (width <= 0 || height <= 0 || width > int64Max / height) return false;
    return uint64_t(width * height) == count;
}

uint8_t normalByte(float c) {
    const float v = c * 0.5f + 0.5f;
    // Written as a negation so that NaN also ends as 0. For the rest, 0 becomes 128 and 1 becomes
    // 255.
    if (!(v > 0)) return 0;
    return uint8_t(floorToInt64(std::min(v, 1.0f) * 255 + 0.5f).value_or(0));
}

// The largest radius a blur honours: a window wider than any image already
// wraps it many times over, and the window sums stay in range.
constexpr int64_t maxBlurRadius = int64_t(1) << 40;

// One sliding-window pass over `lines` lines of `length` values, `step`
// apart inside a line and `lineStep` apart between lines.
void boxPass(const float* in, float* out, int64_t lines, int64_t length, int64_t lineStep, int64_t step,
             int64_t radius, float scale) {
    // The window holds the value itself and radius values on each side, so it is odd.
    const int64_t window = 2 * radius + 1;
    for (int64_t line = 0; line < lines; ++line) {
        const float* src = in + line * lineStep;
        // The output must not overlap the input: the slide below still reads source values at
        // positions already written.
        float* dst = out + line * lineStep;
        auto at = [&](int64_t k) { return src[wrapped(k, length) * step]; };
        float sum = 0;
        if (window <= length) {
            for (int64_t k = -radius; k <= radius; ++k) sum += at(k);
        } else {
            // Whole turns around the line, then the part turn left over.
            float lineSum = 0;
            for (int64_t k = 0; k < length; ++k) lineSum += at(k);
            // With length 4 and radius 3 the window is 7: one whole turn, then 3 more values from
            // k = −3, which are indexes 1, 2 and 3.
            sum = float(window / length) * lineSum;
            for (int64_t k = -radius, rest = window % length; rest > 0; ++k, --rest) sum += at(k);
        }
        if (window <= length) {
            // The window's ends step at most one turn past either edge.
            for (int64_t x = 0; x < length; ++x) {
                dst[x * step] = scale * sum;
                // These two indexes hide the buffer parameters of the same names. The value
                // entering on the right and the one leaving on the left update the sum, so the
                // cost per value does not grow with the radius.
                const int64_t in = x + radius + 1, out = x - radius;
                sum += src[(in >= length ? in - length : in) * step] - src[(out < 0 ? out + length : out) * step];
            }
        } else {
            for (int64_t x = 0; x < length; ++x) {
                dst[x * step] = scale * sum;
                // Here the ends can lie several turns away, so each lookup takes the full wrap.
                sum += at(x + radius + 1) - at(x - radius);
            }
        }
    }
}

} // namespace

std::vector<uint8_t> normalMap(std::span<const float> heights, int64_t width, int64_t height, float strength,
                               RowThreads threads) {
    if (!sizeMatches(heights.size(), width, height)) return {};
    if (!std::isfinite(strength)) strength = 0;
    // The differences below span two texels, or 2 / width of the tile, so dividing by that span is
    // multiplying by width / 2.
    const float sx = strength * float(width) * 0.5f, sy = strength * float(height) * 0.5f;
    const float* h = heights.data();
    // The fill of 255 supplies the alpha, as the body writes only the first three bytes of each
    // pixel.
    return parallelRows<uint8_t>(
        height, width * 4, 255,
        [&](int64_t y, SharedPointer<uint8_t> row) {
            const int64_t up = wrapped(y - 1, height) * width, down = wrapped(y + 1, height) * width;
            const float* line = h + y * width;
            for (int64_t x = 0; x < width; ++x) {
                const float dx = line[wrapped(x + 1, width)] - line[wrapped(x - 1, width)];
                const float dy = h[down + x] - h[up + x];
                // Red falls where the height grows to the right, green rises where it grows down
                // the rows. With width 256, strength 1, dx = 0.01 and dy = 0, nx is −1.28 and the
                // pixel becomes 27, 128, 206; flat ground gives 128, 128, 255.
                float nx = -sx * dx, ny = sy * dy, nz = 1;
                const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
                nx /= length;
                ny /= length;
                nz /= length;
                row[4 * x] = normalByte(nx);
                row[4 * x + 1] = normalByte(ny);
                row[4 * x + 2] = normalByte(nz);
            }
        },
        threads);
}

std::vector<float> blur(std::span<const float> values, int64_t width, int64_t height, int64_t radius) {
    // Copied up front so that the early return can hand back the input; otherwise the second pass
    // overwrites it.
    std::vector<float> result(values.begin(), values.end());
    if (!sizeMatches(values.size(), width, height) || radius <= 0) return result;
    radius = std::min(radius, maxBlurRadius);
    const float scale = 1.0f / float(2 * radius + 1);
    std::vector<float> scratch(values.size(), 0.0f);
    // Lines are rows here, with neighbours 1 apart. The second pass swaps the roles: lines are
    // columns, starting 1 apart, with neighbours a whole width apart.
    boxPass(values.data(), scratch.data(), height, width, width, 1, radius, scale);
    boxPass(scratch.data(), result.data(), width, height, 1, width, radius, scale);
    return result;
}

} // namespace quarn::TileNoise
