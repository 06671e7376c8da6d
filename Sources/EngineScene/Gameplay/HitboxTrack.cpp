/*
 * Checks a bone-carried attack window for setup mistakes and converts it to and from keyed data.
 * Decoding does not call problems(), so a track with no bone or a reversed window loads as it
 * stands, and whoever wants the messages must ask for them.
 */
#include "EngineScene/Gameplay/HitboxTrack.h"

#include "EngineScene/Files/NonFiniteRefusals.h"

#include <cmath>

namespace quarn {

std::vector<std::string> HitboxTrack::problems() const {
    std::vector<std::string> out;
    // Holds for an empty name as well as one made of spaces and tabs. The checks go on afterwards,
    // so later messages may carry a blank name in their prefix.
    if (name.find_first_not_of(" \t") == std::string::npos) out.emplace_back("a hitbox has no name");
    const std::string prefix = "hitbox '" + name + "'";
    if (bone.empty()) out.push_back(prefix + " has no bone");
    // A state or clip that is set but empty counts as not named.
    if ((!state || state->empty()) && (!clip || clip->empty()))
        out.push_back(prefix + " names neither a state nor a clip");
    // Written so that a NaN bound fails the check.
    if (!(start >= 0) || !(end <= 1) || start > end)
        out.push_back(prefix + ": start and end must be fractions 0...1 with start \u2264 end");
    // A sphere of radius 0 is reported, a box of radius 0 is not, and -0.1 or NaN is reported for
    // either.
    if (!(shape.radius >= 0) || (shape.kind != HitShapeKind::box && shape.radius == 0))
        out.push_back(prefix + ": radius must be above 0");
    return out;
}

void HitboxTrack::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(name, "name");
    c.encodeIfPresent(state, "state");
    c.encodeIfPresent(clip, "clip");
    c.encode(bone, "bone");
    c.encode(shape, "shape");
    c.encode(start, "start");
    c.encode(end, "end");
    c.encode(damage, "damage");
}

HitboxTrack HitboxTrack::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    HitboxTrack t;
    t.name = c.decodeIfPresent<std::string>("name").value_or("Hit");
    t.state = c.decodeIfPresent<std::string>("state");
    t.clip = c.decodeIfPresent<std::string>("clip");
    t.bone = c.decodeIfPresent<std::string>("bone").value_or("");
    if (std::optional<HitShape> shape = c.decodeIfPresent<HitShape>("shape")) t.shape = *shape;
    t.start = decodeFiniteIfPresent<float>(decoder, c, "start").value_or(0.3f);
    t.end = decodeFiniteIfPresent<float>(decoder, c, "end").value_or(0.6f);
    if (std::optional<HitDamage> damage = c.decodeIfPresent<HitDamage>("damage")) t.damage = std::move(*damage);
    return t;
}

} // namespace quarn
