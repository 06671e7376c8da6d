// The ragdoll bodies and inverse-kinematics nodes of the four templates,
// and how a build's settings change them.
#include "EngineAssets/Characters/CharacterRig.h"

#include "EngineCore/Text/UTF8.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace characterRigRagdoll {

/// A setting that is not a finite number counts as not given.
std::optional<float> finiteSetting(std::optional<float> value) {
    // Refusing NaN here matters for the floors applied later: std::max returns its first argument
    // when that is NaN, so the floor would not hold.
    if (value && !std::isfinite(*value)) return std::nullopt;
    return value;
}

// X runs from side to side, so a hinge about it swings a limb forwards and backwards.
const vec3 hingeAxis{1, 0, 0};

} // namespace characterRigRagdoll

// Works in three steps: fill in the template's table, drop bodies whose bone the rig lacks, then
// lay the settings over what is left. Without settings the stock bodies come back unchanged, which
// is what hurtboxes() asks for.
std::vector<RagdollBone> CharacterRig::ragdollBones(const std::optional<CharacterRagdoll>& settings) const {
    using namespace characterRigRagdoll;
    const float h = proportions.height;
    // Prefers the radius of the shape built on the bone, so a body follows the character's
    // proportions; the fraction of the height serves when the bone has no such radius.
    const auto R = [&](std::string_view name, float fallback) { return shapeRadius(name).value_or(fallback); };
    std::vector<RagdollBone> bones;
    const auto add = [&](std::string bone, std::optional<std::string> end, float length, float radius,
                         JointKind joint, float swing, float minAngle, float maxAngle) {
        // Ball joints leave the axis unset; it is filled in for hinges alone.
        std::optional<vec3> axis;
        if (joint == JointKind::hinge) axis = hingeAxis;
        bones.emplace_back(std::move(bone), std::move(end), length, radius, std::nullopt, joint, axis, swing, minAngle,
                           maxAngle);
    };
    const auto side = [](const char* base, const char* suffix) { return std::string(base) + suffix; };
    const JointKind ball = JointKind::ball, hinge = JointKind::hinge;
    switch (template_) {
    case CharacterTemplate::humanoid:
        // The numbers after the joint kind are swing, least angle and greatest angle. The first
        // body of each template has 0 for all three. A length of 0 goes with a named end bone,
        // which gives the extent instead.
        add("hips", "spine", 0, R("hips", 0.1f * h), ball, 0, 0, 0);
        add("spine", "neck", 0, R("spine", 0.1f * h), ball, 30, -25, 25);
        add("head", std::nullopt, 0.85f * shapeTop("head"), 0.9f * R("head", 0.1f * h), ball, 40, -50, 50);
        // Elbows and knees bend opposite ways about the same axis: the lower arm may turn from
        // -140 to 5 degrees, the lower leg from -5 to 140. The 5 degrees are the slack past
        // straight.
        for (const char* s : {".L", ".R"}) {
            add(side("upperArm", s), side("lowerArm", s), 0, R(side("upperArm", s), 0.05f * h), ball, 80, -45, 45);
            add(side("lowerArm", s), side("hand", s), 0, R(side("lowerArm", s), 0.045f * h), hinge, 40, -140, 5);
            add(side("upperLeg", s), side("lowerLeg", s), 0, R(side("upperLeg", s), 0.07f * h), ball, 60, -25, 25);
            add(side("lowerLeg", s), side("foot", s), 0, R(side("lowerLeg", s), 0.055f * h), hinge, 40, -5, 140);
        }
        break;
    case CharacterTemplate::quadruped:
        add("hips", "spine", 0, R("hips", 0.1f * h), ball, 0, 0, 0);
        add("spine", "neck", 0, R("spine", 0.1f * h), ball, 25, -20, 20);
        add("head", std::nullopt, shapeTop("head"), R("head", 0.07f * h), ball, 45, -40, 40);
        add("tail", "tailTip", 0, R("tail", 0.03f * h), ball, 60, -20, 20);
        for (const char* s : {".L", ".R"}) {
            add(side("frontUpper", s), side("frontLower", s), 0, R(side("frontUpper", s), 0.05f * h), ball, 50, -15,
                15);
            // Front and back lower legs have mirrored ranges, -120 to 5 against -5 to 120, so the
            // two pairs fold in opposite directions.
            add(side("frontLower", s), side("frontFoot", s), 0, R(side("frontLower", s), 0.04f * h), hinge, 40, -120,
                5);
            add(side("backUpper", s), side("backLower", s), 0, R(side("backUpper", s), 0.05f * h), ball, 50, -15, 15);
            add(side("backLower", s), side("backFoot", s), 0, R(side("backLower", s), 0.04f * h), hinge, 40, -5, 120);
        }
        break;
    case CharacterTemplate::bird:
        add("body", std::nullopt, 0, R("body", 0.12f * h), ball, 0, 0, 0);
        add("neck", "head", 0, R("neck", 0.05f * h), ball, 50, -40, 40);
        add("head", std::nullopt, 0, R("head", 0.07f * h), ball, 40, -40, 40);
        for (const char* s : {".L", ".R"}) {
            add(side("wing", s), side("wingTip", s), 0, R(side("wing", s), 0.02f * h), ball, 70, -30, 30);
            add(side("leg", s), side("shin", s), 0, R(side("leg", s), 0.035f * h), ball, 50, -15, 15);
            // The floor of 0.015 times the height is applied outside R because the shin's own
            // shape can be thinner than the fallback, and R would then return that smaller radius.
            add(side("shin", s), side("foot", s), 0, std::max(R(side("shin", s), 0.015f * h), 0.015f * h), hinge, 40,
                -5, 120);
        }
        break;
    case CharacterTemplate::blob:
        add("body", "top", 0, 0.9f * R("body", 0.3f * h), ball, 0, 0, 0);
        for (const char* s : {".L", ".R"})
            add(side("arm", s), std::nullopt, 0, R(side("arm", s), 0.05f * h), ball, 50, -30, 30);
        break;
    }
    // Runs before the settings are applied, so a setting cannot bring back a body whose bone is
    // missing.
    std::erase_if(bones, [&](const RagdollBone& body) { return !index(body.bone); });
    if (!settings) return bones;

    for (RagdollBone& body : bones) {
        // The first entry for a bone wins and later duplicates are ignored. Names are compared by
        // canonical equivalence, so composed and decomposed spellings of the same letter match.
        auto given = std::find_if(settings->bones.begin(), settings->bones.end(), [&](const CharacterRagdollBone& o) {
            return utf8::canonicallyEqual(o.bone, body.bone);
        });
        if (given == settings->bones.end()) continue;
        // Each value overrides on its own; one that is absent or not finite keeps the stock
        // number. Radius and mass have floors, so a radius of -1 becomes 0.005 and a mass of 0
        // becomes 0.01. Swing and angles are taken as given.
        if (std::optional<float> radius = finiteSetting(given->radius)) body.radius = std::max(*radius, 0.005f);
        if (std::optional<float> swing = finiteSetting(given->swing)) body.swing = *swing;
        if (std::optional<float> minAngle = finiteSetting(given->minAngle)) body.minAngle = *minAngle;
        if (std::optional<float> maxAngle = finiteSetting(given->maxAngle)) body.maxAngle = *maxAngle;
        if (std::optional<float> mass = finiteSetting(given->mass)) body.mass = std::max(*mass, 0.01f);
    }
    return bones;
}

// The template's base mass is scaled by the cube of the height and the square of the width. A
// humanoid of height 2 and width 0.5 weighs 70 * 8 * 0.25 = 140.
float CharacterRig::ragdollMass() const {
    float m = 70;
    switch (template_) {
    case CharacterTemplate::humanoid: m = 70; break;
    case CharacterTemplate::quadruped: m = 35; break;
    case CharacterTemplate::bird: m = 4; break;
    case CharacterTemplate::blob: m = 25; break;
    }
    const float h = proportions.height, w = proportions.width;
    return m * h * h * h * w * w;
}

// Settings enter at two levels: ragdollBones() applies the per-bone entries, and the values for
// the whole body are applied here. A finite total mass is used as given and replaces
// ragdollMass().
Ragdoll CharacterRig::ragdoll(const CharacterRagdoll& settings) const {
    using namespace characterRigRagdoll;
    Ragdoll made(ragdollBones(settings), RagdollMode::animated, 0.6f, 14, 0.5f,
                 finiteSetting(settings.mass).value_or(ragdollMass()), 0.7f, 1, 0xFFFFFFFFu, true);
    // Strength and blend time are changed after construction, so the constructor's values stand
    // when a setting is absent or not finite. Negative settings become 0.
    if (std::optional<float> strength = finiteSetting(settings.strength)) made.strength = std::max(*strength, 0.0f);
    if (std::optional<float> blendTime = finiteSetting(settings.blendTime)) made.blendTime = std::max(*blendTime, 0.0f);
    return made;
}

// Each chain runs from the top of the leg to the foot, followed by the pelvis bone. The names must
// match those the template builders give their bones, so a bone renamed there must be renamed here
// too. The blob has no legs and gives no value, which makes ikNodes() leave out foot placement.
std::optional<CharacterLegChains> CharacterRig::ikLegs() const {
    switch (template_) {
    case CharacterTemplate::humanoid:
        return CharacterLegChains{{{"upperLeg.L", "lowerLeg.L", "foot.L"}, {"upperLeg.R", "lowerLeg.R", "foot.R"}},
                                  "hips"};
    case CharacterTemplate::quadruped:
        return CharacterLegChains{{{"frontUpper.L", "frontLower.L", "frontFoot.L"},
                                   {"frontUpper.R", "frontLower.R", "frontFoot.R"},
                                   {"backUpper.L", "backLower.L", "backFoot.L"},
                                   {"backUpper.R", "backLower.R", "backFoot.R"}},
                                  "hips"};
    case CharacterTemplate::bird:
        return CharacterLegChains{{{"leg.L", "shin.L", "foot.L"}, {"leg.R", "shin.R", "foot.R"}}, "body"};
    case CharacterTemplate::blob: return std::nullopt;
    }
    return std::nullopt;
}

// The first string is the node's name, "Hand.L" with a capital, and differs from the bone "hand.L"
// that ends the chain. Other templates give an empty list, so the hand switch adds nothing for
// them.
std::vector<CharacterArmChain> CharacterRig::ikArms() const {
    if (template_ != CharacterTemplate::humanoid) return {};
    return {{"Hand.L", {"upperArm.L", "lowerArm.L", "hand.L"}}, {"Hand.R", {"upperArm.R", "lowerArm.R", "hand.R"}}};
}

// Bones are listed from the body outwards to the head. The blob has no head bone and turns its
// whole body.
std::vector<std::string> CharacterRig::lookBones() const {
    switch (template_) {
    case CharacterTemplate::humanoid: return {"spine", "chest", "neck", "head"};
    case CharacterTemplate::quadruped:
    case CharacterTemplate::bird: return {"neck", "head"};
    case CharacterTemplate::blob: return {"body"};
    }
    return {};
}

// Appends nodes in a fixed order: feet, look, then left and right hand. A switch that is on still
// adds nothing if the template has no matching chain.
std::vector<AnimationIKNode> CharacterRig::ikNodes(const CharacterIK& switches) const {
    std::vector<AnimationIKNode> nodes;
    const auto node = [](std::string name, AnimationIKType type) {
        AnimationIKNode made;
        made.name = std::move(name);
        made.type = type;
        return made;
    };
    if (switches.footPlacement)
        if (std::optional<CharacterLegChains> chains = ikLegs()) {
            AnimationIKNode feet = node("Feet", AnimationIKType::footPlacement);
            // Faces and toes point towards +Z in these templates. The pole therefore lies in front
            // of the knees for humanoids and quadrupeds, and behind the leg joint for birds.
            feet.pole = template_ == CharacterTemplate::bird ? vec3(0, 0, -1) : vec3(0, 0, 1);
            feet.maxAngle = 60;
            feet.legs = chains->legs;
            feet.pelvis = chains->pelvis;
            // The ray height and step limit follow the leg length, not the height alone: height 2
            // with legs 0.5 gives a reach of 1, so 0.6 and 0.45.
            const float reach = proportions.height * proportions.legs;
            feet.rayHeight = 0.6f * reach;
            feet.maxStep = 0.45f * reach;
            nodes.push_back(std::move(feet));
        }
    if (switches.lookAt) {
        AnimationIKNode look = node("Look", AnimationIKType::aim);
        look.bones = lookBones();
        look.targetEntity = switches.lookTarget;
        look.maxAngle = 35;
        nodes.push_back(std::move(look));
    }
    if (switches.handIK)
        for (const CharacterArmChain& arm : ikArms()) {
            AnimationIKNode hand = node(arm.name, AnimationIKType::twoBoneIK);
            hand.bones = arm.bones;
            // The pole lies behind the body, so elbows point backwards.
            hand.pole = vec3(0, 0, -1);
            hand.maxAngle = 60;
            nodes.push_back(std::move(hand));
        }
    return nodes;
}

} // namespace quarn
