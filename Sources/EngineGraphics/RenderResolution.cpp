#include "EngineGraphics/RenderResolution.h"
#include "EngineCore/Text/FloatText.h"
#include "EngineGraphics/GraphicsError.h"
#include "EngineGraphics/NumberText.h"
#include "EngineGraphics/RenderQuality.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarn {

// RenderQuality

namespace {
struct QualityRow {
    std::string_view name;
    int64_t sampleCount, shadowMapSize, shadowFilterRadius, shadowCascades;
    bool bloom;
};
constexpr QualityRow qualityTable[] = {
    {"low", 1, 1024, 0, 2, false},
    {"medium", 2, 2048, 1, 3, true},
    {"high", 4, 2048, 1, 4, true},
    {"ultra", 8, 4096, 2, 4, true},
};
} // namespace

const std::array<RenderQuality, 4>& RenderQuality::allCases() {
    static const std::array<RenderQuality, 4> cases{low, medium, high, ultra};
    return cases;
}
std::string_view RenderQuality::name() const { return qualityTable[value].name; }
std::optional<RenderQuality> RenderQuality::fromName(std::string_view text) {
    for (RenderQuality q : allCases())
        if (q.name() == text) return q;
    return std::nullopt;
}
int64_t RenderQuality::sampleCount() const { return qualityTable[value].sampleCount; }
int64_t RenderQuality::shadowMapSize() const { return qualityTable[value].shadowMapSize; }
int64_t RenderQuality::shadowFilterRadius() const { return qualityTable[value].shadowFilterRadius; }
int64_t RenderQuality::shadowCascades() const { return qualityTable[value].shadowCascades; }
bool RenderQuality::bloom() const { return qualityTable[value].bloom; }

// RenderResolution

const std::vector<RenderResolution::Preset>& RenderResolution::presets() {
    static const std::vector<Preset> list{
        {"144p", fixed(256, 144)},     {"240p", fixed(426, 240)},     {"360p", fixed(640, 360)},
        {"480p", fixed(854, 480)},     {"540p", fixed(960, 540)},     {"720p", fixed(1280, 720)},
        {"1080p", fixed(1920, 1080)},  {"1440p", fixed(2560, 1440)},  {"4k", fixed(3840, 2160)},
        {"5k", fixed(5120, 2880)},     {"8k", fixed(7680, 4320)},     {"12k", fixed(11520, 6480)},
        {"16k", fixed(15360, 8640)},
    };
    return list;
}

const std::vector<RenderResolution::ScaleMode>& RenderResolution::scaleModes() {
    static const std::vector<ScaleMode> list{
        {"quality", 1.5f}, {"balanced", 1.7f}, {"performance", 2.0f}, {"ultraperformance", 3.0f}};
    return list;
}

namespace {

// Splits at every `separator`, dropping empty pieces.
std::vector<std::string_view> pieces(std::string_view text, char separator) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::optional<int64_t> positiveInteger(std::string_view text) {
    auto n = detail::parseInteger(text);
    if (!n || *n <= 0) return std::nullopt;
    return n;
}

} // namespace

std::optional<RenderResolution> RenderResolution::parse(std::string_view input) {
    std::string text = detail::lowercasedTrimmed(input);
    if (text == "native") return native();
    for (const Preset& p : presets())
        if (p.name == text) return p.resolution;
    std::string undashed;
    for (char c : text)
        if (c != '-') undashed += c;
    for (const ScaleMode& m : scaleModes())
        if (m.name == undashed) return scaled(m.factor);
    std::string_view view = text;
    if (!view.empty() && view.back() == 'x') {
        // Only finite factors: "infx" and an overflowing "1e99x" are no factors.
        auto f = detail::parseFloat(view.substr(0, view.size() - 1));
        if (f && std::isfinite(*f) && *f >= 1) return scaled(*f);
    }
    auto parts = pieces(view, 'x');
    if (parts.size() == 2) {
        auto w = positiveInteger(parts[0]), h = positiveInteger(parts[1]);
        if (w && h) return fixed(*w, *h);
    }
    if (!view.empty() && view.back() == 'p') {
        if (auto n = positiveInteger(view.substr(0, view.size() - 1))) {
            int64_t scaledHeight;
            // A height whose 16:9 width does not fit is no size either.
            if (!__builtin_mul_overflow(*n, int64_t(16), &scaledHeight) &&
                !__builtin_add_overflow(scaledHeight, int64_t(8), &scaledHeight))
                return fixed(2 * (scaledHeight / 18), *n);
        }
    }
    if (!view.empty() && view.back() == 'k') {
        if (auto n = positiveInteger(view.substr(0, view.size() - 1))) {
            int64_t w, h;
            if (!__builtin_mul_overflow(*n, int64_t(960), &w) && !__builtin_mul_overflow(*n, int64_t(540), &h))
                return fixed(w, h);
        }
    }
    return std::nullopt;
}

std::string RenderResolution::description() const {
    switch (kind) {
    case Kind::native: return "native";
    case Kind::fixed:
        for (const Preset& p : presets())
            if (p.resolution.width == width && p.resolution.height == height)
                return std::string(p.name) + " (" + std::to_string(width) + "x" + std::to_string(height) + ")";
        return std::to_string(width) + "x" + std::to_string(height);
    case Kind::scaled:
        for (const ScaleMode& m : scaleModes())
            if (m.factor == factor)
                return std::string(m.name) + " (1/" + shortestFloatText(factor) + ")";
        return "1/" + shortestFloatText(factor);
    }
    return "";
}

std::optional<PixelSize> RenderResolution::size() const {
    if (kind == Kind::fixed) return PixelSize{width, height};
    return std::nullopt;
}

std::optional<PixelSize> RenderResolution::size(PixelSize window) const {
    switch (kind) {
    case Kind::fixed: return PixelSize{width, height};
    case Kind::native: return std::nullopt;
    case Kind::scaled: {
        // A factor from outside that divides to no size (NaN, 0, negative,
        // infinite) leaves the window's size.
        const float f = std::isfinite(factor) && factor > 0 ? factor : 1.0f;
        auto axis = [f](int64_t extent) {
            const double divided = std::round(static_cast<double>(extent) / static_cast<double>(f));
            return divided >= 9.0e18 ? INT64_MAX : std::max<int64_t>(1, static_cast<int64_t>(divided));
        };
        return PixelSize{axis(window.width), axis(window.height)};
    }
    }
    return std::nullopt;
}

int64_t RenderResolution::affordableSampleCount(int64_t requested) const {
    if (kind != Kind::fixed) return requested;
    // 128-bit products: fixed sizes come from settings text and may be huge.
    unsigned __int128 p = static_cast<unsigned __int128>(std::max<int64_t>(width, 0)) *
                          static_cast<unsigned __int128>(std::max<int64_t>(height, 0));
    const unsigned __int128 budget = static_cast<unsigned __int128>(1) << 32;
    if (requested >= 8 && p * 64 <= budget) return 8;
    if (requested >= 4 && p * 32 <= budget) return 4;
    if (requested >= 2 && p * 16 <= budget) return 2;
    return 1;
}

bool RenderResolution::operator==(const RenderResolution& o) const {
    if (kind != o.kind) return false;
    switch (kind) {
    case Kind::fixed: return width == o.width && height == o.height;
    case Kind::scaled: return factor == o.factor;
    case Kind::native: return true;
    }
    return false;
}

PixelRect letterboxRect(PixelSize image, PixelSize window) {
    int64_t iw = image.width, ih = image.height, ww = window.width, wh = window.height;
    int64_t w, h;
    if (iw * wh < ih * ww) {
        h = wh;
        w = std::max<int64_t>(1, (wh * iw + ih / 2) / ih);
    } else {
        w = ww;
        h = std::max<int64_t>(1, (ww * ih + iw / 2) / iw);
    }
    return {(ww - w) / 2, (wh - h) / 2, w, h};
}

// RenderTargetSizing

RenderTargetSizing::RenderTargetSizing(int64_t w, int64_t h, int64_t max)
    : width(0), height(0), maxSize(std::max<int64_t>(1, max)) {
    width = std::clamp<int64_t>(w, 1, maxSize);
    height = std::clamp<int64_t>(h, 1, maxSize);
}

bool RenderTargetSizing::update(int64_t w, int64_t h) {
    int64_t cw = std::clamp<int64_t>(w, 1, maxSize), ch = std::clamp<int64_t>(h, 1, maxSize);
    if (cw == width && ch == height) return false;
    width = cw;
    height = ch;
    return true;
}

PixelSize RenderTargetSizing::pixels(vec2 points, float scale) {
    return {std::llround(points.x * scale), std::llround(points.y * scale)};
}

// RenderTargetDescriptor

void RenderTargetDescriptor::validate(int64_t maxSize) const {
    if (width < 1 || height < 1 || width > maxSize || height > maxSize)
        throw GraphicsError("Render target size " + std::to_string(width) + "x" + std::to_string(height) +
                            " is outside 1..." + std::to_string(maxSize));
    if (format != TextureFormat::rgba8Srgb && format != TextureFormat::rgba16Float)
        throw GraphicsError("Render targets are .rgba8Srgb or .rgba16Float, not " + std::string(format.name()));
    if (depth && format != TextureFormat::rgba8Srgb)
        throw GraphicsError("Only .rgba8Srgb render targets can have depth");
    if (!depth && multisampled) throw GraphicsError("Color-only render targets are single-sample");
}

// MARK: Pixel rectangles

namespace {

int64_t pixelRectAdd(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return sum;
}

// |a - b| + 1, saturating.
int64_t pixelRectSpan(int64_t a, int64_t b) {
    __int128 d = __int128(a) - __int128(b);
    if (d < 0) d = -d;
    d += 1;
    return d > __int128(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max() : int64_t(d);
}

} // namespace

PixelRect PixelRect::corners(PixelPoint corner, PixelPoint other) {
    return {std::min(corner.x, other.x), std::min(corner.y, other.y), pixelRectSpan(corner.x, other.x),
            pixelRectSpan(corner.y, other.y)};
}

int64_t PixelRect::maxX() const { return pixelRectAdd(x, width); }
int64_t PixelRect::maxY() const { return pixelRectAdd(y, height); }

bool PixelRect::contains(PixelPoint p) const { return x <= p.x && p.x < maxX() && y <= p.y && p.y < maxY(); }

PixelRect PixelRect::clamped(int64_t canvasWidth, int64_t canvasHeight) const {
    const int64_t left = std::max<int64_t>(x, 0), right = std::min(maxX(), canvasWidth);
    const int64_t top = std::max<int64_t>(y, 0), bottom = std::min(maxY(), canvasHeight);
    // The differences cannot overflow: left and top are not negative.
    return {left, top, std::max<int64_t>(0, right - left), std::max<int64_t>(0, bottom - top)};
}

PixelRect PixelRect::offsetBy(int64_t dx, int64_t dy) const {
    return {pixelRectAdd(x, dx), pixelRectAdd(y, dy), width, height};
}


} // namespace quarn
