/*
 * Implements the stored IK step: its type names, bone lists, checks and keyed coding. The type
 * decides which bone rules apply and which keys are written, whereas decoding reads the keys of
 * all types and leaves validation to problems(). A caller that needs a sound node must therefore
 * run that check itself after decoding.
 */
#include "EngineAssets/AnimationIK/AnimationIKNode.h"

#include "EngineCore/CodingDefaults.h"
#include "EngineCore/Math/Math+Coding.h"
#include "EngineCore/Text/FloatText.h"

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

// An empty result means the count varies, as for aim and chainIK; 0 means that `bones` isn't used
// for the type's joints. The minimum counts are enforced in problems(), which has its own numbers
// to keep in step with these.
std::optional<int64_t> AnimationIKNode::boneCount(AnimationIKType type) {
    switch (type) {
    case AnimationIKType::twoBoneIK: return 3;
    case AnimationIKType::footPlacement: return 0;
    case AnimationIKType::aim:
    case AnimationIKType::chainIK: return std::nullopt;
    }
    return std::nullopt;
}

// Two legs of three bones plus a pelvis give seven names when `bones` is empty.
std::vector<std::string> AnimationIKNode::allBones() const {
    std::vector<std::string> all = bones;
    for (const std::vector<std::string>& leg : legs) all.insert(all.end(), leg.begin(), leg.end());
    if (pelvis) all.push_back(*pelvis);
    return all;
}

// Sets only the name, type, legs and pelvis; the rest keeps the field defaults, and `bones` stays
// empty as the type expects.
AnimationIKNode AnimationIKNode::humanoidFeet(std::string name) {
    AnimationIKNode n;
    n.name = std::move(name);
    n.type = AnimationIKType::footPlacement;
    n.legs = {{"upperLeg.L", "lowerLeg.L", "foot.L"}, {"upperLeg.R", "lowerLeg.R", "foot.R"}};
    n.pelvis = "hips";
    return n;
}

// Either argument may be left out, which skips its checks. The rules of the type and the weight
// range need neither.
std::vector<std::string> AnimationIKNode::problems(
    const std::optional<std::set<std::string, std::less<>>>& boneSet,
    const std::optional<std::map<std::string, AnimationGraphParameterType, std::less<>>>& parameters) const {
    std::vector<std::string> out;
    const std::string label = "IK node '" + name + "'";
    switch (type) {
    case AnimationIKType::twoBoneIK:
        if (bones.size() != 3)
            out.push_back(label + " (twoBoneIK) needs 3 bones (root, middle, end), not " + std::to_string(bones.size()));
        break;
    case AnimationIKType::aim:
        if (bones.empty()) out.push_back(label + " (aim) needs at least one bone");
        // Compares with a small length rather than exact zero, since an axis that short gives no
        // dependable direction.
        if (length(aimAxis) < 0.000001f) out.push_back(label + ": aimAxis is zero");
        break;
    case AnimationIKType::chainIK:
        if (bones.size() < 2) out.push_back(label + " (chainIK) needs at least 2 bones (root to tip)");
        break;
    case AnimationIKType::footPlacement:
        if (legs.empty()) {
            out.push_back(label + " (footPlacement) has no legs");
        } else {
            // Legs are counted from 1 in the text: sizes 3 and 2 give "leg 2 needs 3 bones (hip,
            // knee, ankle), not 2".
            for (std::size_t k = 0; k < legs.size(); ++k)
                if (legs[k].size() != 3)
                    out.push_back(label + ": leg " + std::to_string(k + 1) + " needs 3 bones (hip, knee, ankle), not " +
                                  std::to_string(legs[k].size()));
        }
        break;
    }
    // Written as a negated range so that NaN is reported too: both comparisons are false for it,
    // whereas `weight < 0 || weight > 1` would let it through.
    if (!(weight >= 0 && weight <= 1)) out.push_back(label + ": weight " + shortestFloatText(weight) + " is outside 0...1");
    // Covers legs and pelvis as well as `bones`. Repeats are kept, so an unknown bone listed twice
    // is reported twice.
    if (boneSet)
        for (const std::string& bone : allBones())
            if (!boneSet->contains(bone)) out.push_back(label + ": no bone '" + bone + "'");
    if (parameters && weightParameter) {
        auto found = parameters->find(*weightParameter);
        if (found == parameters->end())
            out.push_back(label + ": weightParameter '" + *weightParameter + "' doesn't exist");
        else if (found->second != AnimationGraphParameterType::floatValue)
            out.push_back(label + ": weightParameter '" + *weightParameter + "' isn't a float parameter");
    }
    return out;
}

void AnimationIKNode::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(name, "name");
    c.encode(type, "type");
    // Foot placement normally has no `bones`, so the key is dropped when empty; other types write
    // it even then.
    if (type != AnimationIKType::footPlacement || !bones.empty()) c.encode(bones, "bones");
    c.encode(weight, "weight");
    c.encodeIfPresent(weightParameter, "weightParameter");
    c.encodeIfPresent(target, "target");
    c.encodeIfPresent(targetEntity, "targetEntity");
    // Values set for another type are lost here: a chainIK node with a changed maxAngle reads back
    // with 60.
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
        // All bits set is the field's default, so leaving the key out reads back as the same mask.
        if (mask != 0xFFFFFFFFu) c.encode(mask, "mask");
        break;
    }
}

AnimationIKNode AnimationIKNode::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    AnimationIKNode n;
    // The type first, so that a missing name becomes the type's.
    readDefaulted(c, "type", n.type);
    // Only an absent name is replaced, for example by "aim"; an empty name in the file stays
    // empty.
    n.name = c.decodeIfPresent<std::string>("name").value_or(std::string(EnumText<AnimationIKType>::name(n.type)));
    // From here the order of reading doesn't matter. Keys are read whatever the type, so one
    // belonging to another type is kept in memory until the node is next encoded.
    readDefaulted(c, "bones", n.bones);
    readDefaulted(c, "weight", n.weight);
    n.weightParameter = c.decodeIfPresent<std::string>("weightParameter");
    n.target = c.decodeIfPresent<vec3>("target");
    n.targetEntity = c.decodeIfPresent<std::string>("targetEntity");
    n.pole = c.decodeIfPresent<vec3>("pole");
    readDefaulted(c, "aimAxis", n.aimAxis);
    readDefaulted(c, "maxAngle", n.maxAngle);
    readDefaulted(c, "iterations", n.iterations);
    readDefaulted(c, "tolerance", n.tolerance);
    readDefaulted(c, "legs", n.legs);
    n.pelvis = c.decodeIfPresent<std::string>("pelvis");
    readDefaulted(c, "rayHeight", n.rayHeight);
    readDefaulted(c, "maxStep", n.maxStep);
    readDefaulted(c, "alignFeet", n.alignFeet);
    readDefaulted(c, "lockFeet", n.lockFeet);
    readDefaulted(c, "plantHeight", n.plantHeight);
    readDefaulted(c, "mask", n.mask);
    return n;
}

} // namespace quarn
