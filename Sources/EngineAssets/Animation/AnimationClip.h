#pragma once
#include "EngineAssets/Animation/AnimationClipLanes.h"
#include "EngineAssets/Animation/AnimationSampler.h"
#include "EngineAssets/Animation/AnimationSkeleton.h"
#include "EngineCore/Coding.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

class AnimationPose;
struct AnimationRetargetOptions;

/// One animated property of one target through a sampler.
struct AnimationChannel {
    /// The index of the target in the pose's transforms.
    int64_t target = 0;
    AnimationPath path = AnimationPath::translation;
    AnimationSampler sampler;

    AnimationChannel() = default;
    AnimationChannel(int64_t target, AnimationPath path, AnimationSampler sampler)
        : target(target), path(path), sampler(std::move(sampler)) {}

    bool operator==(const AnimationChannel&) const = default;

    /// {"target", "path", "sampler"}, all required.
    void encode(Encoder& encoder) const;
    static AnimationChannel decode(Decoder& decoder);
};

/// A named moment of a clip.
struct AnimationEvent {
    /// Seconds from the clip's start.
    float time = 0;
    std::string name;

    AnimationEvent() = default;
    AnimationEvent(float time, std::string name) : time(time), name(std::move(name)) {}

    bool operator==(const AnimationEvent&) const = default;

    /// {"time", "name"}, both required.
    void encode(Encoder& encoder) const;
    static AnimationEvent decode(Decoder& decoder);
};

/// A named keyframe animation of targets addressed by index: channels of
/// samplers, a duration, events and optionally the skeleton it was made
/// for. An immutable value once made; any number of threads may sample one
/// clip at once.
///
/// Every channel's sampler holds the values its keys need: a sampler with
/// too few values, or with a time or value that is not finite, is dropped
/// when the clip is made (constructed or decoded), with one "animation"
/// warning naming the clip and the channel; the other channels play. That
/// is why the channels are only read through `channels()`.
class AnimationClip {
public:
    std::string name;
    /// Seconds. Callers map their playback time onto it; sampling never does.
    float duration = 0;
    std::vector<AnimationEvent> events;
    /// The bone list the clip was made for.
    std::optional<AnimationSkeleton> skeleton;

    AnimationClip() = default;
    /// Without a duration, the largest sampler end time (0 without
    /// channels). The events are sorted by time, stably (a NaN time last).
    AnimationClip(std::string name, std::vector<AnimationChannel> channels,
                  std::optional<float> duration = std::nullopt, std::vector<AnimationEvent> events = {},
                  std::optional<AnimationSkeleton> skeleton = std::nullopt);

    /// When two channels address the same target and path, the later wins.
    const std::vector<AnimationChannel>& channels() const { return channels_; }
    /// One more than the largest channel target; 0 without channels or
    /// when no target is above -1.
    int64_t targetCount() const;

    /// Writes the clip's values at `time` into the pose in place: each
    /// channel whose target lies inside the pose sets that transform's
    /// field and marks the target animated; everything else keeps its
    /// value. Allocates nothing.
    void sample(float time, AnimationPose& pose) const;
    /// The same, starting from the playback's cursor and leaving it at
    /// `time`: forward play finds its keys without a search.
    void sample(float time, AnimationPose& pose, AnimationCursor& cursor) const;
    /// The channels laid out for sampling four targets at a time, for
    /// `sampleAndBlend`; valid while the clip lives (copies share it).
    const AnimationClipLanes& lanes() const;

    /// The clip moved onto `target` from the skeleton it carries; a clip
    /// without one comes back unchanged.
    AnimationClip retargeted(const AnimationSkeleton& target, const AnimationRetargetOptions& options) const;
    /// The clip moved from `source` (whatever skeleton it carries) onto
    /// `target`: the name, duration and events (sorted by time) stay, the
    /// channels are rewritten or, with `world` rotations, baked, and the
    /// skeleton is `target`. A bake whose duration or rate is not finite, or
    /// that would take more than 1,000,000 samples, is refused with one
    /// warning naming the clip: the clip then has no channels.
    AnimationClip retargeted(const AnimationSkeleton& source, const AnimationSkeleton& target,
                             const AnimationRetargetOptions& options) const;

    /// The lanes are made from the channels, so they take no part.
    bool operator==(const AnimationClip& other) const {
        return name == other.name && duration == other.duration && events == other.events &&
               skeleton == other.skeleton && channels_ == other.channels_;
    }

    /// {"name", "channels", "duration", "events"} and "skeleton" when there
    /// is one. Reading needs the first four ("events" may be empty) and
    /// keeps the events and duration as they stand in the file.
    void encode(Encoder& encoder) const;
    static AnimationClip decode(Decoder& decoder);

private:
    std::vector<AnimationChannel> channels_;
    std::shared_ptr<const AnimationClipLanes> lanes_;

    /// Drops the channels whose samplers cannot be sampled, warning once
    /// each, and lays out the rest.
    void dropUnplayableChannels();
};

} // namespace quarn
