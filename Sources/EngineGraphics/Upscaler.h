#pragma once
#include "EngineCore/Math/Mat4.h"
#include "EngineCore/Math/Vector.h"
#include "EngineGraphics/RenderResolution.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

/// The first GPU stage an upscaling method needs.
enum class UpscalerStage : uint8_t { none, easu, metalFXSpatial, metalFXTemporal, taau, fsr3 };

/// How a scene rendered below the window size is enlarged to it.
struct Upscaler {
    enum class Kind : uint8_t { fsr1, taau, fsr3, bilinear, metalFXSpatial, metalFXTemporal };

    Kind kind = Kind::bilinear;
    /// For `fsr1`, `taau` and `fsr3` only.
    float sharpness = 0;

    static Upscaler fsr1(float sharpness = 0.2f) { return {Kind::fsr1, sharpness}; }
    static Upscaler taau(float sharpness = 0.5f) { return {Kind::taau, sharpness}; }
    static Upscaler fsr3(float sharpness = 0.4f) { return {Kind::fsr3, sharpness}; }
    static Upscaler bilinear() { return {Kind::bilinear, 0}; }
    static Upscaler metalFXSpatial() { return {Kind::metalFXSpatial, 0}; }
    static Upscaler metalFXTemporal() { return {Kind::metalFXTemporal, 0}; }

    /// "bilinear", "fsr"/"fsr1", "taau", "fsr3", "metalfx"/"metalfx-spatial",
    /// "metalfx-temporal", or "fsr1:S", "fsr:S", "taau:S", "fsr3:S" with a
    /// finite sharpness S >= 0; case and surrounding white space ignored.
    static std::optional<Upscaler> parse(std::string_view text);

    /// "FSR 1 (sharpness 0.2)", "TAAU (sharpness 0.5)", "FSR 3 (sharpness 0.4)",
    /// "bilinear", "MetalFX spatial", "MetalFX temporal".
    std::string description() const;
    bool isTemporal() const;
    /// 2^-sharpness for `fsr1` and `taau`, 0 otherwise: the final RCAS draw's sharpness.
    float rcasSharpness() const;
    UpscalerStage firstStage() const;

    /// Same case and, where it has one, the same sharpness.
    bool operator==(const Upscaler& o) const;
};

/// The per-frame data temporal upscalers need.
struct TemporalInputs {
    /// Sub-pixel offset of this frame's projection in render pixels, each in [-0.5, 0.5).
    vec2 jitter;
    bool resetHistory = false;
    /// Depth 1 is near and 0 is far.
    bool reversedDepth = false;
    /// The unjittered projection, when the engine supplies it.
    std::optional<Mat4> projection;
    bool operator==(const TemporalInputs&) const = default;
};

/// The sub-pixel camera jitter of temporal upscaling.
namespace TemporalJitter {

/// The radical inverse of `index` in `base`; 0 for index <= 0.
float halton(int64_t index, int64_t base);
/// max(8, ceil(ratio * ratio * 8)) with ratio = output / max(1, render width).
int64_t phaseCount(int64_t renderWidth, int64_t outputWidth);
/// (halton(i + 1, 2) - 0.5, halton(i + 1, 3) - 0.5) with i = frame mod phases.
vec2 offset(int64_t frame, int64_t phaseCount);
/// A pixel jitter in clip space: (2 x / width, -2 y / height).
vec2 clipOffset(vec2 jitter, PixelSize renderSize);

} // namespace TemporalJitter

/// The projection translated by the clip offset: T * m, every column c
/// becoming (c.x + offset.x * c.w, c.y + offset.y * c.w, c.z, c.w).
Mat4 jittered(const Mat4& m, vec2 clipOffset);

// Constant blocks read by the upscaling shaders: 32-bit fields, laid out for
// the GPU. Every integer must fit in 32 bits.

struct EasuConstants {
    vec2 scale;        // input / output, per axis
    int32_t inputMax[2] = {0, 0};

    EasuConstants() = default;
    EasuConstants(PixelSize input, PixelSize output);
};

struct RcasConstants {
    int32_t origin[2] = {0, 0};
    int32_t inputMax[2] = {0, 0};
    float sharpness = 0;
    float padding = 0;

    RcasConstants() = default;
    RcasConstants(PixelRect rect, float sharpness);
};

struct TaauConstants {
    vec2 inputPerOutput;
    vec2 outputPerInput;
    vec2 jitter;
    vec2 outputSize;
    int32_t inputMax[2] = {0, 0};
    int32_t outputMax[2] = {0, 0};
    float reset = 0;
    float reversedDepth = 0;

    TaauConstants() = default;
    TaauConstants(PixelSize input, PixelSize output, const TemporalInputs& inputs, bool reset);
};

struct BlitConstants {
    vec2 scale;
    int32_t origin[2] = {0, 0};
    int32_t outputSize[2] = {0, 0};
    int32_t imageSize[2] = {0, 0};

    BlitConstants() = default;
    /// The letterbox rectangle of the image in the window and the aspect scale.
    BlitConstants(PixelSize image, PixelSize window);
};

static_assert(sizeof(vec2) == 8);
static_assert(sizeof(EasuConstants) == 16 && offsetof(EasuConstants, inputMax) == 8);
static_assert(sizeof(RcasConstants) == 24 && offsetof(RcasConstants, sharpness) == 16);
static_assert(sizeof(TaauConstants) == 56 && offsetof(TaauConstants, inputMax) == 32 &&
              offsetof(TaauConstants, reset) == 48 && offsetof(TaauConstants, reversedDepth) == 52);
static_assert(sizeof(BlitConstants) == 32 && offsetof(BlitConstants, origin) == 8 &&
              offsetof(BlitConstants, outputSize) == 16 && offsetof(BlitConstants, imageSize) == 24);

} // namespace quarn
