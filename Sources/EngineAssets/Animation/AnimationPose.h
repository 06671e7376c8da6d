#pragma once
#include "EngineCore/Math/Quat.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/World/Transform.h"

#include <cstdint>
#include <span>
#include <vector>

namespace quarn {

class AnimationClip;
struct AdditiveAnimationLayer;

/// The working result of animation: one local transform per target, kept
/// as three contiguous arrays (positions, rotations, scales), and one bit
/// per target telling whether something wrote it.
///
/// Indices passed to the accessors must be below `count()`. The operations
/// never fail: targets beyond a shorter pose are left alone.
class AnimationPose {
public:
    AnimationPose() = default;
    /// The rest transforms, none animated.
    explicit AnimationPose(std::span<const Transform> rest) { reset(rest); }

    /// Starts over from the rest transforms, none animated, keeping the
    /// arrays' room: no allocation once a pose has held that many targets.
    void reset(std::span<const Transform> rest);

    int64_t count() const { return int64_t(positions_.size()); }

    Transform transform(int64_t i) const {
        std::size_t k = std::size_t(i);
        return Transform(positions_[k], rotations_[k], scales_[k]);
    }
    /// Sets the transform; the animated bit is left as it is.
    void setTransform(int64_t i, const Transform& t) {
        std::size_t k = std::size_t(i);
        positions_[k] = t.position;
        rotations_[k] = t.rotation;
        scales_[k] = t.scale;
    }
    vec3& position(int64_t i) { return positions_[std::size_t(i)]; }
    Quat& rotation(int64_t i) { return rotations_[std::size_t(i)]; }
    vec3& scale(int64_t i) { return scales_[std::size_t(i)]; }
    const vec3& position(int64_t i) const { return positions_[std::size_t(i)]; }
    const Quat& rotation(int64_t i) const { return rotations_[std::size_t(i)]; }
    const vec3& scale(int64_t i) const { return scales_[std::size_t(i)]; }

    bool isAnimated(int64_t i) const { return (animated_[std::size_t(i) / 64] >> (std::size_t(i) % 64)) & 1; }
    void setAnimated(int64_t i, bool animated = true) {
        uint64_t bit = uint64_t(1) << (std::size_t(i) % 64);
        uint64_t& word = animated_[std::size_t(i) / 64];
        word = animated ? word | bit : word & ~bit;
    }

    std::span<const vec3> positions() const { return positions_; }
    std::span<const Quat> rotations() const { return rotations_; }
    std::span<const vec3> scales() const { return scales_; }
    /// The transforms as one list (a copy).
    std::vector<Transform> transforms() const;
    /// The animated bits as one list (a copy).
    std::vector<bool> animated() const;

    /// The weighted blend of poses over the rest transforms; see the other
    /// form.
    static AnimationPose blend(std::span<const AnimationPose> poses, std::span<const float> weights,
                               std::span<const Transform> rest);
    /// Writes the weighted blend into `out` (which must not be one of the
    /// poses), allocating nothing once `out` has held `rest.size()` targets.
    /// Weights are divided by their total (all of them, ≤ 0 included); pairs
    /// of weight ≤ 0 add nothing. A target no pose animates keeps its rest
    /// transform, not animated; one that some pose animates is the weighted
    /// sum over the poses (rest for a pose that does not animate it), with
    /// rotations turned into the first one's hemisphere and normalised. With
    /// no weights, no poses, no rest, or a total that is not above 0 or not
    /// finite, `out` is the rest pose.
    static void blend(std::span<const AnimationPose> poses, std::span<const float> weights,
                      std::span<const Transform> rest, AnimationPose& out);

    /// Adds the change from `reference` to `additive`, scaled by `weight`,
    /// to every target below the three poses' counts that `additive`
    /// animates: the position difference, the rotation difference applied
    /// after the current rotation, and the scale ratio (1 for a reference
    /// component of 0). Those targets become animated. The weight is not
    /// clamped (0 changes only the bits; other values extrapolate); one that
    /// is not finite adds nothing.
    void add(const AnimationPose& additive, const AnimationPose& reference, float weight);

    /// Applies one layer whose clip the caller has looked up: the clip is
    /// sampled over the rest at the layer's time wrapped into the clip's
    /// duration (time 0 when the duration is not a positive finite number),
    /// masked by `maskTargets` (a layer with a `mask` but no `maskTargets`
    /// changes nothing), then either moved towards by the weight clamped to
    /// [0, 1] (`override`) or added against the clip sampled at the
    /// reference time (`additive`, or no blend given).
    void apply(const AdditiveAnimationLayer& layer, const AnimationClip& clip, std::span<const Transform> rest);
    /// The same with caller-owned working poses, so that a loop over many
    /// layers allocates nothing once they have grown.
    void apply(const AdditiveAnimationLayer& layer, const AnimationClip& clip, std::span<const Transform> rest,
               AnimationPose& layerPose, AnimationPose& referencePose);

    bool operator==(const AnimationPose&) const = default;

private:
    friend class AnimationClipLanes;
    friend struct AnimationLaneKernel;
    friend void sampleAndBlend(std::span<const struct AnimationBlendInput> inputs, std::span<const Transform> rest,
                               AnimationPose& out);

    std::vector<vec3> positions_;
    std::vector<Quat> rotations_;
    std::vector<vec3> scales_;
    /// Bits past `count()` are always 0, so equality can compare the words.
    std::vector<uint64_t> animated_;
};

} // namespace quarn
