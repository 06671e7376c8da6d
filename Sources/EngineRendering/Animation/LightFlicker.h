#pragma once
#include "EngineCore/Coding.h"
#include "EngineScene/Reflection/FieldHints.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quarn {

class World;

/// How a flicker's factor moves.
enum class FlickerStyle : uint8_t { smooth, neonBuzz, strobe };

template <>
struct EnumText<FlickerStyle> : EnumTextFromCases<FlickerStyle> {
    static constexpr std::array<FlickerStyle, 3> allCases = {FlickerStyle::smooth, FlickerStyle::neonBuzz,
                                                             FlickerStyle::strobe};
    static std::string_view name(FlickerStyle value);
};

/// Makes the point and spot light of its entity flicker: each frame the
/// light's own intensity, captured once, times a factor between
/// `minIntensity` and `maxIntensity`. Deterministic for a seed, an entity
/// index and a time.
struct LightFlicker {
    static constexpr std::string_view componentName = "LightFlicker";
    static FieldHintTable fieldHints();

    FlickerStyle style = FlickerStyle::smooth;
    /// Multiples of the light's own intensity.
    float minIntensity = 0.4f;
    float maxIntensity = 1.0f;
    /// Changes per second: the flicker clock runs at time × speed.
    float speed = 6.0f;
    /// Neon and strobe: the chance that a cell is a dropout.
    float dropout = 0.15f;
    int64_t seed = 0;
    bool enabled = true;
    /// Runtime: seconds gathered while enabled.
    double time = 0;
    /// Runtime: the light's own intensity, captured on the first frame that finds a light.
    std::optional<float> baseIntensity;

    LightFlicker() = default;
    LightFlicker(FlickerStyle style, float minIntensity, float maxIntensity, float speed, float dropout, int64_t seed,
                 bool enabled)
        : style(style), minIntensity(minIntensity), maxIntensity(maxIntensity), speed(speed), dropout(dropout),
          seed(seed), enabled(enabled) {}

    bool operator==(const LightFlicker&) const = default;

    /// The factor position in 0…1 at flicker time t for a noise seed.
    float level(float t, uint64_t noiseSeed) const;

    /// The seven settings always, never the runtime state; every key optional.
    void encode(Encoder& encoder) const;
    static LightFlicker decode(Decoder& decoder);
};

/// One frame of every flicker of the world; the body of "builtin.lightFlicker".
/// Main thread.
void runLightFlickers(World& world);

} // namespace quarn
