#include "EngineAssets/MeshBuilds/MeshBuild.h"

#include "EngineAssets/Components/ComponentCoding.h"
#include "EngineAssets/MeshBuilds/MeshBuildCoding.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <algorithm>

namespace quarn {

using componentCoding::readDefaulted;
using meshBuildCoding::readLenient;

void MeshBuild::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(parts, "parts");
    c.encode(animations, "animations");
    c.encodeIfPresent(ao, "ao");
    c.encodeIfPresent(lod, "lod");
    c.encodeIfPresent(lodDistances, "lodDistances");
    c.encodeIfPresent(wind, "wind");
}

MeshBuild MeshBuild::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    MeshBuild b;
    readDefaulted(c, "parts", b.parts);
    readDefaulted(c, "animations", b.animations);
    readLenient(c, "ao", b.ao);
    readLenient(c, "lod", b.lod);
    readLenient(c, "lodDistances", b.lodDistances);
    readLenient(c, "wind", b.wind);
    return b;
}

std::string MeshBuild::fileData() const { return AssetJSON::encode(*this); }

namespace {

// NaN times go last, so the order is strict and weak.
bool earlier(float a, float b) { return a < b || (!std::isnan(a) && std::isnan(b)); }

CurveWrap wrapOf(AnimationLoop loop) {
    switch (loop) {
    case AnimationLoop::once: return CurveWrap::clamp;
    case AnimationLoop::loop: return CurveWrap::loop;
    case AnimationLoop::pingPong: return CurveWrap::pingPong;
    }
    return CurveWrap::clamp;
}

constexpr std::string_view targets[3][3] = {
    {"Transform.position.x", "Transform.position.y", "Transform.position.z"},
    {"Transform.rotation.x", "Transform.rotation.y", "Transform.rotation.z"},
    {"Transform.scale.x", "Transform.scale.y", "Transform.scale.z"},
};

void appendTracks(const MeshBuildTrack& track, const MeshBuildAnimation& animation, std::vector<AnimationTrack>& out) {
    std::vector<MeshBuildKey> keys = track.keys;
    std::stable_sort(keys.begin(), keys.end(),
                     [](const MeshBuildKey& a, const MeshBuildKey& b) { return earlier(a.time, b.time); });
    // The part holds its first pose until the first key.
    if (keys.front().time > 0) {
        MeshBuildKey first = keys.front();
        first.time = 0;
        keys.insert(keys.begin(), first);
    }
    const float base = track.property == MeshBuildProperty::scale ? 1.0f : 0.0f;
    const CurveWrap wrap = wrapOf(animation.loop);
    for (int axis = 0; axis < 3; ++axis) {
        bool moves = false;
        for (const MeshBuildKey& key : keys)
            if (!(key.value[axis] == base)) {
                moves = true;
                break;
            }
        if (!moves) continue;
        std::vector<Keyframe<float>> frames;
        frames.reserve(keys.size());
        for (const MeshBuildKey& key : keys)
            // A NaN time counts as 0 like a negative one.
            frames.emplace_back(key.time > 0 ? key.time : 0.0f, key.value[axis] - base, track.interpolation);
        AnimationTrack t;
        t.target = targets[int(track.property)][axis];
        t.mode = TrackMode::curve;
        t.additive = true;
        t.from = 0;
        t.to = 1;
        t.easing = Easing::linear;
        t.loop = AnimationLoop::pingPong;
        t.wave = AnimationWave::sine;
        t.amplitude = 1;
        t.frequency = 1;
        t.phase = 0;
        t.offset = 0;
        t.curve = AnimationCurve<float>(std::move(frames), wrap);
        t.duration = 1;
        t.delay = 0;
        t.speed = animation.speed;
        t.seed = 0;
        out.push_back(std::move(t));
    }
}

} // namespace

std::vector<AnimationTrack> MeshBuild::animatorTracks(std::string_view part) const {
    std::vector<AnimationTrack> out;
    for (const MeshBuildAnimation& animation : animations) {
        if (!animation.autoplay) continue;
        for (const MeshBuildTrack& track : animation.tracks)
            if (!track.keys.empty() && utf8::canonicallyEqual(track.part, part)) appendTracks(track, animation, out);
        for (const MeshBuildMotion& motion : animation.motions)
            if (utf8::canonicallyEqual(motion.part, part)) appendTracks(motion.track(), animation, out);
    }
    return out;
}

} // namespace quarn
