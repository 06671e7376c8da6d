/*
 * Picks a single fade out of a world and blends a fade's colour into post-processing settings.
 * Fades do not add up: strongest keeps one copy, and applied changes only lift and gain, leaving
 * the other settings alone.
 */
#include "EngineAssets/Components/ScreenFade.h"

#include "EngineCore/Math/Math+Coding.h"
#include "EngineScene/World/World.h"

namespace quarn {

std::optional<ScreenFade> ScreenFade::strongest(World& world) {
    if (world.count<ScreenFade>() == 0) return std::nullopt;
    std::optional<ScreenFade> best;
    world.query<ScreenFade>([&](Entity, const ScreenFade& fade) {
        // Written as "greater than" so a NaN amount never wins.
        if (!(fade.amount > 0)) return;
        if (!best || fade.amount > best->amount) best = fade;
    });
    return best;
}

std::optional<PostProcessSettings> ScreenFade::applied(const std::optional<PostProcessSettings>& settings) const {
    if (!(amount > 0)) return settings;
    float a = amount > 1 ? 1.0f : amount;
    PostProcessSettings result = settings.value_or(PostProcessSettings::passthrough());
    // Both results are worked out before either is stored, because gain still needs the old lift.
    // Their gap shrinks by 1 - a: lift 0 and gain 1 fading to black at 0.25 give 0 and 0.75.
    vec3 lift = color * a + result.lift * (1 - a);
    vec3 gain = lift + (result.gain - result.lift) * (1 - a);
    result.lift = lift;
    result.gain = gain;
    return result;
}

void ScreenFade::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(color, "color");
    c.encode(amount, "amount");
}

ScreenFade ScreenFade::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    return ScreenFade(c.decode<vec3>("color"), c.decode<float>("amount"));
}

} // namespace quarn
