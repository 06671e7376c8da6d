#include "EngineGraphics/Upscaler.h"
#include "EngineCore/Text/FloatText.h"
#include "EngineGraphics/NumberText.h"

#include <cmath>
#include <vector>

namespace quarn {

std::optional<Upscaler> Upscaler::parse(std::string_view input) {
    std::string text = detail::lowercasedTrimmed(input);
    if (text == "bilinear") return bilinear();
    if (text == "fsr" || text == "fsr1") return fsr1();
    if (text == "metalfx" || text == "metalfx-spatial") return metalFXSpatial();
    if (text == "metalfx-temporal") return metalFXTemporal();
    if (text == "taau") return taau();
    if (text == "fsr3") return fsr3();

    std::vector<std::string_view> parts;
    std::string_view view = text;
    size_t start = 0;
    while (start <= view.size()) {
        size_t end = view.find(':', start);
        if (end == std::string_view::npos) end = view.size();
        if (end > start) parts.push_back(view.substr(start, end - start));
        start = end + 1;
    }
    if (parts.size() != 2) return std::nullopt;
    // Only finite sharpness values: "taau:inf" is refused.
    auto s = detail::parseFloat(parts[1]);
    if (!s || !std::isfinite(*s) || *s < 0) return std::nullopt;
    if (parts[0] == "fsr1" || parts[0] == "fsr") return fsr1(*s);
    if (parts[0] == "taau") return taau(*s);
    if (parts[0] == "fsr3") return fsr3(*s);
    return std::nullopt;
}

std::string Upscaler::description() const {
    std::string s = shortestFloatText(sharpness);
    switch (kind) {
    case Kind::fsr1: return "FSR 1 (sharpness " + s + ")";
    case Kind::taau: return "TAAU (sharpness " + s + ")";
    case Kind::fsr3: return "FSR 3 (sharpness " + s + ")";
    case Kind::bilinear: return "bilinear";
    case Kind::metalFXSpatial: return "MetalFX spatial";
    case Kind::metalFXTemporal: return "MetalFX temporal";
    }
    return "";
}

bool Upscaler::isTemporal() const {
    return kind == Kind::taau || kind == Kind::fsr3 || kind == Kind::metalFXTemporal;
}

float Upscaler::rcasSharpness() const {
    if (kind == Kind::fsr1 || kind == Kind::taau) return std::exp2(-sharpness);
    return 0;
}

UpscalerStage Upscaler::firstStage() const {
    switch (kind) {
    case Kind::fsr1: return UpscalerStage::easu;
    case Kind::taau: return UpscalerStage::taau;
    case Kind::fsr3: return UpscalerStage::fsr3;
    case Kind::bilinear: return UpscalerStage::none;
    case Kind::metalFXSpatial: return UpscalerStage::metalFXSpatial;
    case Kind::metalFXTemporal: return UpscalerStage::metalFXTemporal;
    }
    return UpscalerStage::none;
}

bool Upscaler::operator==(const Upscaler& o) const {
    if (kind != o.kind) return false;
    bool hasSharpness = kind == Kind::fsr1 || kind == Kind::taau || kind == Kind::fsr3;
    return !hasSharpness || sharpness == o.sharpness;
}

float TemporalJitter::halton(int64_t index, int64_t base) {
    if (index <= 0) return 0;
    float f = 1, r = 0;
    int64_t i = index;
    while (i > 0) {
        f = f / static_cast<float>(base);
        r = r + f * static_cast<float>(i % base);
        i = i / base;
    }
    return r;
}

int64_t TemporalJitter::phaseCount(int64_t renderWidth, int64_t outputWidth) {
    float ratio = static_cast<float>(outputWidth) / static_cast<float>(std::max<int64_t>(1, renderWidth));
    return std::max<int64_t>(8, static_cast<int64_t>(std::ceil(ratio * (ratio * 8))));
}

vec2 TemporalJitter::offset(int64_t frame, int64_t phaseCount) {
    int64_t i = frame % std::max<int64_t>(1, phaseCount);
    return {halton(i + 1, 2) - 0.5f, halton(i + 1, 3) - 0.5f};
}

vec2 TemporalJitter::clipOffset(vec2 jitter, PixelSize renderSize) {
    return {2 * jitter.x / static_cast<float>(renderSize.width), -2 * jitter.y / static_cast<float>(renderSize.height)};
}

Mat4 jittered(const Mat4& m, vec2 o) {
    auto column = [o](const vec4& c) { return vec4(c.x + o.x * c.w, c.y + o.y * c.w, c.z, c.w); };
    return Mat4(column(m.c0), column(m.c1), column(m.c2), column(m.c3));
}

namespace {
float f(int64_t v) { return static_cast<float>(v); }
int32_t i32(int64_t v) { return static_cast<int32_t>(v); }
} // namespace

EasuConstants::EasuConstants(PixelSize in, PixelSize out)
    : scale(f(in.width) / f(out.width), f(in.height) / f(out.height)),
      inputMax{i32(in.width - 1), i32(in.height - 1)} {}

RcasConstants::RcasConstants(PixelRect rect, float s)
    : origin{i32(rect.x), i32(rect.y)}, inputMax{i32(rect.width - 1), i32(rect.height - 1)}, sharpness(s),
      padding(0) {}

TaauConstants::TaauConstants(PixelSize in, PixelSize out, const TemporalInputs& inputs, bool resetHistory)
    : inputPerOutput(f(in.width) / f(out.width), f(in.height) / f(out.height)),
      outputPerInput(f(out.width) / f(in.width), f(out.height) / f(in.height)), jitter(inputs.jitter),
      outputSize(f(out.width), f(out.height)), inputMax{i32(in.width - 1), i32(in.height - 1)},
      outputMax{i32(out.width - 1), i32(out.height - 1)}, reset(resetHistory ? 1.0f : 0.0f),
      reversedDepth(inputs.reversedDepth ? 1.0f : 0.0f) {}

BlitConstants::BlitConstants(PixelSize image, PixelSize window) {
    PixelRect r = letterboxRect(image, window);
    origin[0] = i32(r.x);
    origin[1] = i32(r.y);
    outputSize[0] = i32(r.width);
    outputSize[1] = i32(r.height);
    imageSize[0] = i32(image.width);
    imageSize[1] = i32(image.height);
    float ai = f(image.width) / f(image.height), aw = f(window.width) / f(window.height);
    scale = ai < aw ? vec2(ai / aw, 1) : vec2(1, aw / ai);
}

} // namespace quarn
