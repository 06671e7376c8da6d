#include "EngineAssets/AnimationIK/AnimationIKNode.h"

#include "EngineCore/Math/Math+Coding.h"

namespace quarn {

std::string_view EnumText<AnimationIKType>::name(AnimationIKType value) {
    switch (value) {
    case AnimationIKType::twoBoneIK: return "twoBoneIK";
    case AnimationIKType::aim: return "aim";
    case AnimationIKType::chainIK: return "chainIK";
    case AnimationIKType::footPlacement: return "footPlacement";
    }
    return "twoBoneIK";
}

std::optional<AnimationIKType> EnumText<AnimationIKType>::fromName(std::string_view text) {
    for (AnimationIKType type : allCases)
        if (name(type) == text) return type;
    return std::nullopt;
}

void AnimationIKNode::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(name, "name");
    c.encode(type, "type");
    if (type != AnimationIKType::footPlacement || !bones.empty()) c.encode(bones, "bones");
    c.encode(weight, "weight");
    c.encodeIfPresent(weightParameter, "weightParameter");
    c.encodeIfPresent(target, "target");
    c.encodeIfPresent(targetEntity, "targetEntity");
    switch (type) {
    case AnimationIKType::twoBoneIK: c.encodeIfPresent(pole, "pole"); break;
    case AnimationIKType::aim:
        c.encode(aimAxis, "aimAxis");
        c.encode(maxAngle, "maxAngle");
        break;
    case AnimationIKType::chainIK:
        c.encode(iterations, "iterations");
        c.encode(tolerance, "tolerance");
        break;
    case AnimationIKType::footPlacement:
        c.encode(legs, "legs");
        c.encodeIfPresent(pelvis, "pelvis");
        c.encodeIfPresent(pole, "pole");
        c.encode(rayHeight, "rayHeight");
        c.encode(maxStep, "maxStep");
        c.encode(alignFeet, "alignFeet");
        c.encode(lockFeet, "lockFeet");
        c.encode(plantHeight, "plantHeight");
        if (mask != 0xFFFFFFFFu) c.encode(mask, "mask");
        break;
    }
}

AnimationIKNode AnimationIKNode::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    AnimationIKNode n;
    // The type first, so that a missing name becomes the type's.
    n.type = c.decodeIfPresent<AnimationIKType>("type").value_or(AnimationIKType::twoBoneIK);
    n.name = c.decodeIfPresent<std::string>("name").value_or(std::string(EnumText<AnimationIKType>::name(n.type)));
    n.bones = c.decodeIfPresent<std::vector<std::string>>("bones").value_or(std::vector<std::string>{});
    n.weight = c.decodeIfPresent<float>("weight").value_or(1.0f);
    n.weightParameter = c.decodeIfPresent<std::string>("weightParameter");
    n.target = c.decodeIfPresent<vec3>("target");
    n.targetEntity = c.decodeIfPresent<std::string>("targetEntity");
    n.pole = c.decodeIfPresent<vec3>("pole");
    n.aimAxis = c.decodeIfPresent<vec3>("aimAxis").value_or(vec3(0, 0, 1));
    n.maxAngle = c.decodeIfPresent<float>("maxAngle").value_or(60.0f);
    n.iterations = c.decodeIfPresent<int64_t>("iterations").value_or(10);
    n.tolerance = c.decodeIfPresent<float>("tolerance").value_or(0.001f);
    n.legs = c.decodeIfPresent<std::vector<std::vector<std::string>>>("legs").value_or(
        std::vector<std::vector<std::string>>{});
    n.pelvis = c.decodeIfPresent<std::string>("pelvis");
    n.rayHeight = c.decodeIfPresent<float>("rayHeight").value_or(0.6f);
    n.maxStep = c.decodeIfPresent<float>("maxStep").value_or(0.5f);
    n.alignFeet = c.decodeIfPresent<bool>("alignFeet").value_or(true);
    n.lockFeet = c.decodeIfPresent<bool>("lockFeet").value_or(true);
    n.plantHeight = c.decodeIfPresent<float>("plantHeight").value_or(0.04f);
    n.mask = c.decodeIfPresent<uint32_t>("mask").value_or(0xFFFFFFFFu);
    return n;
}

} // namespace quarn
