#pragma once
#include "EngineAssets/PostProcessing/PostFX.h"
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/Reflection/FieldHints.h"

#include <optional>
#include <string_view>

namespace quarn {

class World;

/// Fades the whole picture toward a colour through the colour grading of the
/// post-processing settings. Exists only at run time: never saved.
struct ScreenFade {
    static constexpr std::string_view componentName = "ScreenFade";
    static constexpr bool isSerialized = false;
    static FieldHintTable fieldHints() { return {}; }

    /// Linear RGB faded to.
    vec3 color{0, 0, 0};
    /// 1 is the full fade; above 1 acts as 1; 0 or below, or NaN, is off.
    float amount = 0;

    ScreenFade() = default;
    ScreenFade(vec3 color, float amount) : color(color), amount(amount) {}

    /// The fade with the greatest positive amount, the first met on a tie;
    /// none when no fade is on.
    static std::optional<ScreenFade> strongest(World& world);
    /// The settings (the pass-through ones when none are given) with their
    /// lift and gain moved toward `color`; an inactive fade returns `settings`
    /// unchanged.
    std::optional<PostProcessSettings> applied(const std::optional<PostProcessSettings>& settings) const;

    bool operator==(const ScreenFade&) const = default;

    void encode(Encoder& encoder) const;
    /// Both keys are required.
    static ScreenFade decode(Decoder& decoder);
};

} // namespace quarn
