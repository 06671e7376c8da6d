// What a character brings to combat: its health, hurtboxes along the
// ragdoll bodies, the stock attack of each template, and the checks of a
// combat entry.
#include "EngineAssets/Characters/CharacterRig.h"

#include "EngineCore/Text/UTF8.h"

#include <cmath>

namespace quarn {

// An absent or NaN health becomes 100 and a value of zero or less becomes 0, so -5 gives 0 while
// 40 stays 40. The delay r stays 0 unless removeAfter is above 0, a test that NaN also fails.
Health CharacterCombat::healthComponent() const {
    float m = 100;
    if (health && !std::isnan(*health)) m = *health <= 0 ? 0.0f : *health;
    float r = 0;
    if (removeAfter && *removeAfter > 0) r = *removeAfter;
    std::map<std::string, float, std::less<>> resistanceTable(resistances.begin(), resistances.end());
    return Health(m, std::nullopt, std::move(resistanceTable), team.value_or(""), 0, true, true, r);
}

// Maps a bone name to its hit region; the first matching test wins, so the order matters.
// "upperArm.L" holds both "arm" and "upper" and must meet the arm test before the leg test. The
// bare "upper" and "lower" words are there for names like "frontUpper.R", which has no "leg" in
// it. Names that match nothing, such as "hips" or "top", become "torso".
std::string CharacterRig::region(std::string_view bone) {
    const std::string n = utf8::lowercased(bone);
    const auto has = [&](std::string_view word) { return n.find(word) != std::string::npos; };
    const auto begins = [&](std::string_view word) { return n.starts_with(word); };
    if (begins("head") || begins("neck")) return "head";
    if (has("arm") || begins("hand")) return "arm";
    if (has("leg") || begins("foot") || begins("shin") || has("upper") || has("lower")) return "leg";
    if (begins("tail")) return "tail";
    if (begins("wing")) return "wing";
    return "torso";
}

// Makes one hurtbox per ragdoll body and returns none when the combat entry turns them off. It
// asks for the bodies without settings, so a build's ragdoll radii do not change what can be hit.
std::vector<CharacterHurtbox> CharacterRig::hurtboxes(const CharacterCombat& combat) const {
    std::vector<CharacterHurtbox> result;
    if (!combat.hurtboxes) return result;
    for (const RagdollBone& body : ragdollBones(std::nullopt)) {
        std::optional<int64_t> bone = index(body.bone);
        if (!bone) continue;
        // The extent defaults to body.length straight up the bone. When an end bone is named and
        // found, the rest offset from this bone to that one replaces it.
        vec3 v(0, body.length, 0);
        if (body.end)
            if (std::optional<int64_t> end = index(*body.end))
                v = bones[std::size_t(*end)].position - bones[std::size_t(*bone)].position;
        std::string hurtRegion = region(body.bone);
        float multiplier = combat.multiplier(hurtRegion);
        // A region factor that is not finite would make every hit on it
        // non-finite; the region's stock factor stands in.
        if (!std::isfinite(multiplier)) multiplier = CharacterCombat().multiplier(hurtRegion);
        // The hurtbox is 15 percent wider than the ragdoll body: a radius of 0.1 becomes 0.115.
        const float radius = 1.15f * body.radius;
        // A body with no end bone and length 0, such as the bird's "body", has no direction for a
        // capsule and becomes a sphere.
        HitShape shape = length(v) >= 0.0001f ? HitShape::capsule({0, 0, 0}, v, radius)
                                              : HitShape::sphere(radius, {0, 0, 0});
        result.push_back(CharacterHurtbox{body.bone, Hurtbox(shape, std::move(hurtRegion), multiplier, true)});
    }
    return result;
}

// Radii and centres are fractions of the height, so the attack grows with the character: at height
// 2 the humanoid's sphere has radius 0.24 and sits 0.08 below the hand bone. Times, damage and
// knockback do not scale.
std::vector<HitboxTrack> CharacterRig::defaultHitboxes() const {
    const float h = proportions.height;
    const auto track = [](std::string name, std::string bone, float radius, vec3 centre, float start, float end,
                          float amount, std::string type, float knockback) {
        return HitboxTrack(std::move(name), "attack", std::nullopt, std::move(bone), HitShape::sphere(radius, centre),
                           start, end, HitDamage(amount, std::move(type), knockback));
    };
    switch (template_) {
    case CharacterTemplate::humanoid:
        return {track("Attack", "hand.R", 0.12f * h, {0, -0.04f * h, 0}, 0.28f, 0.55f, 20, "blunt", 4)};
    case CharacterTemplate::quadruped:
        return {track("Bite", "head", 0.14f * h, {0, 0, 0.12f * h}, 0.30f, 0.60f, 15, "pierce", 2)};
    case CharacterTemplate::bird:
        return {track("Peck", "head", 0.08f * h, {0, 0, 0.06f * h}, 0.30f, 0.60f, 5, "pierce", 1)};
    case CharacterTemplate::blob:
        return {track("Slam", "body", 0.40f * h, {0, 0.2f * h, 0.2f * h}, 0.35f, 0.60f, 10, "blunt", 5)};
    }
    return {};
}

// A given list replaces the stock attack even when it is empty, which leaves the character with no
// hitbox. Tracks on bones the rig lacks are dropped silently here; combatProblems() is where such
// a name gets a message.
std::vector<HitboxTrack> CharacterRig::hitboxes(const CharacterCombat& combat) const {
    std::vector<HitboxTrack> tracks = combat.hitboxes ? *combat.hitboxes : defaultHitboxes();
    std::erase_if(tracks, [&](const HitboxTrack& track) { return !index(track.bone); });
    return tracks;
}

std::vector<std::string> CharacterRig::combatProblems(const CharacterCombat& combat) const {
    std::vector<std::string> messages;
    // Written as a negated comparison so that NaN is reported too; the region check below does the
    // same.
    if (combat.health && !(*combat.health > 0)) messages.emplace_back("combat: health must be above 0");
    for (const auto& [name, value] : combat.regions)
        if (!(value >= 0)) messages.push_back("combat: region '" + name + "' multiplier must be 0 or more");
    if (combat.hitboxes)
        for (const HitboxTrack& track : *combat.hitboxes) {
            for (const std::string& problem : track.problems()) messages.push_back("combat: " + problem);
            // This check needs the rig's bones, which the track's own problems() is not given. An
            // empty bone name adds no message here.
            if (!track.bone.empty() && !index(track.bone))
                messages.push_back("combat: hitbox '" + track.name + "': no bone '" + track.bone + "' in the " +
                                   std::string(EnumText<CharacterTemplate>::name(template_)) + " template");
        }
    return messages;
}

} // namespace quarn
