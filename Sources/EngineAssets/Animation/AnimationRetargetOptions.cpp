/*
 * Gives the retarget options their text forms, bone name normalisation, a preset bone map, coding
 * and a hash. The enum names serve in both directions, since parsing compares the text with the
 * name of each case. Decoding starts from default options and overwrites what the data holds, so
 * the defaults stay in the struct's declaration alone. The hash covers the same fields as equality
 * and must be extended along with them.
 */
#include "EngineAssets/Animation/AnimationRetargetOptions.h"

#include "EngineCore/Text/UTF8.h"

#include <bit>

namespace quarn {

std::string_view EnumText<AnimationRetargetOptions::Rotation>::name(AnimationRetargetOptions::Rotation value) {
    switch (value) {
    case AnimationRetargetOptions::Rotation::copy: return "copy";
    case AnimationRetargetOptions::Rotation::local: return "local";
    case AnimationRetargetOptions::Rotation::world: return "world";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast; it then reads
    // as the default mode.
    return "world";
}

std::optional<AnimationRetargetOptions::Rotation>
EnumText<AnimationRetargetOptions::Rotation>::fromName(std::string_view text) {
    // Matches exactly, case included: "world" is found, "World" gives none. A new case must be
    // added to allCases as well, or its name will not parse.
    for (AnimationRetargetOptions::Rotation value : allCases)
        if (name(value) == text) return value;
    return std::nullopt;
}

std::string_view EnumText<AnimationRetargetOptions::Translation>::name(AnimationRetargetOptions::Translation value) {
    switch (value) {
    case AnimationRetargetOptions::Translation::none: return "none";
    case AnimationRetargetOptions::Translation::root: return "root";
    case AnimationRetargetOptions::Translation::all: return "all";
    }
    return "root";
}

std::optional<AnimationRetargetOptions::Translation>
EnumText<AnimationRetargetOptions::Translation>::fromName(std::string_view text) {
    for (AnimationRetargetOptions::Translation value : allCases)
        if (name(value) == text) return value;
    return std::nullopt;
}

std::string AnimationRetargetOptions::normalizedBoneName(std::string_view name) {
    // Cuts at whichever separator comes last, so "rig|a:Left_Arm" leaves "Left_Arm", and the steps
    // below turn that into "leftarm".
    if (std::size_t cut = name.find_last_of(":|"); cut != std::string_view::npos) name = name.substr(cut + 1);
    std::string lower = utf8::lowercased(name);
    std::string kept;
    kept.reserve(lower.size());
    // The loop has no step of its own: decode advances the index past each scalar, which may take
    // several bytes.
    for (std::size_t i = 0; i < lower.size();) {
        char32_t scalar = utf8::decode(lower, i);
        if (utf8::isLetter(scalar) || utf8::isNumber(scalar)) utf8::append(kept, scalar);
    }
    return kept;
}

const std::map<std::string, std::string>& AnimationRetargetOptions::mixamoHumanoid() {
    // Built on the first call and kept until the program ends, so the returned reference can be
    // held.
    static const std::map<std::string, std::string> map = {
        {"Hips", "hips"},           {"Spine", "spine"},          {"Spine1", "chest"},        {"Spine2", "chest"},
        {"Neck", "neck"},           {"Head", "head"},            {"LeftArm", "upperArm.L"},  {"LeftForeArm", "lowerArm.L"},
        {"LeftHand", "hand.L"},     {"RightArm", "upperArm.R"},  {"RightForeArm", "lowerArm.R"}, {"RightHand", "hand.R"},
        {"LeftUpLeg", "upperLeg.L"}, {"LeftLeg", "lowerLeg.L"},  {"LeftFoot", "foot.L"},     {"RightUpLeg", "upperLeg.R"},
        {"RightLeg", "lowerLeg.R"}, {"RightFoot", "foot.R"},
    };
    return map;
}

void AnimationRetargetOptions::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(boneMap, "boneMap");
    c.encode(matchNames, "matchNames");
    c.encode(rotation, "rotation");
    c.encode(translation, "translation");
    c.encodeIfPresent(rootScale, "rootScale");
    c.encode(sampleRate, "sampleRate");
}

AnimationRetargetOptions AnimationRetargetOptions::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    AnimationRetargetOptions o;
    if (auto v = c.decodeIfPresent<std::map<std::string, std::string>>("boneMap")) o.boneMap = std::move(*v);
    // An absent key falls back on the value the default-constructed options already carry.
    o.matchNames = c.decodeIfPresent<bool>("matchNames").value_or(o.matchNames);
    o.rotation = c.decodeIfPresent<Rotation>("rotation").value_or(o.rotation);
    o.translation = c.decodeIfPresent<Translation>("translation").value_or(o.translation);
    // Assigned directly, because an absent scale is itself a meaning: derive the factor from the
    // rest poses.
    o.rootScale = c.decodeIfPresent<float>("rootScale");
    o.sampleRate = c.decodeIfPresent<float>("sampleRate").value_or(o.sampleRate);
    return o;
}

} // namespace quarn

size_t std::hash<quarn::AnimationRetargetOptions>::operator()(
    const quarn::AnimationRetargetOptions& options) const noexcept {
    // The result depends on the order of mixing. That is sound for the bone map because a std::map
    // iterates in key order, so equal maps feed the same sequence.
    auto mix = [](size_t seed, size_t value) { return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2)); };
    // 0 and -0 compare equal but differ in their bits, so both are hashed as 0.
    auto floatHash = [](float f) { return std::hash<uint32_t>()(f == 0 ? 0u : std::bit_cast<uint32_t>(f)); };
    size_t h = 0;
    for (const auto& [from, to] : options.boneMap) {
        h = mix(h, std::hash<std::string>()(from));
        h = mix(h, std::hash<std::string>()(to));
    }
    h = mix(h, size_t(options.matchNames));
    h = mix(h, size_t(options.rotation));
    h = mix(h, size_t(options.translation));
    // An absent scale mixes in a fixed value. A present scale could hash to the same number, which
    // costs only a collision, as equality still tells the two apart.
    h = mix(h, options.rootScale ? floatHash(*options.rootScale) : 0x51ed27u);
    return mix(h, floatHash(options.sampleRate));
}
