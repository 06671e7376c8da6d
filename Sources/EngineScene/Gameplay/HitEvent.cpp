/*
 * Reads and writes one logged hit as a complete record. decode supplies no defaults, so a key
 * added to or renamed in encode has to change in decode as well, and records written before that
 * change will lack it.
 */
#include "EngineScene/Gameplay/HitEvent.h"

#include "EngineCore/Math/Math+Coding.h"

namespace quarn {

void HitEvent::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(sequence, "sequence");
    c.encodeIfPresent(attacker, "attacker");
    c.encode(victim, "victim");
    c.encode(damage, "damage");
    c.encode(rawDamage, "rawDamage");
    c.encode(type, "type");
    c.encode(point, "point");
    c.encode(normal, "normal");
    c.encode(bone, "bone");
    c.encode(region, "region");
    c.encode(hitbox, "hitbox");
    c.encode(knockback, "knockback");
    c.encode(health, "health");
    c.encode(killed, "killed");
}

HitEvent HitEvent::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    HitEvent e;
    e.sequence = c.decode<int64_t>("sequence");
    // The one optional key, matching encodeIfPresent above: a hit without an attacker comes back
    // unset and still compares equal to the event that was written, which a default Entity would
    // not.
    e.attacker = c.decodeIfPresent<Entity>("attacker");
    e.victim = c.decode<Entity>("victim");
    e.damage = c.decode<float>("damage");
    e.rawDamage = c.decode<float>("rawDamage");
    e.type = c.decode<std::string>("type");
    e.point = c.decode<vec3>("point");
    e.normal = c.decode<vec3>("normal");
    e.bone = c.decode<std::string>("bone");
    e.region = c.decode<std::string>("region");
    e.hitbox = c.decode<std::string>("hitbox");
    e.knockback = c.decode<float>("knockback");
    e.health = c.decode<float>("health");
    e.killed = c.decode<bool>("killed");
    return e;
}

} // namespace quarn
