/*
 * Supplies the editor hints and the keyed coding of the attacking volume. Writing puts down each
 * field whatever its value, and reading starts from a default-built object and overlays the keys
 * it finds, so data with gaps still loads.
 */
#include "EngineScene/Gameplay/Hitbox.h"

#include "EngineScene/Files/NonFiniteRefusals.h"

namespace quarn {

FieldHintTable Hitbox::fieldHints() {
    return {
        {"shape", tipHints("In this entity's space: a sphere at from, a capsule from from to to, a box centered on "
                           "from with half extents size")},
        {"active", tipHints("Deals damage while on; each activation is one swing (a victim is hit once per swing)")},
        {"rehitInterval",
         rangeHints(0, 10, 0.05, "Seconds before it can hit the same victim again while active (0: once per activation)")},
        {"team", tipHints("Doesn't hurt this team (empty: the attacker's Health team)")},
    };
}

void Hitbox::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(shape, "shape");
    c.encode(active, "active");
    c.encode(damage, "damage");
    c.encode(rehitInterval, "rehitInterval");
    c.encode(team, "team");
}

Hitbox Hitbox::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    Hitbox h;
    // With no "shape" key the sphere of radius 0.3 at the origin stays, set by the member
    // initializer. The fallbacks written out below repeat their initializers and must change
    // together with them.
    if (std::optional<HitShape> shape = c.decodeIfPresent<HitShape>("shape")) h.shape = *shape;
    h.active = c.decodeIfPresent<bool>("active").value_or(true);
    if (std::optional<HitDamage> damage = c.decodeIfPresent<HitDamage>("damage")) h.damage = std::move(*damage);
    h.rehitInterval = decodeFiniteIfPresent<float>(decoder, c, "rehitInterval").value_or(0);
    h.team = c.decodeIfPresent<std::string>("team").value_or("");
    return h;
}

} // namespace quarn
