/*
 * Layers partly filled damage types, holds a fixed table of ready-made ones, and reads and writes
 * them by key. An unset optional carries the same meaning throughout: merged fills it from the
 * other type, encode leaves its key out, and decode turns a missing key back into it. A field set
 * to zero therefore survives both merging and a round trip.
 */
#include "EngineScene/Gameplay/DamageType.h"

#include "EngineCore/Math/Math+Coding.h"

namespace quarn {

DamageType DamageType::merged(const DamageType& over) const {
    DamageType out = *this;
    // Each test asks whether the optional holds a value, not whether that value is nonzero. With
    // knockback 0 here and 1.6 in over, the result is 0; only an unset knockback becomes 1.6.
    if (!out.knockback) out.knockback = over.knockback;
    if (!out.hitStop) out.hitStop = over.hitStop;
    if (!out.shake) out.shake = over.shake;
    if (!out.flash) out.flash = over.flash;
    if (!out.vfx) out.vfx = over.vfx;
    if (!out.sound) out.sound = over.sound;
    if (!out.reaction) out.reaction = over.reaction;
    return out;
}

const std::map<std::string, DamageType, std::less<>>& DamageType::builtIns() {
    static const std::map<std::string, DamageType, std::less<>> types = [] {
        std::map<std::string, DamageType, std::less<>> m;
        auto add = [&m](const char* name, float knockback, float hitStop, float shake, vec3 flash, float reaction) {
            // The two empty slots are vfx and sound, which come before reaction in the
            // constructor. emplace keeps the first entry for a name, so a second add under the
            // same name would be dropped without an error.
            m.emplace(name, DamageType(name, knockback, hitStop, shake, flash, std::nullopt, std::nullopt, reaction));
        };
        add("physical", 1.0f, 0.05f, 0.25f, {3.0f, 3.0f, 3.0f}, 0.6f);
        add("slash", 0.8f, 0.06f, 0.3f, {3.0f, 3.0f, 3.0f}, 0.6f);
        add("blunt", 1.6f, 0.08f, 0.45f, {3.0f, 3.0f, 3.0f}, 0.8f);
        add("pierce", 0.5f, 0.04f, 0.2f, {3.0f, 3.0f, 3.0f}, 0.4f);
        add("fire", 0.3f, 0.02f, 0.15f, {4.0f, 1.6f, 0.4f}, 0.3f);
        add("ice", 0.3f, 0.1f, 0.15f, {0.8f, 2.0f, 4.0f}, 0.3f);
        add("electric", 0.4f, 0.12f, 0.35f, {2.5f, 2.5f, 4.0f}, 0.7f);
        // Set zeros, not unset values: a poison hit only flashes.
        add("poison", 0.0f, 0.0f, 0.0f, {0.8f, 3.0f, 0.6f}, 0.0f);
        return m;
    }();
    return types;
}

void DamageType::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(name, "name");
    c.encodeIfPresent(knockback, "knockback");
    c.encodeIfPresent(hitStop, "hitStop");
    c.encodeIfPresent(shake, "shake");
    c.encodeIfPresent(flash, "flash");
    c.encodeIfPresent(vfx, "vfx");
    c.encodeIfPresent(sound, "sound");
    c.encodeIfPresent(reaction, "reaction");
}

DamageType DamageType::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    DamageType t;
    t.name = c.decodeIfPresent<std::string>("name").value_or("");
    // No fallback value from here on: a 0 put in for a missing key would count as set and stop
    // merged from filling the field.
    t.knockback = c.decodeIfPresent<float>("knockback");
    t.hitStop = c.decodeIfPresent<float>("hitStop");
    t.shake = c.decodeIfPresent<float>("shake");
    t.flash = c.decodeIfPresent<vec3>("flash");
    t.vfx = c.decodeIfPresent<std::string>("vfx");
    t.sound = c.decodeIfPresent<std::string>("sound");
    t.reaction = c.decodeIfPresent<float>("reaction");
    return t;
}

} // namespace quarn
