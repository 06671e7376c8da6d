#pragma once
#include "EngineAssets/AnimationIK/AnimationGraphParameterType.h"
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Vector.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// The kind of one IK step.
enum class AnimationIKType : uint8_t { twoBoneIK, aim, chainIK, footPlacement };

template <>
struct EnumText<AnimationIKType> : EnumTextFromCases<AnimationIKType> {
    static constexpr std::array<AnimationIKType, 4> allCases = {AnimationIKType::twoBoneIK, AnimationIKType::aim,
                                                                AnimationIKType::chainIK,
                                                                AnimationIKType::footPlacement};
    /// "twoBoneIK", "aim", "chainIK", "footPlacement"; reading is exact.
    static std::string_view name(AnimationIKType value);
};

/// The stored description of one IK step an animator runs after its
/// clips: its kind, the bones it moves, its target, weight and limits.
/// Every JSON key is optional; only the keys of the node's kind are written,
/// so the fields of other kinds return to their defaults when read back.
struct AnimationIKNode {
    /// Decoding without one takes the type's name.
    std::string name;
    AnimationIKType type = AnimationIKType::twoBoneIK;
    /// Root, middle, end for two-bone; the aiming bones, aim bone last; root to tip for a chain.
    std::vector<std::string> bones;
    /// Strength, 0 to 1.
    float weight = 1;
    /// An animator float parameter that multiplies `weight`.
    std::optional<std::string> weightParameter;
    /// The world-space point to reach or look at.
    std::optional<vec3> target;
    /// An entity whose world position is the target when it exists.
    std::optional<std::string> targetEntity;
    /// Bend direction in the animated entity's space.
    std::optional<vec3> pole;
    vec3 aimAxis = vec3(0, 0, 1);
    /// Degrees per update and bone.
    float maxAngle = 60;
    int64_t iterations = 10;
    float tolerance = 0.001f;
    /// Foot placement: hip, knee and ankle of each leg.
    std::vector<std::vector<std::string>> legs;
    std::optional<std::string> pelvis;
    float rayHeight = 0.6f;
    float maxStep = 0.5f;
    bool alignFeet = true;
    bool lockFeet = true;
    float plantHeight = 0.04f;
    uint32_t mask = 0xFFFFFFFFu;

    /// The bones of the kind's fixed count: 3 for two-bone, 0 for foot
    /// placement (which names its bones in `legs` and `pelvis`), none otherwise.
    static std::optional<int64_t> boneCount(AnimationIKType type);

    /// `bones`, then every leg's names in order, then the pelvis; repeats kept.
    std::vector<std::string> allBones() const;
    /// The standard foot-placement node for rigs whose legs are named
    /// "upperLeg.L", "lowerLeg.L", "foot.L" (and ".R") under "hips".
    static AnimationIKNode humanoidFeet(std::string name);

    /// Readable messages for what is wrong with the node, in a fixed order:
    /// the kind's bone rules, the weight range, then (when given) every bone
    /// name missing from `bones` and a weight parameter that is missing from
    /// `parameters` or not a float. Empty when the node is sound.
    std::vector<std::string> problems(
        const std::optional<std::set<std::string, std::less<>>>& bones = std::nullopt,
        const std::optional<std::map<std::string, AnimationGraphParameterType, std::less<>>>& parameters =
            std::nullopt) const;

    bool operator==(const AnimationIKNode&) const = default;

    void encode(Encoder& encoder) const;
    static AnimationIKNode decode(Decoder& decoder);
};

} // namespace quarn
