/*
 * Turns an animation layer into a keyed record and back, and gives its blend mode a text form. The
 * two directions share the same key strings, which are therefore the stored format: a key changed
 * in only one of them makes written layers unreadable.
 */
#include "EngineAssets/Animation/AdditiveAnimationLayer.h"

namespace quarn {

std::string_view EnumText<AnimationLayerBlend>::name(AnimationLayerBlend value) {
    return value == AnimationLayerBlend::override ? "override" : "additive";
}

std::optional<AnimationLayerBlend> EnumText<AnimationLayerBlend>::fromName(std::string_view text) {
    if (text == "additive") return AnimationLayerBlend::additive;
    if (text == "override") return AnimationLayerBlend::override;
    return std::nullopt;
}

void AdditiveAnimationLayer::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(clip, "clip");
    c.encode(weight, "weight");
    c.encode(speed, "speed");
    c.encode(time, "time");
    c.encode(referenceTime, "referenceTime");
    c.encodeIfPresent(blend, "blend");
    c.encodeIfPresent(mask, "mask");
    c.encodeIfPresent(maskTargets, "maskTargets");
}

AdditiveAnimationLayer AdditiveAnimationLayer::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    AdditiveAnimationLayer layer;
    layer.clip = c.decode<AnimationClipHandle>("clip");
    layer.weight = c.decode<float>("weight");
    layer.speed = c.decode<float>("speed");
    layer.time = c.decode<float>("time");
    layer.referenceTime = c.decode<float>("referenceTime");
    // An absent key stays an empty optional rather than becoming additive. The two blend alike but
    // compare unequal, so filling in a default here would make a layer differ from itself after a
    // round trip.
    layer.blend = c.decodeIfPresent<AnimationLayerBlend>("blend");
    layer.mask = c.decodeIfPresent<std::vector<std::string>>("mask");
    layer.maskTargets = c.decodeIfPresent<std::vector<int64_t>>("maskTargets");
    return layer;
}

} // namespace quarn
