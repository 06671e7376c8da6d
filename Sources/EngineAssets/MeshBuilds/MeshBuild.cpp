#include "EngineAssets/MeshBuilds/MeshBuild.h"

#include "EngineAssets/Components/ComponentCoding.h"
#include "EngineAssets/MeshBuilds/MeshBuildCoding.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <algorithm>
#include <cmath>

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
    // Most tracks are written in time order: those are read where they are.
    const std::vector<MeshBuildKey>* ordered = &track.keys;
    std::vector<MeshBuildKey> sorted;
    auto byTime = [](const MeshBuildKey& a, const MeshBuildKey& b) { return earlier(a.time, b.time); };
    if (!std::is_sorted(track.keys.begin(), track.keys.end(), byTime)) {
        sorted = track.keys;
        std::stable_sort(sorted.begin(), sorted.end(), byTime);
        ordered = &sorted;
    }
    const std::vector<MeshBuildKey>& keys = *ordered;
    // The part holds its first pose until the first key.
    const bool holdFirst = keys.front().time > 0;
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
        frames.reserve(keys.size() + (holdFirst ? 1 : 0));
        if (holdFirst) frames.emplace_back(0.0f, keys.front().value[axis] - base, track.interpolation);
        for (const MeshBuildKey& key : keys)
            // A NaN time counts as 0 like a negative one.
            frames.emplace_back(key.time > 0 ? key.time : 0.0f, key.value[axis] - base, track.interpolation);
        out.emplace_back(std::string(targets[int(track.property)][axis]), TrackMode::curve, true, 0.0f, 1.0f,
                         Easing::linear, AnimationLoop::pingPong, AnimationWave::sine, 1.0f, 1.0f, 0.0f, 0.0f,
                         AnimationCurve<float>(std::move(frames), wrap), 1.0f, 0.0f, animation.speed, int64_t(0));
    }
}

// Canonical equality with one name, asked of many: most names are ASCII
// and differ from it in their bytes, which settles them without NFC.
class NameMatcher {
public:
    explicit NameMatcher(std::string_view name)
        : name_(name), ascii_(std::all_of(name.begin(), name.end(), [](char c) { return (unsigned char)c < 0x80; })) {}

    bool operator()(std::string_view other) const {
        if (other == name_) return true;
        // A text that differs from an ASCII one can only mean the same
        // after normalising if it holds characters that shrink to ASCII,
        // which makes it longer than the ASCII text.
        if (!ascii_) return utf8::canonicallyEqual(other, name_);
        if (other.size() <= name_.size()) return false;
        // Normalising never drops a character, so a text that starts with
        // all of the name and goes on differs from it; and an ASCII byte
        // followed by another ASCII byte (or by nothing) stays where it is.
        const std::size_t at =
            std::size_t(std::mismatch(name_.begin(), name_.end(), other.begin()).first - name_.begin());
        if (at == name_.size()) return false;
        auto ascii = [](char c) { return (unsigned char)c < 0x80; };
        if (ascii(other[at]) && (at + 1 == other.size() || ascii(other[at + 1]))) return false;
        return utf8::canonicallyEqual(other, name_);
    }

private:
    std::string_view name_;
    bool ascii_;
};

} // namespace

std::vector<AnimationTrack> MeshBuild::animatorTracks(std::string_view part) const {
    std::vector<AnimationTrack> out;
    const NameMatcher matches(part);
    for (const MeshBuildAnimation& animation : animations) {
        if (!animation.autoplay) continue;
        for (const MeshBuildTrack& track : animation.tracks)
            if (!track.keys.empty() && matches(track.part)) appendTracks(track, animation, out);
        for (const MeshBuildMotion& motion : animation.motions)
            if (matches(motion.part)) appendTracks(motion.track(), animation, out);
    }
    return out;
}

} // namespace quarn
