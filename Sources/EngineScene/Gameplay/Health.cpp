/*
 * Describes the health fields for editing, computes the filled share of a health bar, and reads
 * and writes the component. The same field names appear as text in fieldHints, encode and decode,
 * so renaming a stored field means changing all three. decode depends on its order, because two of
 * its fallbacks come from fields read earlier.
 */
#include "EngineScene/Gameplay/Health.h"

#include "EngineScene/Files/NonFiniteRefusals.h"

namespace quarn {

FieldHintTable Health::fieldHints() {
    // The ranges are hints only: decode does not clamp to them, so code that uses these fields
    // can't count on them.
    return {
        {"max", rangeHints(0, 100000, 1, "Full health")},
        {"current", rangeHints(0, 100000, 1, "Health now (0: dead)")},
        {"resistances", tipHints("Damage multiplier per damage type (fire: 0.5 takes half, 0 is immune, 2 double); "
                                 "missing types take full damage")},
        {"team", tipHints("Hitboxes don't hurt their own team (empty: everyone can hurt it)")},
        {"invulnerableTime", rangeHints(0, 10, 0.05, "Seconds after a hit when it takes no damage")},
        {"invulnerableRemaining", FieldHints{.hidden = true}},
        {"ragdollOnDeath",
         tipHints("A Ragdoll goes limp on death (else the Animator's die trigger fires, if it has one)")},
        {"hitReactions", tipHints("Hits make a Ragdoll flinch (partial ragdoll), else fire the Animator's hit trigger")},
        {"removeAfter", rangeHints(0, 600, 0.5, "Seconds after death until the entity is removed (0: it stays)")},
        {"dead", FieldHints{.readOnly = true, .tooltip = "Health reached 0"}},
    };
}

float Health::fraction() const {
    // Negated so that a NaN max returns here too, along with zero and negative ones, before the
    // division.
    if (!(max > 0)) return 0;
    float f = current / max;
    // Written as comparisons so that a NaN current gives 0, not NaN.
    if (!(f > 0)) return 0;
    // Health above max is cut off here: current 150 of max 100 gives 1.5 and returns 1.
    return f < 1 ? f : 1.0f;
}

void Health::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(max, "max");
    c.encode(current, "current");
    c.encode(resistances, "resistances");
    c.encode(team, "team");
    c.encode(invulnerableTime, "invulnerableTime");
    c.encode(invulnerableRemaining, "invulnerableRemaining");
    c.encode(ragdollOnDeath, "ragdollOnDeath");
    c.encode(hitReactions, "hitReactions");
    c.encode(removeAfter, "removeAfter");
    c.encode(dead, "dead");
}

Health Health::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    Health h;
    h.max = decodeFiniteIfPresent<float>(decoder, c, "max").value_or(100);
    // Needs max to be read first: a record holding only a max of 250 starts at 250, not at the
    // member's default of 100.
    h.current = decodeFiniteIfPresent<float>(decoder, c, "current").value_or(h.max);
    h.resistances =
        decodeFiniteValuesIfPresent(decoder, c, "resistances").value_or(decltype(resistances){});
    h.team = c.decodeIfPresent<std::string>("team").value_or("");
    h.invulnerableTime = decodeFiniteIfPresent<float>(decoder, c, "invulnerableTime").value_or(0);
    h.invulnerableRemaining = decodeFiniteIfPresent<float>(decoder, c, "invulnerableRemaining").value_or(0);
    h.ragdollOnDeath = c.decodeIfPresent<bool>("ragdollOnDeath").value_or(true);
    h.hitReactions = c.decodeIfPresent<bool>("hitReactions").value_or(true);
    h.removeAfter = decodeFiniteIfPresent<float>(decoder, c, "removeAfter").value_or(0);
    // Read after current, which supplies the fallback. A stored value wins even when the two
    // disagree, so current 50 with dead true stays dead.
    h.dead = c.decodeIfPresent<bool>("dead").value_or(h.current <= 0);
    return h;
}

} // namespace quarn
