/*
 * Reads and writes the ragdoll, inverse kinematics and combat records by key, and looks up their
 * per-bone and per-region values. Each decoder starts from a default-constructed record, so a
 * missing key leaves the member's initial value or an empty optional. Encoders and decoders must
 * agree on the key names and on what a missing key means, or a saved record reads back changed.
 */
#include "EngineAssets/Characters/CharacterSettings.h"

#include "EngineAssets/Components/ComponentCoding.h"
#include "EngineCore/Text/UTF8.h"

#include <cmath>

namespace quarn {

using componentCoding::readDefaulted;

void CharacterRagdollBone::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(bone, "bone");
    c.encodeIfPresent(radius, "radius");
    c.encodeIfPresent(swing, "swing");
    c.encodeIfPresent(minAngle, "minAngle");
    c.encodeIfPresent(maxAngle, "maxAngle");
    c.encodeIfPresent(mass, "mass");
}

// An absent number stays empty, which is not the same as 0: a stored 0 is present and makes
// `isEmpty` false.
CharacterRagdollBone CharacterRagdollBone::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    CharacterRagdollBone b;
    readDefaulted(c, "bone", b.bone);
    b.radius = c.decodeIfPresent<float>("radius");
    b.swing = c.decodeIfPresent<float>("swing");
    b.minAngle = c.decodeIfPresent<float>("minAngle");
    b.maxAngle = c.decodeIfPresent<float>("maxAngle");
    b.mass = c.decodeIfPresent<float>("mass");
    return b;
}

// Returns a copy, so changing the result leaves the record alone. With two entries for one bone
// the later one has no effect here.
std::optional<CharacterRagdollBone> CharacterRagdoll::override(std::string_view bone) const {
    for (const CharacterRagdollBone& entry : bones)
        if (utf8::canonicallyEqual(entry.bone, bone)) return entry;
    return std::nullopt;
}

void CharacterRagdoll::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(enabled, "enabled");
    c.encodeIfPresent(mass, "mass");
    c.encodeIfPresent(strength, "strength");
    c.encodeIfPresent(blendTime, "blendTime");
    c.encode(bones, "bones");
}

CharacterRagdoll CharacterRagdoll::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    CharacterRagdoll r;
    readDefaulted(c, "enabled", r.enabled);
    r.mass = c.decodeIfPresent<float>("mass");
    r.strength = c.decodeIfPresent<float>("strength");
    r.blendTime = c.decodeIfPresent<float>("blendTime");
    readDefaulted(c, "bones", r.bones);
    return r;
}

void CharacterIK::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(footPlacement, "footPlacement");
    c.encode(lookAt, "lookAt");
    // The target is written whether or not `lookAt` is on, so switching the look off and saving
    // does not lose it.
    c.encodeIfPresent(lookTarget, "lookTarget");
    c.encode(handIK, "handIK");
}

CharacterIK CharacterIK::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    CharacterIK ik;
    readDefaulted(c, "footPlacement", ik.footPlacement);
    readDefaulted(c, "lookAt", ik.lookAt);
    ik.lookTarget = c.decodeIfPresent<std::string>("lookTarget");
    readDefaulted(c, "handIK", ik.handIK);
    return ik;
}

const std::map<std::string, float>& CharacterCombat::defaultRegions() {
    static const std::map<std::string, float> table{{"head", 2.0f}, {"torso", 1.0f}, {"arm", 0.75f},
                                                     {"leg", 0.75f},  {"tail", 0.5f},   {"wing", 0.75f}};
    return table;
}

// An entry counts by being present, not by its value, so a region set to 0 returns 0 and not the
// default. With `regions` holding only head at 3, "head" gives 3, "arm" falls through to 0.75 and
// an unlisted name gives 1.
float CharacterCombat::multiplier(std::string_view region) const {
    for (const auto& [name, value] : regions)
        if (utf8::canonicallyEqual(name, region)) return value;
    for (const auto& [name, value] : defaultRegions())
        if (name == region) return value;
    return 1.0f;
}

void CharacterCombat::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encodeIfPresent(health, "health");
    c.encodeIfPresent(team, "team");
    if (!resistances.empty()) c.encode(resistances, "resistances");
    // Written only when off, because a missing key reads back as true. Changing the member's
    // default means changing this test too.
    if (!hurtboxes) c.encode(false, "hurtboxes");
    if (!regions.empty()) c.encode(regions, "regions");
    // An empty list must be written, unlike the empty maps above: it means no attack, while a
    // missing key means the template's default attack.
    c.encodeIfPresent(hitboxes, "hitboxes");
    c.encodeIfPresent(removeAfter, "removeAfter");
}

CharacterCombat CharacterCombat::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    CharacterCombat combat;
    combat.health = c.decodeIfPresent<float>("health");
    combat.team = c.decodeIfPresent<std::string>("team");
    readDefaulted(c, "resistances", combat.resistances);
    // A non-finite factor would turn every later hit of its type into NaN damage.
    std::erase_if(combat.resistances, [](const auto& entry) { return !std::isfinite(entry.second); });
    readDefaulted(c, "hurtboxes", combat.hurtboxes);
    readDefaulted(c, "regions", combat.regions);
    combat.hitboxes = c.decodeIfPresent<std::vector<HitboxTrack>>("hitboxes");
    combat.removeAfter = c.decodeIfPresent<float>("removeAfter");
    return combat;
}

// Compares the bytes exactly, so a name that differs only in case is not a stock name.
bool CharacterClips::isStockName(std::string_view name) {
    for (std::string_view stock : stockNames)
        if (stock == name) return true;
    return false;
}

} // namespace quarn
