#include "EngineAssets/Sprites/PixelSprite.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quarn {

namespace {

// Every operation in 32-bit floats, in the order written: the byte rounding
// at the end is sensitive to the last bit.
inline float blendValue(PixelSprite::BlendMode::Value mode, float s, float d) {
    using M = PixelSprite::BlendMode;
    switch (mode) {
    case M::normal: return s;
    case M::multiply: return s * d;
    case M::add: return std::min(s + d, 1.0f);
    case M::screen: return s + d - s * d;
    case M::overlay: return d < 0.5f ? 2 * s * d : 1 - 2 * (1 - s) * (1 - d);
    }
    return s;
}

// A palette entry as a layer draws it: straight colour (a fourth lane that
// only pads) and its alpha times the layer's opacity; t not above 0 draws
// nothing.
struct Source {
    float channels[4] = {0, 0, 0, 0};
    float t = 0;
};

using Sources = std::array<Source, 256>;

Sources sourcesOf(const std::vector<PixelColor>& palette, float opacity) {
    Sources sources{};
    std::size_t reachable = std::min<std::size_t>(palette.size(), 255);
    for (std::size_t v = 1; v <= reachable; ++v) {
        const PixelColor& c = palette[v - 1];
        float t = opacity * (float(c.a) / 255);
        if (!(t > 0)) continue;
        sources[v] = {{float(c.r) / 255, float(c.g) / 255, float(c.b) / 255, 0}, t};
    }
    return sources;
}

template <PixelSprite::BlendMode::Value mode>
void drawLayer(const uint8_t* cel, std::size_t count, const Sources& sources, float* buffer) {
    for (std::size_t i = 0; i < count; ++i) {
        const Source& s = sources[cel[i]];
        const float t = s.t;
        if (!(t > 0)) continue;
        float* p = buffer + 4 * i;
        const float A = p[3];
        const float alpha = t + (1 - t) * A;
        // Four equal lanes, so the compiler may do them side by side; the
        // last one's result is replaced by the alpha.
        float out[4];
        for (int k = 0; k < 4; ++k) {
            const float d = p[k];
            const float B = blendValue(mode, s.channels[k], d);
            out[k] = ((1 - t) * A * d + t * ((1 - A) * s.channels[k] + A * B)) / alpha;
        }
        p[0] = out[0];
        p[1] = out[1];
        p[2] = out[2];
        p[3] = alpha;
    }
}

// Halves away from zero. A value not above 0 (NaN included) becomes 0, so
// the scaled value is finite and in 0...255: the truncating conversion is
// defined, and a float minus its whole part is exact.
uint8_t byteOf(float f) {
    const float scaled = std::min(f > 0 ? f : 0.0f, 1.0f) * 255;
    const int32_t whole = int32_t(scaled);
    return uint8_t(whole + (scaled - float(whole) >= 0.5f ? 1 : 0));
}

// `byteOf` over the whole buffer; four lanes at a time where SSE2 is there
// (the same steps, lane by lane), since this is most of a small frame's cost.
void convert(const float* values, uint8_t* bytes, std::size_t count) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1), scale = _mm_set1_ps(255), half = _mm_set1_ps(0.5f);
    auto lanes = [&](const float* at) {
        __m128 f = _mm_loadu_ps(at);
        f = _mm_and_ps(f, _mm_cmpgt_ps(f, zero));
        __m128 scaled = _mm_mul_ps(_mm_min_ps(f, one), scale);
        __m128i whole = _mm_cvttps_epi32(scaled);
        __m128 fraction = _mm_sub_ps(scaled, _mm_cvtepi32_ps(whole));
        // The comparison's all-ones lanes are -1.
        return _mm_sub_epi32(whole, _mm_castps_si128(_mm_cmpge_ps(fraction, half)));
    };
    for (; i + 16 <= count; i += 16) {
        __m128i low = _mm_packs_epi32(lanes(values + i), lanes(values + i + 4));
        __m128i high = _mm_packs_epi32(lanes(values + i + 8), lanes(values + i + 12));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + i), _mm_packus_epi16(low, high));
    }
#endif
    for (; i < count; ++i) bytes[i] = byteOf(values[i]);
}

// The size the queries work in: a document that was not normalised is
// taken at its clamped size, with missing values transparent.
std::size_t side(int64_t size) { return std::size_t(std::clamp<int64_t>(size, 1, PixelSprite::maxSize)); }

} // namespace

float PixelSprite::BlendMode::blend(float s, float over) const { return blendValue(value, s, over); }

Image PixelSprite::image(int64_t frame, std::optional<int64_t> onlyLayer) const {
    const std::size_t w = side(width), h = side(height), count = w * h;
    std::vector<float> buffer(count * 4, 0.0f);
    if (frame >= 0 && frame < int64_t(frames.size())) {
        for (std::size_t index = 0; index < layers.size(); ++index) {
            const Layer& layer = layers[index];
            bool takesPart = onlyLayer ? *onlyLayer == int64_t(index) : layer.visible;
            // A NaN opacity is not above 0 either.
            if (!takesPart || !(layer.opacity > 0)) continue;
            if (std::size_t(frame) >= layer.cels.size()) continue;
            const Cel& cel = layer.cels[std::size_t(frame)];
            Sources sources = sourcesOf(palette, std::min(layer.opacity, 1.0f));
            std::size_t n = std::min(count, cel.size());
            switch (layer.blend.value) {
            case BlendMode::normal: drawLayer<BlendMode::normal>(cel.data(), n, sources, buffer.data()); break;
            case BlendMode::multiply: drawLayer<BlendMode::multiply>(cel.data(), n, sources, buffer.data()); break;
            case BlendMode::add: drawLayer<BlendMode::add>(cel.data(), n, sources, buffer.data()); break;
            case BlendMode::screen: drawLayer<BlendMode::screen>(cel.data(), n, sources, buffer.data()); break;
            case BlendMode::overlay: drawLayer<BlendMode::overlay>(cel.data(), n, sources, buffer.data()); break;
            }
        }
    }
    std::vector<uint8_t> bytes(buffer.size());
    convert(buffer.data(), bytes.data(), buffer.size());
    return Image(int64_t(w), int64_t(h), std::move(bytes));
}

uint8_t PixelSprite::pick(int64_t frame, int64_t x, int64_t y) const {
    if (frame < 0 || frame >= int64_t(frames.size()) || x < 0 || x >= width || y < 0 || y >= height) return 0;
    const std::size_t at = std::size_t(y) * std::size_t(width) + std::size_t(x);
    for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
        if (!layer->visible || !(layer->opacity > 0) || std::size_t(frame) >= layer->cels.size()) continue;
        const Cel& cel = layer->cels[std::size_t(frame)];
        if (at < cel.size() && cel[at] != 0) return cel[at];
    }
    return 0;
}

std::vector<std::string> PixelSprite::compositeRows(int64_t frame) const {
    const std::size_t w = side(width), h = side(height);
    std::vector<std::string> texts(h, std::string(w, transparentCharacter));
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) texts[y][x] = character(pick(frame, int64_t(x), int64_t(y)));
    return texts;
}

std::optional<PixelColor> PixelSprite::color(uint8_t value) const {
    if (value == 0 || value > palette.size()) return std::nullopt;
    return palette[value - 1];
}

std::optional<int64_t> PixelSprite::layerIndex(std::string_view name) const {
    for (std::size_t i = 0; i < layers.size(); ++i)
        if (layers[i].name == name) return int64_t(i);
    return std::nullopt;
}

} // namespace quarn
