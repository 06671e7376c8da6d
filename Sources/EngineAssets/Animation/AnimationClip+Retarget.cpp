/*
 * Moves an animation clip from one skeleton to another. The public overloads build a bone map and
 * hand it to a short-lived retargeter, which picks a root bone, derives a translation scale from
 * it and then makes the new channels. In world mode it samples the whole clip and bakes new keys
 * from model-space poses; in the other modes it edits the existing keys and keeps their times and
 * interpolation. The retargeter refers to the clip and options and points into the clip's
 * samplers, so it must not outlive them.
 */
#include "EngineAssets/Animation/AnimationClip.h"
#include "EngineAssets/Animation/AnimationClipLanes.h"
#include "EngineAssets/Animation/AnimationLog.h"
#include "EngineAssets/Animation/AnimationPose.h"
#include "EngineAssets/Animation/AnimationRetargetMap.h"
#include "EngineCore/Text/FloatText.h"
#include "EngineCore/Text/LogText.h"

#include <array>
#include <cmath>

namespace quarn {

namespace {

using RetargetRotation = AnimationRetargetOptions::Rotation;
using RetargetTranslation = AnimationRetargetOptions::Translation;

// More samples than any real clip needs; a bake past it is refused.
constexpr double bakeSampleLimit = 1'000'000;

// For unit rotations this is the cosine of half the angle between them. A rotation and its
// negation turn a bone the same way, so callers use the size to test sameness and the sign to test
// the hemisphere.
float retargetDot(const Quat& a, const Quat& b) {
    return a.vector.x * b.vector.x + a.vector.y * b.vector.y + a.vector.z * b.vector.z + a.vector.w * b.vector.w;
}

/// Rewrites or bakes one clip's channels for the target skeleton of a map.
class AnimationRetargeter {
public:
    // The parameter has been moved from by the time the channel table is sized, hence the reads
    // through this->map. That relies on the member being declared before the table, since members
    // are initialised in declaration order.
    AnimationRetargeter(const AnimationClip& clip, AnimationRetargetMap map, const AnimationRetargetOptions& options)
        : clip(clip), map(std::move(map)), options(options), channels(this->map.source.bones.size()) {
        // Channels aimed outside the source skeleton are dropped here, so later lookups need no
        // range check on the channel's target.
        for (const AnimationChannel& channel : clip.channels())
            if (channel.target >= 0 && channel.target < this->map.source.count())
                channels[std::size_t(channel.target)][std::size_t(channel.path)] = &channel.sampler;
    }

    // The root comes first because the scale is measured on it. Name, duration and events carry
    // over unchanged, so a refused bake still gives a clip of the same length, only without
    // channels.
    AnimationClip run() const {
        std::optional<int64_t> root = rootTarget();
        float scale = translationScale(root);
        std::vector<AnimationChannel> made =
            options.rotation == RetargetRotation::world ? baked(root, scale) : rewritten(root, scale);
        return AnimationClip(clip.name, std::move(made), clip.duration, clip.events, map.target);
    }

    /// True when the array holds less than one stride, or every group of four
    /// floats at the stride's offsets stays within |dot| 0.99999 of `q`.
    static bool isConstant(const std::vector<float>& values, std::size_t stride, const Quat& q) {
        // The limit of 0.99999 used below corresponds to about half a degree of rotation: 2 *
        // acos(0.99999) is roughly 0.0089 radians.
        if (values.size() < stride) return true;
        for (std::size_t at = 0; at + stride <= values.size(); at += stride) {
            Quat key(values[at], values[at + 1], values[at + 2], values[at + 3]);
            if (std::fabs(retargetDot(key, q)) < 0.99999f) return false;
        }
        return true;
    }

private:
    const AnimationClip& clip;
    AnimationRetargetMap map;
    const AnimationRetargetOptions& options;
    /// The clip's samplers by source bone and path (the later of two wins).
    std::vector<std::array<const AnimationSampler*, 3>> channels;

    // Null means either that the bone has no source or that the source has no such channel;
    // callers treat both as nothing to carry over.
    const AnimationSampler* sampler(std::optional<int64_t> sourceBone, AnimationPath path) const {
        return sourceBone ? channels[std::size_t(*sourceBone)][std::size_t(path)] : nullptr;
    }
    std::optional<int64_t> sourceOf(int64_t targetBone) const { return map.sourceOfTarget[std::size_t(targetBone)]; }

    /// The shallowest target bone whose source bone has a translation
    /// channel; the lowest index among equals.
    std::optional<int64_t> rootTarget() const {
        std::vector<int64_t> depth = map.target.depths();
        std::optional<int64_t> best;
        for (int64_t i = 0; i < map.target.count(); ++i)
            if (sampler(sourceOf(i), AnimationPath::translation) &&
                (!best || depth[std::size_t(i)] < depth[std::size_t(*best)]))
                best = i;
        return best;
    }

    // Ratio of target size to source size, applied to translations. An explicit option wins, and
    // without a root there is nothing to measure, so it is 1. For example, a target root resting
    // at height 0.9 against a source root at 1.2 gives 0.75 in world mode.
    float translationScale(std::optional<int64_t> root) const {
        if (options.rootScale) return *options.rootScale;
        if (!root) return 1;
        // The dereference holds because a bone is chosen as root only when its source has a
        // translation channel.
        int64_t s = *sourceOf(*root);
        constexpr float tiny = 0.00001f;
        float a, b;
        // World mode compares heights in model space, since it moves the root there; the other
        // modes work on local keys and so compare the lengths of the local rest offsets.
        if (options.rotation == RetargetRotation::world) {
            a = map.target.modelTransforms()[std::size_t(*root)].position.y;
            b = map.source.modelTransforms()[std::size_t(s)].position.y;
        } else {
            a = length(map.target.bones[std::size_t(*root)].rest.position);
            b = length(map.source.bones[std::size_t(s)].rest.position);
        }
        // A root resting at or very near the origin gives no usable ratio and falls back to 1. The
        // absolute value keeps opposite signs from mirroring the motion.
        return std::fabs(a) > tiny && std::fabs(b) > tiny ? std::fabs(a / b) : 1.0f;
    }

    // An empty root equals no bone, so root mode then moves nothing.
    bool movesTranslation(int64_t targetBone, std::optional<int64_t> root) const {
        return options.translation == RetargetTranslation::all ||
               (options.translation == RetargetTranslation::root && root == targetBone);
    }

    // Builds channels by editing copies of the source samplers, one target bone at a time. Target
    // bones without a source get no channel.
    std::vector<AnimationChannel> rewritten(std::optional<int64_t> root, float scale) const {
        const bool copy = options.rotation == RetargetRotation::copy;
        std::vector<AnimationChannel> made;
        for (int64_t i = 0; i < map.target.count(); ++i) {
            std::optional<int64_t> s = sourceOf(i);
            if (!s) continue;
            const Transform& rs = map.source.bones[std::size_t(*s)].rest;
            const Transform& ri = map.target.bones[std::size_t(i)].rest;
            if (const AnimationSampler* rotation = sampler(s, AnimationPath::rotation)) {
                AnimationSampler out = *rotation;
                if (!copy) {
                    // This offset takes the source rest to the target rest: a key equal to the
                    // source rest rs becomes rs * conj(rs) * ri, which is ri.
                    Quat offset = (rs.rotation.conjugate() * ri.rotation).normalized();
                    // Cubic tangents go through the same product as the values. That is correct
                    // because multiplying by a fixed quaternion is linear, so a rate of change
                    // transforms like the value itself.
                    for (std::size_t k = 0; k + 4 <= out.values.size(); k += 4) {
                        Quat v(out.values[k], out.values[k + 1], out.values[k + 2], out.values[k + 3]);
                        Quat w = v * offset;
                        for (int c = 0; c < 4; ++c) out.values[k + std::size_t(c)] = w.vector[c];
                    }
                }
                made.emplace_back(i, AnimationPath::rotation, std::move(out));
            }
            const AnimationSampler* translation = sampler(s, AnimationPath::translation);
            if (translation && movesTranslation(i, root)) {
                AnimationSampler out = *translation;
                // Copying at scale 1 would leave each number as it was, so the loop is skipped.
                if (!(scale == 1 && copy)) {
                    bool cubic = out.interpolation == SamplerInterpolation::cubicSpline;
                    for (std::size_t e = 0; 3 * e + 3 <= out.values.size(); ++e) {
                        vec3 v(out.values[3 * e], out.values[3 * e + 1], out.values[3 * e + 2]);
                        // Cubic elements run in-tangent, value, out-tangent.
                        bool tangent = cubic && e % 3 != 1;
                        // Outside copy mode a value keeps its distance from rest, scaled: with
                        // source rest 2, key 3, scale 0.5 and target rest 4, the result is 4 + 0.5
                        // * (3 - 2) = 4.5. A tangent is a rate, so the rest positions drop out and
                        // only the scale applies.
                        vec3 w = copy || tangent ? v * scale : ri.position + scale * (v - rs.position);
                        for (int c = 0; c < 3; ++c) out.values[3 * e + std::size_t(c)] = w[c];
                    }
                }
                made.emplace_back(i, AnimationPath::translation, std::move(out));
            }
            // Scale keys are carried over in copy mode only.
            if (copy)
                if (const AnimationSampler* scaleSampler = sampler(s, AnimationPath::scale))
                    made.emplace_back(i, AnimationPath::scale, *scaleSampler);
        }
        return made;
    }

    /// The sample times, or none when the bake is refused.
    std::optional<std::vector<float>> sampleTimes() const {
        // A negative duration counts as zero here, while the finiteness test below still looks at
        // the clip's own value.
        float duration = clip.duration > 0 ? clip.duration : 0.0f;
        // Rates of 1 or less become 1. NaN fails this comparison and passes through, to be caught
        // below.
        float rate = options.sampleRate <= 1 ? 1.0f : options.sampleRate;
        float n = std::ceil(duration * rate);
        // NaN fails every comparison, so it is refused here too.
        if (!std::isfinite(clip.duration) || !std::isfinite(rate) || !(double(n) + 1 <= bakeSampleLimit)) {
            animationWarningOnce("bake\n" + clip.name,
                                 "Animation clip '" + loggable(clip.name) + "': retargeting would bake " +
                                     shortestFloatText(clip.duration) + " s at " + shortestFloatText(options.sampleRate) +
                                     " samples per second; not baked");
            return std::nullopt;
        }
        if (duration == 0) return std::vector<float>{0};
        int64_t last = std::max(int64_t(n), int64_t(1));
        std::vector<float> times;
        times.reserve(std::size_t(last + 1));
        // The last time is clamped so that the keys end exactly with the clip. At 1.05 s and 10
        // samples per second, n is 11, giving 0, 0.1 and so on up to 1.0, then 1.05 instead of
        // 1.1.
        for (int64_t k = 0; k <= last; ++k) times.push_back(std::min(float(k) / rate, duration));
        return times;
    }

    // Poses the source at each sample time, gives each matched target bone the source's change
    // from rest in model space, and stores the resulting local values as linear keys. Scale
    // channels are not produced.
    std::vector<AnimationChannel> baked(std::optional<int64_t> root, float scale) const {
        std::optional<std::vector<float>> times = sampleTimes();
        if (!times) return {};
        const AnimationSkeleton& source = map.source;
        const AnimationSkeleton& target = map.target;
        const std::size_t sourceCount = source.bones.size(), targetCount = target.bones.size();

        std::vector<int64_t> matched;
        for (int64_t i = 0; i < target.count(); ++i)
            if (sourceOf(i)) matched.push_back(i);
        std::vector<Transform> sourceRest, targetRest;
        for (const AnimationSkeleton::Bone& bone : source.bones) sourceRest.push_back(bone.rest);
        for (const AnimationSkeleton::Bone& bone : target.bones) targetRest.push_back(bone.rest);
        const std::vector<Transform> sourceRestModel = source.modelTransforms();
        const std::vector<Transform> targetRestModel = target.modelTransforms();
        const std::vector<int64_t> sourceOrder = source.parentFirstOrder();
        const std::vector<int64_t> targetOrder = target.parentFirstOrder();
        std::vector<std::optional<int64_t>> targetParent(targetCount);
        for (int64_t i = 0; i < target.count(); ++i) targetParent[std::size_t(i)] = target.usableParent(i);
        // Decided once for the whole clip, so a bone has either a translation key at each sample
        // or none at all.
        std::vector<bool> translated(targetCount, false);
        for (int64_t i : matched)
            translated[std::size_t(i)] = sampler(sourceOf(i), AnimationPath::translation) && movesTranslation(i, root);
        // The rest half of each driven bone's rotation, the same at every
        // sample: conj(source rest model) · target rest model.
        std::vector<Quat> restChange(targetCount);
        // With the source at rest, its model rotation cancels the conjugate and leaves the
        // target's rest rotation, so a resting source gives a resting target even when the bone
        // axes differ.
        for (int64_t i : matched)
            restChange[std::size_t(i)] = sourceRestModel[std::size_t(*sourceOf(i))].rotation.conjugate() *
                                         targetRestModel[std::size_t(i)].rotation;
        std::vector<std::optional<int64_t>> sourceParent(sourceCount);
        for (int64_t s = 0; s < source.count(); ++s) sourceParent[std::size_t(s)] = source.usableParent(s);

        // Working state reused by every sample, so the loop allocates only
        // when the key arrays grow.
        AnimationPose sourcePose;
        std::vector<Transform> sourceModel(sourceCount), local(targetCount), model(targetCount);
        std::vector<std::vector<float>> rotationKeys(targetCount), translationKeys(targetCount);
        for (int64_t i : matched) {
            rotationKeys[std::size_t(i)].reserve(4 * times->size());
            if (translated[std::size_t(i)]) translationKeys[std::size_t(i)].reserve(3 * times->size());
        }

        for (float t : *times) {
            clip.lanes().sampleOverRest(t, sourceRest, sourcePose);
            // Local first, then composed parents first, so that a bone whose
            // parent sits on a cycle composes onto that parent's local value.
            for (std::size_t s = 0; s < sourceCount; ++s) sourceModel[s] = sourcePose.transform(int64_t(s));
            // A parent must already be in model space when its child is composed onto it, so this
            // order matters.
            for (int64_t s : sourceOrder)
                if (std::optional<int64_t> p = sourceParent[std::size_t(s)])
                    sourceModel[std::size_t(s)] =
                        AnimationSkeleton::compose(sourceModel[std::size_t(*p)], sourceModel[std::size_t(s)]);

            // Each sample starts again from rest. Unmatched bones keep these local values and
            // still pass their parents' motion on to their children.
            std::copy(targetRest.begin(), targetRest.end(), local.begin());
            std::copy(targetRest.begin(), targetRest.end(), model.begin());
            // Parents come first here too: a bone's local rotation is derived from the parent's
            // model transform computed earlier in this same pass.
            for (int64_t i : targetOrder) {
                std::size_t k = std::size_t(i);
                std::optional<int64_t> p = targetParent[k];
                if (std::optional<int64_t> s = sourceOf(i)) {
                    std::size_t sk = std::size_t(*s);
                    // The rotation wanted in model space. The next step removes the parent's new
                    // model rotation to make it local, which also accounts for unmatched bones in
                    // between.
                    Quat q = (sourceModel[sk].rotation * restChange[k]).normalized();
                    local[k].rotation = p ? (model[std::size_t(*p)].rotation.conjugate() * q).normalized() : q;
                    if (translated[k]) {
                        // The root's travel is measured in model space and then brought into its
                        // parent's space, so differently oriented parents above the two roots do
                        // not turn the path. With target rest height 0.6, scale 0.5 and a source
                        // rising from 1.0 to 1.2, the target height is 0.7.
                        if (i == root) {
                            vec3 x = targetRestModel[k].position +
                                     scale * (sourceModel[sk].position - sourceRestModel[sk].position);
                            local[k].position = p ? AnimationSkeleton::localPoint(x, model[std::size_t(*p)]) : x;
                        } else {
                            // Other bones use the local offset from rest, because the model-space
                            // offset would include motion already inherited from their parents.
                            local[k].position = targetRest[k].position +
                                                scale * (sourcePose.position(*s) - sourceRest[sk].position);
                        }
                    }
                }
                // Computed for unmatched bones as well, since matched children further down read
                // it.
                model[k] = p ? AnimationSkeleton::compose(model[std::size_t(*p)], local[k]) : local[k];
            }

            // Keys are collected after the whole pose is solved, one for each sample time, so each
            // array lines up with the shared time list.
            for (int64_t i : matched) {
                std::size_t k = std::size_t(i);
                std::vector<float>& keys = rotationKeys[k];
                Quat q = local[k].rotation;
                // Consecutive keys stay in one hemisphere.
                if (keys.size() >= 4 &&
                    retargetDot(q, Quat(keys[keys.size() - 4], keys[keys.size() - 3], keys[keys.size() - 2],
                                        keys.back())) < 0)
                    q = Quat(-q.vector);
                keys.insert(keys.end(), {q.x(), q.y(), q.z(), q.w()});
                if (translated[k])
                    translationKeys[k].insert(translationKeys[k].end(),
                                              {local[k].position.x, local[k].position.y, local[k].position.z});
            }
        }

        std::vector<AnimationChannel> made;
        for (int64_t i : matched) {
            std::size_t k = std::size_t(i);
            // A bone that never leaves its rest rotation needs no channel.
            if (!isConstant(rotationKeys[k], 4, targetRest[k].rotation))
                made.emplace_back(i, AnimationPath::rotation,
                                  AnimationSampler(SamplerInterpolation::linear, *times, std::move(rotationKeys[k])));
            // Unlike rotations, translation keys are kept even when they never change.
            if (translated[k])
                made.emplace_back(i, AnimationPath::translation,
                                  AnimationSampler(SamplerInterpolation::linear, *times, std::move(translationKeys[k])));
        }
        return made;
    }
};

} // namespace

// Without a skeleton of its own the clip cannot be mapped, so the caller gets an unchanged copy,
// whose channels still use the old bone indices.
AnimationClip AnimationClip::retargeted(const AnimationSkeleton& target, const AnimationRetargetOptions& options) const {
    if (!skeleton) return *this;
    return retargeted(*skeleton, target, options);
}

// Uses the given source skeleton, whatever skeleton the clip itself holds. The temporary
// retargeter lasts until run has returned its clip by value, so its references stay valid
// throughout.
AnimationClip AnimationClip::retargeted(const AnimationSkeleton& source, const AnimationSkeleton& target,
                                        const AnimationRetargetOptions& options) const {
    return AnimationRetargeter(*this, AnimationRetargetMap(source, target, options), options).run();
}

} // namespace quarn
