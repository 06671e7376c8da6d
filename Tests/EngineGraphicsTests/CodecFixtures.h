#pragma once
// Deterministic images for codec round trips: a fractal-noise "landscape"
// standing in for natural photographs, and synthetic patterns with hard
// edges, gradients and alpha.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace quarn::testing {

struct RGBA8Fixture {
    std::string name;
    int width, height;
    std::vector<uint8_t> pixels;
};

inline float hashNoise(int x, int y, int seed) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return float((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

inline float valueNoise(float x, float y, int seed) {
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    float fx = x - float(x0), fy = y - float(y0);
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    const float a = hashNoise(x0, y0, seed), b = hashNoise(x0 + 1, y0, seed);
    const float c = hashNoise(x0, y0 + 1, seed), d = hashNoise(x0 + 1, y0 + 1, seed);
    return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

inline float fractal(float x, float y, int seed) {
    float total = 0, amplitude = 0.4f, frequency = 1.0f / 32.0f;
    for (int octave = 0; octave < 6; ++octave) {
        total += amplitude * valueNoise(x * frequency, y * frequency, seed + octave);
        amplitude *= 0.7f;
        frequency *= 2.0f;
    }
    return total;
}

inline uint8_t toByte(float v) { return uint8_t(std::lround(std::fmin(255.0f, std::fmax(0.0f, v * 255.0f)))); }

/// Terrain-like colour from fractal noise with fine texture.
inline RGBA8Fixture naturalFixture(int size = 64) {
    RGBA8Fixture f{"natural", size, size, std::vector<uint8_t>(size_t(size) * size * 4)};
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float h = fractal(float(x), float(y), 1);
            const float m = fractal(float(x) + 100, float(y), 7);
            uint8_t* p = &f.pixels[(size_t(y) * size + x) * 4];
            p[0] = toByte(0.25f + 0.6f * h * m);
            p[1] = toByte(0.15f + 0.7f * h);
            p[2] = toByte(0.1f + 0.5f * (1 - h) * m);
            p[3] = 255;
        }
    return f;
}

/// Hard-edged shapes, a smooth gradient and a stripe pattern.
inline RGBA8Fixture syntheticFixture(int size = 64) {
    RGBA8Fixture f{"synthetic", size, size, std::vector<uint8_t>(size_t(size) * size * 4)};
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            uint8_t* p = &f.pixels[(size_t(y) * size + x) * 4];
            const bool disc = (x - 20) * (x - 20) + (y - 20) * (y - 20) < 150;
            const bool stripe = ((x + y) / 3) % 2 == 0;
            p[0] = disc ? 230 : uint8_t(x * 4);
            p[1] = disc ? 40 : (y > 40 && stripe ? 200 : uint8_t(y * 3));
            p[2] = x > 44 ? 250 : uint8_t(128 + (x ^ y) % 16);
            p[3] = 255;
        }
    return f;
}

/// The natural fixture with an alpha channel of soft and hard cut-outs.
inline RGBA8Fixture alphaFixture(int size = 64) {
    RGBA8Fixture f = naturalFixture(size);
    f.name = "alpha";
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float r = std::sqrt(float((x - 32) * (x - 32) + (y - 32) * (y - 32)));
            const float soft = std::fmin(1.0f, std::fmax(0.0f, (28 - r) / 12));
            f.pixels[(size_t(y) * size + x) * 4 + 3] = x < 8 ? 0 : toByte(soft);
        }
    return f;
}

inline double psnr(const uint8_t* a, const uint8_t* b, size_t texels, int channels) {
    double total = 0;
    for (size_t i = 0; i < texels; ++i)
        for (int ch = 0; ch < channels; ++ch) {
            const double d = double(a[i * 4 + ch]) - double(b[i * 4 + ch]);
            total += d * d;
        }
    const double mse = total / double(texels * channels);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

} // namespace quarn::testing
