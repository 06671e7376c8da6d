#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Vector.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// The kind of one IK step.
enum class AnimationIKType : uint8_t { twoBoneIK, aim, chainIK, footPlacement };

template <>
struct EnumText<AnimationIKType> {
    static constexpr std::array<AnimationIKType, 4> allCases = {AnimationIKType::twoBoneIK, AnimationIKType::aim,
                                                                AnimationIKType::chainIK,
                                                                AnimationIKType::footPlacement};
    /// "twoBoneIK", "aim", "chainIK", "footPlacement"; reading is exact.
    static std::string_view name(AnimationIKType value);
    static std::optional<AnimationIKType> fromName(std::string_view text);
};

/// The stored description of one IK step an animator runs after its
/// clips: its kind, the bones it moves, its target, weight and limits.
/// Every JSON key is optional; only the keys of the node's kind are written,
/// so the fields of other kinds return to their defaults when read back.
struct AnimationIKNode {
    /// Defaults to the type's name when read without one.
    std::string name = "twoBoneIK";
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

    bool operator==(const AnimationIKNode&) const = default;

    void encode(Encoder& encoder) const;
    static AnimationIKNode decode(Decoder& decoder);
};

} // namespace quarn
