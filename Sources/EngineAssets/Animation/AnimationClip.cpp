/*
 * Makes clips playable and passes sampling on to their lanes. The constructor and
 * `AnimationClip::decode` both fill `channels_` first and then call `dropUnplayableChannels`,
 * which removes channels that cannot be sampled and builds `lanes_` from the rest. Both `sample`
 * overloads read only those lanes, so a change to `channels_` has no effect on playback until the
 * lanes are built again. The remaining code writes and reads clips, channels and events under
 * matching keys.
 */
#include "EngineAssets/Animation/AnimationClip.h"

#include "EngineAssets/Animation/AnimationLog.h"
#include "EngineAssets/Animation/AnimationPose.h"
#include "EngineCore/Text/LogText.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace quarn {

void AnimationChannel::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(target, "target");
    c.encode(path, "path");
    c.encode(sampler, "sampler");
}

AnimationChannel AnimationChannel::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    AnimationChannel channel;
    channel.target = c.decode<int64_t>("target");
    channel.path = c.decode<AnimationPath>("path");
    channel.sampler = c.decode<AnimationSampler>("sampler");
    return channel;
}

void AnimationEvent::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(time, "time");
    c.encode(name, "name");
}

AnimationEvent AnimationEvent::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    AnimationEvent event;
    event.time = c.decode<float>("time");
    event.name = c.decode<std::string>("name");
    return event;
}

AnimationClip::AnimationClip(std::string name, std::vector<AnimationChannel> channels, std::optional<float> duration,
                             std::vector<AnimationEvent> events, std::optional<AnimationSkeleton> skeleton)
    : name(std::move(name)), events(std::move(events)), skeleton(std::move(skeleton)),
      channels_(std::move(channels)) {
    // Runs before the duration is worked out, so a dropped channel cannot lengthen the clip.
    dropUnplayableChannels();
    if (duration) {
        // The parameter hides the member of the same name, hence `this->`.
        this->duration = *duration;
    } else {
        // Starting at 0 keeps the duration from going negative: end times 1.5 and 2 give 2, no
        // channels give 0.
        float longest = 0;
        for (const AnimationChannel& channel : channels_)
            if (channel.sampler.endTime() > longest) longest = channel.sampler.endTime();
        this->duration = longest;
    }
    // Stable, with NaN times after every number (a strict weak order).
    std::stable_sort(this->events.begin(), this->events.end(), [](const AnimationEvent& a, const AnimationEvent& b) {
        // Times NaN, 2, 1 come out as 1, 2, NaN.
        if (std::isnan(a.time)) return false;
        return std::isnan(b.time) || a.time < b.time;
    });
}

namespace {

// Without an early exit and four floats at a time: every clip is checked
// as it is made. A float is not finite when its exponent bits are all set.
bool clipKeysFinite(const std::vector<float>& floats) {
    using Words = int32_t __attribute__((vector_size(16)));
    // 1.0f is 0x3f800000 and keeps only some of these bits; infinity and every NaN keep them all.
    constexpr int32_t exponent = 0x7f800000;
    const Words exponents{exponent, exponent, exponent, exponent};
    Words infinite{0, 0, 0, 0};
    const float* f = floats.data();
    const std::size_t n = floats.size();
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        Words w;
        // Copied rather than read through a cast pointer, since the floats need not lie on a
        // 16-byte boundary.
        std::memcpy(&w, f + i, sizeof w);
        // A matching lane compares to -1, and the OR keeps that mark through later rounds.
        infinite |= (w & exponents) == exponents;
    }
    int32_t any = infinite[0] | infinite[1] | infinite[2] | infinite[3];
    // Takes the up to three floats left over: of 10, the loop above reads 0 to 7 and this one 8
    // and 9.
    for (; i < n; ++i) any |= int32_t((std::bit_cast<int32_t>(f[i]) & exponent) == exponent);
    return any == 0;
}

} // namespace

void AnimationClip::dropUnplayableChannels() {
    // Kept channels slide down in their old order, which matters because the later of two channels
    // for one target and path wins.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < channels_.size(); ++i) {
        const AnimationChannel& channel = channels_[i];
        const AnimationSampler& sampler = channel.sampler;
        std::string problem;
        // Laying out the lanes indexes `values` by key without a bounds check, so a short sampler
        // has to be stopped here.
        if (!sampler.holdsKeys(animationPathComponents(channel.path)))
            problem = std::to_string(sampler.values.size()) + " values for " + std::to_string(sampler.times.size()) +
                      " keys";
        else if (!clipKeysFinite(sampler.times) || !clipKeysFinite(sampler.values))
            problem = "a key that is not a finite number";
        if (problem.empty()) {
            // The test avoids moving a channel onto itself while nothing has been dropped yet.
            if (kept != i) channels_[kept] = std::move(channels_[i]);
            ++kept;
            continue;
        }
        std::string where = "channel " + std::to_string(i) + " (target " + std::to_string(channel.target) + ", " +
                            std::string(EnumText<AnimationPath>::name(channel.path)) + ")";
        // `i` is the index before dropping, so the number matches the channel list as it was
        // supplied.
        animationWarningOnce("sampler\n" + name + "\n" + std::to_string(i),
                             "Animation clip '" + loggable(name) + "': " + where + " has " + problem +
                                 "; the channel is dropped");
    }
    channels_.resize(kept);
    // Must follow the resize, so that the lanes hold only kept channels. Copies of the clip share
    // this one constant object.
    lanes_ = std::make_shared<const AnimationClipLanes>(channels_);
}

int64_t AnimationClip::targetCount() const {
    // Targets 0 and 7 give 8; starting at -1 makes a clip with only negative targets give 0.
    int64_t largest = -1;
    for (const AnimationChannel& channel : channels_) largest = std::max(largest, channel.target);
    // Saturates rather than overflowing past the largest index.
    return largest == std::numeric_limits<int64_t>::max() ? largest : largest + 1;
}

const AnimationClipLanes& AnimationClip::lanes() const {
    // A default-constructed clip has no `lanes_`; this shared empty object lets it be sampled
    // without writing anything.
    static const AnimationClipLanes none;
    return lanes_ ? *lanes_ : none;
}

void AnimationClip::sample(float time, AnimationPose& pose) const { lanes().sample(time, pose); }

void AnimationClip::sample(float time, AnimationPose& pose, AnimationCursor& cursor) const {
    lanes().sample(time, pose, cursor);
}

void AnimationClip::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(name, "name");
    c.encode(channels_, "channels");
    c.encode(duration, "duration");
    c.encode(events, "events");
    c.encodeIfPresent(skeleton, "skeleton");
}

AnimationClip AnimationClip::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    AnimationClip clip;
    clip.name = c.decode<std::string>("name");
    clip.channels_ = c.decode<std::vector<AnimationChannel>>("channels");
    clip.duration = c.decode<float>("duration");
    clip.events = c.decode<std::vector<AnimationEvent>>("events");
    clip.skeleton = c.decodeIfPresent<AnimationSkeleton>("skeleton");
    // Decoding bypasses the main constructor, so without this call `lanes_` would stay null and
    // the clip would animate nothing. The name is read earlier because the warnings quote it.
    clip.dropUnplayableChannels();
    return clip;
}

} // namespace quarn
