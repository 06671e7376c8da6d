/*
 * Builds and combines poses held as parallel arrays plus a bitset of animated targets. Blending
 * starts from the rest pose and writes weighted sums for targets that some pose animates. Applying
 * a layer samples its clip into a working pose, narrows that pose's bits by the mask, and then
 * either interpolates towards it or passes it with a reference sample to the additive step. The
 * bits decide throughout which targets change, so masking needs no edit of the transforms.
 */
#include "EngineAssets/Animation/AnimationPose.h"

#include "EngineAssets/Animation/AdditiveAnimationLayer.h"
#include "EngineAssets/Animation/AnimationClip.h"
#include "EngineAssets/Animation/AnimationClipLanes.h"

#include <algorithm>
#include <cmath>

namespace quarn {

void AnimationPose::reset(std::span<const Transform> rest) {
    const std::size_t n = rest.size();
    positions_.resize(n);
    rotations_.resize(n);
    scales_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        positions_[i] = rest[i].position;
        rotations_[i] = rest[i].rotation;
        scales_[i] = rest[i].scale;
    }
    // Rounds up to whole words: 64 targets take one word, 65 take two. Assigning zeros also clears
    // the bits past the last target, which equality relies on.
    animated_.assign((n + 63) / 64, 0);
}

std::vector<Transform> AnimationPose::transforms() const {
    std::vector<Transform> list;
    list.reserve(positions_.size());
    for (int64_t i = 0; i < count(); ++i) list.push_back(transform(i));
    return list;
}

std::vector<bool> AnimationPose::animated() const {
    std::vector<bool> list(positions_.size());
    for (int64_t i = 0; i < count(); ++i) list[std::size_t(i)] = isAnimated(i);
    return list;
}

AnimationPose AnimationPose::blend(std::span<const AnimationPose> poses, std::span<const float> weights,
                                   std::span<const Transform> rest) {
    AnimationPose out;
    blend(poses, weights, rest, out);
    return out;
}

namespace {

float poseDot(const Quat& a, const Quat& b) {
    return a.vector.x * b.vector.x + a.vector.y * b.vector.y + a.vector.z * b.vector.z + a.vector.w * b.vector.w;
}

} // namespace

void AnimationPose::blend(std::span<const AnimationPose> poses, std::span<const float> weights,
                          std::span<const Transform> rest, AnimationPose& out) {
    out.reset(rest);
    float total = 0;
    for (float w : weights) total += w;
    // A NaN or infinite total would spread NaN through every target.
    if (weights.empty() || poses.empty() || rest.empty() || !(total > 0) || !std::isfinite(total)) return;
    const std::size_t pairs = std::min(poses.size(), weights.size());
    const int64_t n = int64_t(rest.size());
    for (int64_t i = 0; i < n; ++i) {
        bool any = false;
        // Weights are not consulted here: a target animated only by a pose of weight 0 is still
        // marked animated, though its value is then summed from rest transforms.
        for (const AnimationPose& pose : poses)
            if (i < pose.count() && pose.isAnimated(i)) {
                any = true;
                break;
            }
        if (!any) continue;
        const Transform& r = rest[std::size_t(i)];
        vec3 position(0), scale(0);
        vec4 rotation(0, 0, 0, 0);
        Quat reference;
        bool first = true;
        for (std::size_t j = 0; j < pairs; ++j) {
            if (!(weights[j] > 0)) continue;
            const AnimationPose& pose = poses[j];
            bool own = i < pose.count() && pose.isAnimated(i);
            // Weights 1 and 3 become 0.25 and 0.75.
            float w = weights[j] / total;
            position += w * (own ? pose.positions_[std::size_t(i)] : r.position);
            scale += w * (own ? pose.scales_[std::size_t(i)] : r.scale);
            Quat q = own ? pose.rotations_[std::size_t(i)] : r.rotation;
            if (first) {
                reference = q;
                first = false;
            } else if (poseDot(q, reference) < 0) {
                q = Quat(-q.vector);
            }
            rotation += w * q.vector;
        }
        out.positions_[std::size_t(i)] = position;
        out.scales_[std::size_t(i)] = scale;
        out.rotations_[std::size_t(i)] = Quat(rotation).normalized();
        out.setAnimated(i);
    }
}

void AnimationPose::add(const AnimationPose& additive, const AnimationPose& reference, float weight) {
    const int64_t n = std::min({count(), additive.count(), reference.count()});
    const bool moves = std::isfinite(weight);
    for (int64_t i = 0; i < n; ++i) {
        if (!additive.isAnimated(i)) continue;
        // Marked before the weight is checked, so a weight that is not finite still sets the bit
        // while the transform stays as it was.
        setAnimated(i);
        if (!moves) continue;
        std::size_t k = std::size_t(i);
        positions_[k] = positions_[k] + weight * (additive.positions_[k] - reference.positions_[k]);
        // For unit quaternions the conjugate is the inverse, so delta is the rotation that leads
        // from the reference to the additive pose. Multiplying it on the left below applies it
        // after the current rotation.
        Quat delta = (additive.rotations_[k] * reference.rotations_[k].conjugate()).normalized();
        rotations_[k] = (Quat::slerp(Quat::identity, delta, weight) * rotations_[k]).normalized();
        vec3 a = additive.scales_[k], f = reference.scales_[k];
        for (int c = 0; c < 3; ++c) {
            // With additive 3, reference 2 and weight 0.5 the ratio is 1.5 and the current scale
            // is multiplied by 1.25. The test for 0 avoids a division that would give infinity or
            // NaN.
            float ratio = f[c] == 0 ? 1.0f : a[c] / f[c];
            scales_[k][c] = scales_[k][c] * (1 + weight * (ratio - 1));
        }
    }
}

void AnimationPose::apply(const AdditiveAnimationLayer& layer, const AnimationClip& clip,
                          std::span<const Transform> rest) {
    AnimationPose layerPose, referencePose;
    apply(layer, clip, rest, layerPose, referencePose);
}

void AnimationPose::apply(const AdditiveAnimationLayer& layer, const AnimationClip& clip,
                          std::span<const Transform> rest, AnimationPose& layerPose, AnimationPose& referencePose) {
    // Without a positive finite duration the remainder means nothing; the
    // layer then holds its clip's first keys.
    float time = 0;
    if (clip.duration > 0 && std::isfinite(clip.duration)) {
        time = std::fmod(layer.time, clip.duration);
        // The remainder keeps the sign of the time: -0.5 in a clip of 2 seconds stays -0.5 and
        // becomes 1.5 here.
        if (time < 0) time += clip.duration;
    }
    clip.lanes().sampleOverRest(time, rest, layerPose);
    if (layer.maskTargets) {
        // The reference pose's bits serve as the mask, so nothing is allocated.
        referencePose.reset(rest);
        for (int64_t target : *layer.maskTargets)
            if (target >= 0 && target < referencePose.count()) referencePose.setAnimated(target);
        // Clears 64 targets at a time: a target keeps its bit only if the clip animates it and the
        // mask names it.
        for (std::size_t w = 0; w < layerPose.animated_.size(); ++w) layerPose.animated_[w] &= referencePose.animated_[w];
    } else if (layer.mask) {
        return;
    }
    if (layer.blend == AnimationLayerBlend::override) {
        // Written so that a NaN weight counts as 0.
        float w = layer.weight > 0 ? (layer.weight < 1 ? layer.weight : 1.0f) : 0.0f;
        const int64_t n = std::min(count(), layerPose.count());
        for (int64_t i = 0; i < n; ++i) {
            if (!layerPose.isAnimated(i)) continue;
            std::size_t k = std::size_t(i);
            // A target nothing has written yet starts from rest, not from the stored transform,
            // which may have been set without its bit.
            Transform base = isAnimated(i) ? transform(i) : rest[k];
            // From base 2 towards 6 at weight 0.25 gives 3.
            positions_[k] = base.position + (layerPose.positions_[k] - base.position) * w;
            rotations_[k] = Quat::slerp(base.rotation, layerPose.rotations_[k], w);
            scales_[k] = base.scale + (layerPose.scales_[k] - base.scale) * w;
            setAnimated(i);
        }
        return;
    }
    // The mask is already folded into the layer pose's bits, so the reference pose can be
    // overwritten. The additive step reads only the layer pose's bits, so those the reference
    // sample sets do not widen the mask.
    clip.lanes().sampleOverRest(layer.referenceTime, rest, referencePose);
    add(layerPose, referencePose, layer.weight);
}

} // namespace quarn
