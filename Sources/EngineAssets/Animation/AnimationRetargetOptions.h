#pragma once
#include "EngineCore/Coding.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

/// How clips move from one skeleton to another.
struct AnimationRetargetOptions {
    /// How rotations transfer.
    enum class Rotation : uint8_t {
        /// Rotation keys unchanged; scale channels stay.
        copy,
        /// Each rotation key corrected by the difference of the two bones'
        /// rest rotations; scale channels are dropped.
        local,
        /// The source motion sampled at `sampleRate`, each target bone
        /// taking its source bone's model-space change; scale channels are
        /// dropped.
        world,
    };
    /// Which target bones receive translation channels.
    enum class Translation : uint8_t {
        none,
        /// Only the root target: the shallowest matched bone whose source has one.
        root,
        /// Every matched bone whose source has one.
        all,
    };

    /// Source bone name to target bone name; keys and values are also
    /// tried in their normalised forms.
    std::map<std::string, std::string> boneMap;
    /// Pair the source bones the map does not name with target bones of the
    /// same (or the same normalised) name.
    bool matchNames = true;
    Rotation rotation = Rotation::world;
    Translation translation = Translation::root;
    /// The factor on transferred translations; none derives it from the rest poses.
    std::optional<float> rootScale;
    /// Samples per second of the clips `world` mode bakes.
    float sampleRate = 30;

    AnimationRetargetOptions() = default;
    AnimationRetargetOptions(std::map<std::string, std::string> boneMap, bool matchNames, Rotation rotation,
                             Translation translation, std::optional<float> rootScale = std::nullopt,
                             float sampleRate = 30)
        : boneMap(std::move(boneMap)), matchNames(matchNames), rotation(rotation), translation(translation),
          rootScale(rootScale), sampleRate(sampleRate) {}

    /// A bone name as names are compared when they differ exactly: the part
    /// after the last ":" or "|" (a namespace or path prefix), lower-cased,
    /// with every character that is neither a letter nor a number dropped.
    /// "mixamorig:LeftArm", "Left_Arm" and "left.arm" all give "leftarm".
    static std::string normalizedBoneName(std::string_view name);
    /// The bone names of Mixamo-style rigs mapped onto the engine's humanoid
    /// bone names (18 pairs; "Spine1" and "Spine2" both name "chest").
    static const std::map<std::string, std::string>& mixamoHumanoid();

    bool operator==(const AnimationRetargetOptions&) const = default;

    /// Every key, except "rootScale" when absent.
    void encode(Encoder& encoder) const;
    /// Every key is optional (a missing or null key takes the default); a
    /// wrong type, or a "rotation" or "translation" outside the cases, fails.
    static AnimationRetargetOptions decode(Decoder& decoder);
};

template <>
struct EnumText<AnimationRetargetOptions::Rotation> {
    static constexpr std::array<AnimationRetargetOptions::Rotation, 3> allCases = {
        AnimationRetargetOptions::Rotation::copy, AnimationRetargetOptions::Rotation::local,
        AnimationRetargetOptions::Rotation::world};
    /// "copy", "local", "world".
    static std::string_view name(AnimationRetargetOptions::Rotation value);
    static std::optional<AnimationRetargetOptions::Rotation> fromName(std::string_view text);
};

template <>
struct EnumText<AnimationRetargetOptions::Translation> {
    static constexpr std::array<AnimationRetargetOptions::Translation, 3> allCases = {
        AnimationRetargetOptions::Translation::none, AnimationRetargetOptions::Translation::root,
        AnimationRetargetOptions::Translation::all};
    /// "none", "root", "all".
    static std::string_view name(AnimationRetargetOptions::Translation value);
    static std::optional<AnimationRetargetOptions::Translation> fromName(std::string_view text);
};

} // namespace quarn

template <>
struct std::hash<quarn::AnimationRetargetOptions> {
    /// Agrees with ==: 0 and -0 hash alike.
    size_t operator()(const quarn::AnimationRetargetOptions& options) const noexcept;
};
