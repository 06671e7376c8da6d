#include "EngineGraphics/MipChain.h"
#include "EngineGraphics/CheckedMath.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace quarn {

using detail::checkedMul;
using detail::precondition;

namespace {

const std::array<float, 256>& srgbToLinear() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) {
            double s = i / 255.0;
            t[i] = static_cast<float>(s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4));
        }
        return t;
    }();
    return table;
}

uint8_t linearToSrgbCode(float linear) {
    float encoded;
    if (linear <= 0) encoded = 0;
    else {
        float l = linear > 1 ? 1.0f : linear;
        if (l <= 0.0031308f) encoded = 12.92f * l;
        else encoded = 1.055f * std::pow(l, 1.0f / 2.4f) - 0.055f;
    }
    float code = std::clamp(encoded * 255.0f + 0.5f, 0.0f, 255.0f);
    return static_cast<uint8_t>(code);
}

// The four source texels of output texel (x, y), in averaging order.
struct Taps {
    int64_t x0, x1, y0, y1;
};
Taps taps(int64_t x, int64_t y, int64_t pw, int64_t ph) {
    return {std::min(pw - 1, 2 * x), std::min(pw - 1, 2 * x + 1), std::min(ph - 1, 2 * y),
            std::min(ph - 1, 2 * y + 1)};
}

} // namespace

int64_t MipChain::levelCount(int64_t width, int64_t height) {
    precondition(width >= 1 && height >= 1, "Mip chain of a size below 1");
    return std::bit_width(static_cast<uint64_t>(std::max(width, height)));
}

std::pair<int64_t, int64_t> MipChain::size(int64_t width, int64_t height, int64_t level) {
    if (level >= 64) return {1, 1};
    return {std::max<int64_t>(1, width >> level), std::max<int64_t>(1, height >> level)};
}

std::vector<TextureMipLevel> MipChain::generate(std::span<const uint8_t> pixels, int64_t width, int64_t height,
                                                bool srgb) {
    precondition(width >= 1 && height >= 1, "Mip chain of a size below 1");
    precondition(static_cast<int64_t>(pixels.size()) == checkedMul(checkedMul(width, height), 4),
                 "Mip chain pixel count does not match its size");
    const auto& lin = srgbToLinear();
    int64_t count = levelCount(width, height);
    std::vector<TextureMipLevel> levels;
    levels.reserve(count);
    levels.push_back({width, height, std::vector<uint8_t>(pixels.begin(), pixels.end())});
    for (int64_t i = 1; i < count; ++i) {
        const TextureMipLevel& prev = levels.back();
        auto [w, h] = size(width, height, i);
        std::vector<uint8_t> out(static_cast<size_t>(w * h * 4));
        const uint8_t* src = prev.pixels.data();
        int64_t pw = prev.width, ph = prev.height;
        for (int64_t y = 0; y < h; ++y)
            for (int64_t x = 0; x < w; ++x) {
                Taps t = taps(x, y, pw, ph);
                const uint8_t* a = src + (t.y0 * pw + t.x0) * 4;
                const uint8_t* b = src + (t.y0 * pw + t.x1) * 4;
                const uint8_t* c = src + (t.y1 * pw + t.x0) * 4;
                const uint8_t* d = src + (t.y1 * pw + t.x1) * 4;
                uint8_t* o = out.data() + (y * w + x) * 4;
                for (int ch = 0; ch < 4; ++ch) {
                    if (srgb && ch < 3) {
                        float sum = lin[a[ch]];
                        sum += lin[b[ch]];
                        sum += lin[c[ch]];
                        sum += lin[d[ch]];
                        o[ch] = linearToSrgbCode(sum * 0.25f);
                    } else {
                        o[ch] = static_cast<uint8_t>((a[ch] + b[ch] + c[ch] + d[ch] + 2) / 4);
                    }
                }
            }
        levels.push_back({w, h, std::move(out)});
    }
    return levels;
}

std::vector<TextureMipLevel> MipChain::generateFloat(std::span<const float> pixels, int64_t width, int64_t height,
                                                     bool generateMipmaps) {
    precondition(width >= 0 && height >= 0 &&
                     static_cast<int64_t>(pixels.size()) == checkedMul(checkedMul(width, height), 4),
                 "Mip chain pixel count does not match its size");
    std::vector<TextureMipLevel> levels;
    levels.push_back({width, height, Half::encode(pixels)});
    if (!generateMipmaps) return levels;
    int64_t count = levelCount(width, height);
    std::vector<float> prev(pixels.begin(), pixels.end());
    int64_t pw = width, ph = height;
    for (int64_t i = 1; i < count; ++i) {
        auto [w, h] = size(width, height, i);
        std::vector<float> out(static_cast<size_t>(w * h * 4));
        for (int64_t y = 0; y < h; ++y)
            for (int64_t x = 0; x < w; ++x) {
                Taps t = taps(x, y, pw, ph);
                const float* a = prev.data() + (t.y0 * pw + t.x0) * 4;
                const float* b = prev.data() + (t.y0 * pw + t.x1) * 4;
                const float* c = prev.data() + (t.y1 * pw + t.x0) * 4;
                const float* d = prev.data() + (t.y1 * pw + t.x1) * 4;
                float* o = out.data() + (y * w + x) * 4;
                for (int ch = 0; ch < 4; ++ch) o[ch] = (a[ch] + b[ch] + c[ch] + d[ch]) * 0.25f;
            }
        levels.push_back({w, h, Half::encode(out)});
        prev = std::move(out);
        pw = w;
        ph = h;
    }
    return levels;
}

float Half::value(uint16_t bits) {
    const uint32_t sign = uint32_t(bits & 0x8000u) << 16;
    const uint32_t exponent = (bits >> 10) & 0x1Fu;
    const uint32_t mantissa = bits & 0x3FFu;
    if (exponent == 0x1F) return std::bit_cast<float>(sign | (mantissa ? 0x7FC00000u : 0x7F800000u));
    if (exponent != 0) return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
    // Subnormal halves are mantissa × 2^-24, exact in a float.
    const float magnitude = float(mantissa) * 5.9604645e-8f;
    return sign ? -magnitude : magnitude;
}

uint16_t Half::bits(float value) {
    uint32_t f = std::bit_cast<uint32_t>(value);
    uint16_t sign = static_cast<uint16_t>((f >> 16) & 0x8000u);
    uint32_t exponent = (f >> 23) & 0xFFu;
    uint32_t mantissa = f & 0x7FFFFFu;
    if (exponent == 0xFF) return mantissa ? uint16_t(sign | 0x7E00u) : uint16_t(sign | 0x7C00u);
    if (exponent > 142) return uint16_t(sign | 0x7C00u);
    if (exponent >= 113) {
        uint32_t half = ((exponent - 112) << 10) | (mantissa >> 13);
        uint32_t dropped = mantissa & 0x1FFFu;
        // A carry out of the mantissa moves into the exponent, up to infinity.
        if (dropped > 0x1000u || (dropped == 0x1000u && (half & 1u))) half += 1;
        return uint16_t(sign | half);
    }
    if (exponent >= 102) {
        uint32_t significand = mantissa | 0x800000u;
        uint32_t shift = 126 - exponent;
        uint32_t half = significand >> shift;
        uint32_t dropped = significand & ((1u << shift) - 1);
        uint32_t halfway = 1u << (shift - 1);
        if (dropped > halfway || (dropped == halfway && (half & 1u))) half += 1;
        return uint16_t(sign | half);
    }
    return sign;
}

std::vector<uint8_t> Half::encode(std::span<const float> values) {
    std::vector<uint8_t> out(values.size() * 2);
    for (size_t i = 0; i < values.size(); ++i) {
        uint16_t h = bits(values[i]);
        out[2 * i] = static_cast<uint8_t>(h & 0xFF);
        out[2 * i + 1] = static_cast<uint8_t>(h >> 8);
    }
    return out;
}

} // namespace quarn
