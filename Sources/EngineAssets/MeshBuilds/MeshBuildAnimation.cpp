/*
 * Stores part animations as keyed data and turns each ready-made motion into the keyed track it
 * stands for. The decoders fill a default-constructed value key by key and catch nothing, so an
 * error from a read passes on to the caller. A motion stays in its short form in the file and in
 * memory. Its keys come into being when track() runs, either through allTracks() or through
 * MeshBuild::animatorTracks().
 */
#include "EngineAssets/MeshBuilds/MeshBuildAnimation.h"

#include "EngineAssets/Components/ComponentCoding.h"
#include "EngineCore/Math/Math+Coding.h"

namespace quarn {

using componentCoding::readDefaulted;

void MeshBuildKey::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(time, "time");
    c.encode(value, "value");
}

MeshBuildKey MeshBuildKey::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    MeshBuildKey k;
    readDefaulted(c, "time", k.time);
    readDefaulted(c, "value", k.value);
    return k;
}

void MeshBuildTrack::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(part, "part");
    c.encode(property, "property");
    c.encode(interpolation, "interpolation");
    c.encode(keys, "keys");
}

MeshBuildTrack MeshBuildTrack::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    MeshBuildTrack t;
    readDefaulted(c, "part", t.part);
    readDefaulted(c, "property", t.property);
    readDefaulted(c, "interpolation", t.interpolation);
    readDefaulted(c, "keys", t.keys);
    return t;
}

// The last return serves a value outside the enum, which then reads as a spin.
std::string_view EnumText<MeshBuildMotion::Kind>::name(Kind value) {
    switch (value) {
    case Kind::spin: return "spin";
    case Kind::bob: return "bob";
    case Kind::swing: return "swing";
    case Kind::pulse: return "pulse";
    case Kind::shake: return "shake";
    }
    return "spin";
}

// Lays out one period of keys along the unit vector of the axis, as offsets from the rest pose: 0
// for position and rotation, 1 for scale. Repeating the period is left to the loop mode of the
// animation.
MeshBuildTrack MeshBuildMotion::track() const {
    // Only an unset period takes the kind's default; a stored 0 goes on to the clamp and becomes
    // 0.01 s.
    float p = period.value_or(kind == Kind::shake ? 0.2f : 2.0f);
    // Written so that NaN is raised too: its keys would have no times.
    if (!(p > 0.01f)) p = 0.01f;
    const vec3 u = axisUnit(axis);
    const vec3 zero(0, 0, 0);
    MeshBuildTrack t;
    t.part = part;
    switch (kind) {
    case Kind::spin: {
        const float a = amount.value_or(1);
        t.property = MeshBuildProperty::rotation;
        t.interpolation = KeyInterpolation::linear;
        // Linear keys give a constant rate: amount 1 and period 2 turn 360 degrees in 2 s. Whole
        // turns end in the pose they began with, so a loop shows no jump, while amount 0.5 ends at
        // 180 degrees and snaps back.
        t.keys = {{0, zero}, {p, u * (360 * a)}};
        break;
    }
    case Kind::bob: {
        const float a = amount.value_or(0.25f);
        t.property = MeshBuildProperty::position;
        t.interpolation = KeyInterpolation::hermite;
        // Moves to one side of the rest position only: by default 0.25 m out at 1 s and back at 2
        // s.
        t.keys = {{0, zero}, {p / 2, u * a}, {p, zero}};
        break;
    }
    case Kind::swing: {
        const float a = amount.value_or(30);
        t.property = MeshBuildProperty::rotation;
        t.interpolation = KeyInterpolation::hermite;
        // Swings to both sides: by default +30 degrees at 0.5 s, -30 at 1.5 s, and 0 at both ends
        // so the loop closes.
        t.keys = {{0, zero}, {p / 4, u * a}, {3 * p / 4, -u * a}, {p, zero}};
        break;
    }
    case Kind::pulse: {
        const float a = amount.value_or(0.15f);
        const vec3 one(1, 1, 1);
        t.property = MeshBuildProperty::scale;
        t.interpolation = KeyInterpolation::hermite;
        // The axis plays no part here, since all three lanes scale alike: by default 1, then 1.15
        // at 1 s, then 1 again.
        t.keys = {{0, one}, {p / 2, vec3(1 + a, 1 + a, 1 + a)}, {p, one}};
        break;
    }
    case Kind::shake: {
        const float a = amount.value_or(0.05f);
        t.property = MeshBuildProperty::position;
        t.interpolation = KeyInterpolation::linear;
        // By default +0.05 m at 0.05 s and -0.05 m at 0.15 s, with rest poses at 0, 0.1 and 0.2 s.
        t.keys = {{0, zero}, {p / 4, u * a}, {p / 2, zero}, {3 * p / 4, -u * a}, {p, zero}};
        break;
    }
    }
    return t;
}

void MeshBuildMotion::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(part, "part");
    c.encode(kind, "kind");
    c.encode(axis, "axis");
    c.encodeIfPresent(amount, "amount");
    c.encodeIfPresent(period, "period");
}

MeshBuildMotion MeshBuildMotion::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    MeshBuildMotion m;
    readDefaulted(c, "part", m.part);
    readDefaulted(c, "kind", m.kind);
    readDefaulted(c, "axis", m.axis);
    // Absent values stay unset instead of taking a number here, so track() can choose the default
    // that fits the kind.
    m.amount = c.decodeIfPresent<float>("amount");
    m.period = c.decodeIfPresent<float>("period");
    return m;
}

// Works on a copy, so the motions stay motions in the animation. Tracks without keys are included,
// whereas animatorTracks() skips them.
std::vector<MeshBuildTrack> MeshBuildAnimation::allTracks() const {
    std::vector<MeshBuildTrack> all = tracks;
    all.reserve(tracks.size() + motions.size());
    for (const MeshBuildMotion& motion : motions) all.push_back(motion.track());
    return all;
}

void MeshBuildAnimation::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(name, "name");
    c.encode(autoplay, "autoplay");
    c.encode(loop, "loop");
    c.encode(speed, "speed");
    c.encode(tracks, "tracks");
    c.encode(motions, "motions");
}

MeshBuildAnimation MeshBuildAnimation::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    MeshBuildAnimation a;
    readDefaulted(c, "name", a.name);
    readDefaulted(c, "autoplay", a.autoplay);
    readDefaulted(c, "loop", a.loop);
    readDefaulted(c, "speed", a.speed);
    readDefaulted(c, "tracks", a.tracks);
    readDefaulted(c, "motions", a.motions);
    return a;
}

} // namespace quarn
