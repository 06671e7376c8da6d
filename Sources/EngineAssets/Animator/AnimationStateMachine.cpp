/*
 * Computes how strongly each clip of a blend space counts, and stores motions, states and whole
 * state machines as keyed data. The two weight functions are pure: they take positions or points
 * and a value, and return weights in the order of the input, so a weight belongs to the entry at
 * the same index. Encoding and decoding nest, from the machine through its states to their motions
 * and blend entries, and each pair must agree on its keys. Decoding checks no names against each
 * other, so a transition may name a state that does not exist.
 */
#include "EngineAssets/Animator/AnimationStateMachine.h"

#include "EngineAssets/Animator/PayloadCaseCoding.h"

#include <algorithm>
#include <cmath>

namespace quarn {

void BlendSpaceEntry::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(clip, "clip");
    c.encode(position, "position");
}

BlendSpaceEntry BlendSpaceEntry::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    BlendSpaceEntry e;
    e.clip = c.decode<AnimationClipHandle>("clip");
    e.position = c.decode<float>("position");
    return e;
}

void BlendSpace2DEntry::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(clip, "clip");
    c.encode(x, "x");
    c.encode(y, "y");
}

BlendSpace2DEntry BlendSpace2DEntry::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    BlendSpace2DEntry e;
    e.clip = c.decode<AnimationClipHandle>("clip");
    e.x = c.decode<float>("x");
    e.y = c.decode<float>("y");
    return e;
}

// One clip is added per entry without merging repeats, so index i here is entry i of the blend
// space.
std::vector<AnimationClipHandle> AnimationMotion::clips() const {
    std::vector<AnimationClipHandle> out;
    if (const Clip* one = std::get_if<Clip>(&value)) {
        out.push_back(one->clip);
    } else if (const Blend1D* b = std::get_if<Blend1D>(&value)) {
        for (const BlendSpaceEntry& e : b->entries) out.push_back(e.clip);
    } else {
        for (const BlendSpace2DEntry& e : std::get<Blend2D>(value).entries) out.push_back(e.clip);
    }
    return out;
}

AnimationBlendWeights AnimationMotion::blendWeights(std::span<const float> positions, float value) {
    const std::size_t n = positions.size();
    AnimationBlendWeights weights(n, 0.0f);
    if (n == 0) return weights;
    // Indices are sorted rather than positions, so that each weight can be written back to its
    // entry's own place.
    SmallVector<uint32_t, inlineBlendEntries> order(n, 0u);
    for (std::size_t i = 0; i < n; ++i) order[i] = uint32_t(i);
    // Ascending, ties by index; a NaN position after every number keeps
    // the order strict and weak.
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        float pa = positions[a], pb = positions[b];
        bool nanA = std::isnan(pa), nanB = std::isnan(pb);
        if (nanA != nanB) return nanB;
        if (!nanA && pa != pb) return pa < pb;
        return a < b;
    });
    // Takes the low end and with it a single entry, whose weight is thus 1 for any value that is a
    // number, unless its position is NaN. Where several entries share the lowest position, the one
    // with the smallest index gets everything.
    if (value <= positions[order[0]]) {
        weights[order[0]] = 1;
        return weights;
    }
    if (value >= positions[order[n - 1]]) {
        weights[order[n - 1]] = 1;
        return weights;
    }
    for (std::size_t k = 0; k + 1 < n; ++k) {
        uint32_t a = order[k], b = order[k + 1];
        float pa = positions[a], pb = positions[b];
        // Positions 0, 2 and 6 with value 3 match the second pair: t = (3 - 2) / 4 = 0.25, so the
        // weights are 0, 0.75 and 0.25. A value on a shared position stops at the first pair that
        // touches it: with 0, 2, 2, 5 and value 2, the first of the two equal entries gets 1.
        if (pa <= value && value <= pb) {
            float span = pb - pa;
            float t = span > 0 ? (value - pa) / span : 0.0f;
            weights[a] = 1 - t;
            weights[b] = t;
            return weights;
        }
    }
    // A NaN value compares with nothing: every weight stays 0.
    return weights;
}

AnimationBlendWeights AnimationMotion::blendWeights2D(std::span<const vec2> points, vec2 value) {
    const std::size_t n = points.size();
    AnimationBlendWeights weights(n, 0.0f);
    if (n == 0) return weights;
    // A lone point has no neighbour to be measured against and takes the full weight, whatever the
    // value.
    if (n == 1) {
        weights[0] = 1;
        return weights;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const vec2 p = points[i];
        const float vx = value.x - p.x, vy = value.y - p.y;
        // A point starts at full weight, and the neighbour that limits it most decides. Once w is
        // 0 no other neighbour can raise it, so the loop stops early.
        float w = 1;
        for (std::size_t k = 0; k < n && w != 0; ++k) {
            if (k == i) continue;
            const float dx = points[k].x - p.x, dy = points[k].y - p.y;
            const float lengthSquared = dx * dx + dy * dy;
            // Points that coincide skip each other, which avoids dividing by zero; they end with
            // equal weights and share their influence.
            if (!(lengthSquared > 1e-12f)) continue;
            // h falls from 1 at point i to 0 at point k, measured along the line between them. For
            // points (0, 0), (1, 0), (0, 1) and value (0.5, 0.5) the smallest h is 0.5 for each
            // point; the sum 1.5 then brings the weights to a third each.
            float h = 1 - (vx * dx + vy * dy) / lengthSquared;
            if (h <= 0) h = 0;
            if (h < w) w = h; // a NaN h leaves w as it is
        }
        weights[i] = w;
    }
    float sum = 0;
    for (float w : weights) sum += w;
    // The threshold keeps a vanishing sum from being a divisor. A NaN in the value leaves each
    // weight at 1, so it passes here and gives an even mix.
    if (sum > 1e-6f) {
        for (float& w : weights) w /= sum;
        return weights;
    }
    std::size_t nearest = 0;
    float best = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const float dx = value.x - points[i].x, dy = value.y - points[i].y;
        const float d = dx * dx + dy * dy;
        // The first point is taken without comparing, so nearest is valid even if the distances
        // are NaN; on equal distances the lower index stays.
        if (i == 0 || d < best) {
            best = d;
            nearest = i;
        }
    }
    weights[nearest] = 1;
    return weights;
}

void AnimationMotion::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    if (const Clip* one = std::get_if<Clip>(&value)) {
        c.nestedContainer("clip").encode(one->clip, unlabelledPayloadKey);
    } else if (const Blend1D* b = std::get_if<Blend1D>(&value)) {
        KeyedEncodingContainer p = c.nestedContainer("blend1D");
        p.encode(b->parameter, "parameter");
        p.encode(b->entries, "entries");
    } else {
        const Blend2D& b2 = std::get<Blend2D>(value);
        KeyedEncodingContainer p = c.nestedContainer("blend2D");
        p.encode(b2.x, "x");
        p.encode(b2.y, "y");
        p.encode(b2.entries, "entries");
    }
}

AnimationMotion AnimationMotion::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    // The cases follow the order of the names in the list; moving a name without its case would
    // read one kind of motion as another.
    switch (decodePayloadCase(c, {"clip", "blend1D", "blend2D"}, "AnimationMotion")) {
    case 0: return clip(c.nestedContainer("clip").decode<AnimationClipHandle>(unlabelledPayloadKey));
    case 1: {
        KeyedDecodingContainer p = c.nestedContainer("blend1D");
        std::string parameter = p.decode<std::string>("parameter");
        return blend1D(std::move(parameter), p.decode<std::vector<BlendSpaceEntry>>("entries"));
    }
    default: {
        KeyedDecodingContainer p = c.nestedContainer("blend2D");
        // Read in separate statements, as C++ leaves the order in which function arguments are
        // evaluated open.
        std::string x = p.decode<std::string>("x");
        std::string y = p.decode<std::string>("y");
        return blend2D(std::move(x), std::move(y), p.decode<std::vector<BlendSpace2DEntry>>("entries"));
    }
    }
}

void AnimationState::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(name, "name");
    c.encode(motion, "motion");
    c.encode(speed, "speed");
    c.encodeIfPresent(speedParameter, "speedParameter");
    c.encode(loops, "loops");
}

AnimationState AnimationState::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    AnimationState s;
    s.name = c.decode<std::string>("name");
    s.motion = c.decode<AnimationMotion>("motion");
    // The member defaults, speed 1 and loops true, do not stand in for missing keys: both are read
    // as required.
    s.speed = c.decode<float>("speed");
    s.speedParameter = c.decodeIfPresent<std::string>("speedParameter");
    s.loops = c.decode<bool>("loops");
    return s;
}

// A linear search by exact name. With repeated names the later states cannot be found this way,
// only by position; an empty machine gives no index.
std::optional<int64_t> AnimationStateMachine::index(std::string_view name) const {
    for (std::size_t i = 0; i < states.size(); ++i)
        if (states[i].name == name) return int64_t(i);
    return std::nullopt;
}

void AnimationStateMachine::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(states, "states");
    c.encode(transitions, "transitions");
    c.encodeIfPresent(initialState, "initialState");
}

AnimationStateMachine AnimationStateMachine::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    AnimationStateMachine m;
    m.states = c.decode<std::vector<AnimationState>>("states");
    m.transitions = c.decode<std::vector<AnimationTransition>>("transitions");
    // Kept as a name and not resolved here, so one that matches no state still decodes.
    m.initialState = c.decodeIfPresent<std::string>("initialState");
    return m;
}

} // namespace quarn
