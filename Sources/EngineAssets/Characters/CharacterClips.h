#pragma once
// The stock clips of a generated character: each is a pose function of the
// clip's phase, sampled evenly and turned into keyframes on the rig's bones.
// Nothing is stored; every function here is pure.
#include "EngineAssets/Animation/AnimationClip.h"
#include "EngineCore/Math/Vector.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarn {

struct CharacterRig;
enum class CharacterTemplate : uint8_t;

/// The clips a character can have generated.
struct CharacterClips {
    static constexpr std::array<std::string_view, 6> stockNames{"idle", "walk", "run", "jump", "attack", "die"};
    /// True for exactly "idle", "walk" and "run".
    static bool loops(std::string_view name) { return name == "idle" || name == "walk" || name == "run"; }
    static bool isStockName(std::string_view name);

    /// Seconds: per clip and template; 1 for any other name.
    static float duration(std::string_view name, CharacterTemplate bodyTemplate);
    /// The clip's named moments at fractions of `duration`; none for other names.
    static std::vector<AnimationEvent> events(std::string_view name, float duration);
    /// The stock clip for the rig; none for any other name (case matters).
    static std::optional<AnimationClip> clip(std::string_view name, const CharacterRig& rig);
    /// The stock clips the list names, once each, in stock order.
    static std::vector<AnimationClip> clips(std::span<const std::string> names, const CharacterRig& rig);

    /// Per-bone values of one pose, by bone name. Holds a few entries in
    /// place so that sampling a pose allocates nothing.
    class PoseMap {
    public:
        struct Entry {
            std::string_view bone;
            vec3 value;
        };
        static constexpr std::size_t capacity = 16;

        /// Replaces the bone's entry or adds one.
        void set(std::string_view bone, vec3 value);
        const vec3* find(std::string_view bone) const;
        std::size_t size() const { return count_; }
        const Entry* begin() const { return entries_.data(); }
        const Entry* end() const { return entries_.data() + count_; }

    private:
        std::array<Entry, capacity> entries_{};
        std::size_t count_ = 0;
    };

    /// The body at one phase: Euler degrees about X, Y, Z relative to each
    /// bone's rest, the root's move in units of the rig's height factor,
    /// and per-axis scales. Unlisted bones keep their rest.
    struct Pose {
        PoseMap rotations;
        vec3 move{0, 0, 0};
        PoseMap scales;
    };

    /// The template's pose of the clip at phase `p` (0 to 1); `rootHeight`
    /// is the root's rest height per unit of the rig's height factor. Any
    /// other name gives an empty pose.
    static Pose pose(std::string_view name, CharacterTemplate bodyTemplate, float p, float rootHeight);
    /// The root's rest height per unit of height the poses are made for.
    static float rootHeight(const CharacterRig& rig);

    /// A keyed curve of (phase, value) pairs in phase order at `p`, eased
    /// between keys with a smoothstep; the end values outside the keys, 0
    /// without keys.
    static float curve(std::span<const std::pair<float, float>> keys, float p);
    /// Euler degrees to a unit quaternion as the clips turn bones: about Z,
    /// then X, then Y; (x, y, z, w).
    static vec4 rotation(vec3 degrees);
};

} // namespace quarn
