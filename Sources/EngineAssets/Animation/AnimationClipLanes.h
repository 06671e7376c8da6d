#pragma once
#include "EngineAssets/Animation/AnimationSampler.h"
#include "EngineScene/World/Transform.h"

#include <cstdint>
#include <span>
#include <vector>

namespace quarn {

struct AnimationChannel;
class AnimationClipLanes;
class AnimationPose;

/// Where one playback of one clip last sampled: per key-time list of the
/// clip, the key it fell in and its fraction into that key's segment. A
/// playback that moves forward finds its keys from there in a step or two
/// instead of searching; any other time is searched for, so a cursor only
/// ever saves work and never changes a result. Owned by the caller, one per
/// playback; bound to the clip it last sampled (another clip rebinds it,
/// allocating only when that clip has more key-time lists than it held).
class AnimationCursor {
public:
    AnimationCursor() = default;

private:
    friend class AnimationClipLanes;
    friend struct AnimationLaneKernel;
    friend void sampleAndBlend(std::span<const struct AnimationBlendInput> inputs, std::span<const Transform> rest,
                               AnimationPose& out);
    struct Segment {
        uint32_t key = 0;
        float u = 0;
    };
    const AnimationClipLanes* clip_ = nullptr;
    std::vector<Segment> segments_;
};

/// One clip's share of a blend: the clip, its time, its weight and
/// optionally the playback's cursor.
struct AnimationBlendInput {
    const AnimationClipLanes* clip = nullptr;
    float time = 0;
    float weight = 0;
    AnimationCursor* cursor = nullptr;
};

/// A clip's channels laid out to be sampled four targets at a time: the
/// targets in groups of four, one lane each; for every group and field the
/// keys of the four lanes side by side, component by component; the keys of
/// all groups that share a key-time list interleaved key by key, so a
/// playback moving forward reads the clip in order. Built from the channels
/// when a clip is made (the clip's file stays as it is) and immutable after;
/// any number of threads may sample one at once.
///
/// Results are the channels' own samplers': lerp for positions and scales,
/// slerp for rotations (a linear blend, normalised, for keys less than about
/// 3.6° apart; elsewhere the angle's sines from polynomials, to a few parts
/// in 10⁷), the earlier key for steps and the end keys outside the key range. Lanes whose tracks do not share a key-time list or
/// interpolation are gathered one by one; cubic-spline tracks are sampled by
/// their sampler, lane by lane.
class AnimationClipLanes {
public:
    AnimationClipLanes() = default;
    /// The channels as a clip keeps them: playable, and when two address the
    /// same target and path, the later wins.
    explicit AnimationClipLanes(std::span<const AnimationChannel> channels);

    /// Writes the clip's values at `time` into the pose in place, as
    /// `AnimationClip::sample` describes. Allocates nothing.
    void sample(float time, AnimationPose& pose) const;
    /// The same, starting from the playback's cursor and leaving it at
    /// `time`. Allocates only to bind the cursor to this clip.
    void sample(float time, AnimationPose& pose, AnimationCursor& cursor) const;
    /// The same as `pose.reset(rest)` and then `sample(time, pose)`, in one
    /// pass that reads a rest transform only where the clip leaves a field
    /// to it. Allocates only to grow `pose` to `rest.size()` targets.
    void sampleOverRest(float time, std::span<const Transform> rest, AnimationPose& pose) const;

private:
    friend struct AnimationLaneKernel;

    /// One list of key times; `rows` is the number of keys the values keep
    /// for it (at least 1).
    struct TimeSet {
        uint32_t first = 0;
        uint32_t count = 0;
        uint32_t rows = 1;
        uint32_t base = 0;
        uint32_t stride = 0;
        bool sorted = true;
    };
    /// One field of a group. `uniform`: the lanes with a track share a
    /// key-time list and interpolation, and their keys are interleaved with
    /// the list's other blocks at `within`. `gathered`: each lane has its own
    /// track. `scalar`: some lane is a cubic spline.
    struct Block {
        enum class Kind : uint8_t { none, uniform, gathered, scalar };
        Kind kind = Kind::none;
        /// Bit i for lanes with a track.
        uint8_t lanes = 0;
        bool step = false;
        uint32_t timeSet = 0;
        uint32_t within = 0;
        /// Per lane: a track (gathered) or a sampler (scalar); unused lanes 0.
        uint32_t track[4] = {0, 0, 0, 0};
    };
    struct Group {
        int64_t firstTarget = 0;
        /// Bit i for lanes some field animates.
        uint8_t animated = 0;
        Block blocks[3];
    };
    /// A gathered track: its keys one after another, one 4-float row each.
    struct Track {
        uint32_t timeSet = 0;
        uint32_t offset = 0;
        bool step = false;
    };
    using Row = float __attribute__((vector_size(16)));

    std::vector<Group> groups_;
    std::vector<float> times_;
    std::vector<TimeSet> timeSets_;
    std::vector<Row> rows_;
    std::vector<Track> tracks_;
    /// Samplers of lanes sampled one by one.
    std::vector<AnimationSampler> samplers_;

    /// The group whose first target is `firstTarget`, or null.
    const Group* group(int64_t firstTarget) const;
    void bind(AnimationCursor& cursor) const;
    void advance(float time, AnimationCursor& cursor) const;
    AnimationCursor::Segment search(const TimeSet& set, float time) const;
    AnimationCursor::Segment advanced(const TimeSet& set, float time, AnimationCursor::Segment from) const;

    friend void sampleAndBlend(std::span<const AnimationBlendInput> inputs, std::span<const Transform> rest,
                               AnimationPose& out);
};

/// Samples every input's clip at its time and blends them into `out` in one
/// pass over the targets: the same result as sampling each into a pose reset
/// to `rest` and `AnimationPose::blend` of those poses by the inputs'
/// weights, without the poses. Inputs without a clip count as clips that
/// animate nothing. Allocates only to grow `out` to `rest.size()` targets
/// and to bind cursors.
void sampleAndBlend(std::span<const AnimationBlendInput> inputs, std::span<const Transform> rest, AnimationPose& out);

} // namespace quarn
