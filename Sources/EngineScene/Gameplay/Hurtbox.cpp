/*
 * Gives the editor its hints for a hittable body part and stores or restores that part as keyed
 * data. Reading fills gaps with the same values a default-built one has, so an empty record equals
 * a fresh object.
 */
#include "EngineScene/Gameplay/Hurtbox.h"

#include "EngineScene/Files/NonFiniteRefusals.h"

namespace quarn {

FieldHintTable Hurtbox::fieldHints() {
    return {
        {"shape", tipHints("In this entity's space: a sphere at from, a capsule from from to to, a box centered on "
                           "from with half extents size")},
        {"region", tipHints("Body region reported with hits: head, torso, arm, leg\u2026")},
        {"multiplier", rangeHints(0, 10, 0.05, "Damage multiplier (head 2, limbs 0.75)")},
    };
}

void Hurtbox::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(shape, "shape");
    c.encode(region, "region");
    c.encode(multiplier, "multiplier");
    c.encode(enabled, "enabled");
}

Hurtbox Hurtbox::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    Hurtbox h;
    if (std::optional<HitShape> shape = c.decodeIfPresent<HitShape>("shape")) h.shape = *shape;
    h.region = c.decodeIfPresent<std::string>("region").value_or("");
    // A missing multiplier has to become 1, not 0: it is a damage factor, and 0 would cancel the
    // damage.
    h.multiplier = decodeFiniteIfPresent<float>(decoder, c, "multiplier").value_or(1);
    h.enabled = c.decodeIfPresent<bool>("enabled").value_or(true);
    return h;
}

} // namespace quarn
