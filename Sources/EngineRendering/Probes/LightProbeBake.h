#pragma once
#include "EngineCore/Math/Vector.h"
#include "EngineRendering/Lighting/EnvironmentMath.h"
#include "EngineRendering/Probes/IrradianceVolume.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quarn {

struct LightProbeFrame;

/// The baked reflection image of one probe: the six-level lat-long chain of
/// `ReflectionProbeImage`, levels one after another, rows top to bottom,
/// each texel two words of half floats (red | green << 16, blue | alpha << 16).
struct ReflectionProbeBake {
    std::string key;
    /// `ReflectionProbeImage::wordCount` words for a complete bake.
    std::vector<uint32_t> words;

    ReflectionProbeBake() = default;
    ReflectionProbeBake(std::string key, std::vector<uint32_t> words) : key(std::move(key)), words(std::move(words)) {}

    /// Red, green, blue and alpha of texel (x, y) of a level (0 … 5). x is not
    /// checked against the level's width, so it runs on into the next row;
    /// a texel past the words, a level outside 0 … 5 or a negative x or y
    /// gives zeros.
    vec4 texel(int64_t level, int64_t x, int64_t y) const;

    bool operator==(const ReflectionProbeBake&) const = default;
};

/// The baked probes of one irradiance volume: 36 numbers a probe in probe
/// index order, nine spherical-harmonic colours of red, green, blue and a
/// spare, in the volume's own frame. The first spare is the probe's validity
/// (valid above 0.5); the others are ignored.
struct IrradianceVolumeBake {
    std::string key;
    /// The volume's clamped counts at bake time.
    ProbeCounts counts{0, 0, 0};
    std::vector<float> coefficients;

    IrradianceVolumeBake() = default;
    IrradianceVolumeBake(std::string key, ProbeCounts counts, std::vector<float> coefficients)
        : key(std::move(key)), counts(counts), coefficients(std::move(coefficients)) {}

    /// The product of the counts; 0 when any is below 1 or the product does
    /// not fit 64 bits.
    int64_t probeCount() const;
    /// The nine colours of probe i; zeros when its numbers are not all there
    /// (or i is negative).
    SHCoefficients sh(int64_t index) const;
    /// Whether probe i's validity lies above 0.5; false past the end.
    bool isValid(int64_t index) const;
    /// The irradiance the volume lends a surface point, before the volume's
    /// intensity and blend: the valid probes of the point's grid cell,
    /// weighted trilinearly and by facing. None outside the box, without a
    /// valid neighbour, for a bake without probes, for a position, normal
    /// or viewer that is not finite, and where the baked numbers give a
    /// colour that is not finite.
    std::optional<vec3> irradiance(const vec3& at, const vec3& normal, const std::optional<vec3>& viewer,
                                   const IrradianceVolume& volume, const LightProbeFrame& frame) const;

    /// Bit for bit: NaN coefficients compare equal to the same NaN.
    bool operator==(const IrradianceVolumeBake& other) const;
};

} // namespace quarn
