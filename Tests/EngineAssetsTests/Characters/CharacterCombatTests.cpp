/*
 * Checks how a character's combat settings become runtime values: a health component, hurtboxes
 * laid over the ragdoll bodies, and the hitbox tracks of its attacks. Health comes from the
 * settings record alone, while hurtboxes and hitboxes also need a rig, because the template
 * decides which bones exist and how long they are. Bad numbers go in on purpose: the building
 * calls must swap them for usable ones or drop the entry, and combatProblems must report them as
 * text in a fixed order.
 */
#include "EngineAssets/Characters/CharacterRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;

namespace {

// Height is the one proportion that varies; the rest keep their defaults, so at height 1 the
// lengths expected below are the template's own.
CharacterRig combatRig(CharacterTemplate t, float height = 1) {
    CharacterProportions p;
    p.height = height;
    return CharacterRig(t, p);
}

// Name and bone are the only things that differ between these tracks, so when the rig keeps one
// and drops another, the bone is the reason.
HitboxTrack trackOn(std::string name, std::string bone) {
    HitboxTrack track;
    track.name = std::move(name);
    track.state = "attack";
    track.bone = std::move(bone);
    return track;
}

} // namespace

TEST(CharacterCombat, HealthComponent) {
    const float healthNaN = std::numeric_limits<float>::quiet_NaN(), healthInfinity = std::numeric_limits<float>::infinity();
    // The max column also serves as the expected current value, since a new component starts full.
    // A health of -5 becomes 0 and starts dead, and an unset one becomes 100. A removeAfter of -1
    // or NaN becomes 0.
    struct Case {
        std::optional<float> health, removeAfter;
        float max, remove;
        bool dead;
    } cases[] = {
        {std::nullopt, std::nullopt, 100, 0, false},
        {50.0f, 3.0f, 50, 3, false},
        {-5.0f, -1.0f, 0, 0, true},
        {0.0f, 0.0f, 0, 0, true},
        {-healthInfinity, healthNaN, 0, 0, true},
        {healthNaN, 2.0f, 100, 2, false}, // a health that is not a number would never die
    };
    for (const Case& c : cases) {
        CharacterCombat combat;
        combat.health = c.health;
        combat.removeAfter = c.removeAfter;
        Health health = combat.healthComponent();
        EXPECT_EQ(health.max, c.max);
        EXPECT_EQ(health.current, c.max);
        EXPECT_EQ(health.dead, c.dead);
        EXPECT_EQ(health.removeAfter, c.remove);
    }
    CharacterCombat sided;
    sided.team = "orcs";
    sided.resistances = {{"fire", 0.5f}};
    Health health = sided.healthComponent();
    EXPECT_EQ(health.team, "orcs");
    EXPECT_EQ(health.resistance("fire"), 0.5f);
    EXPECT_EQ(health.invulnerableTime, 0);
    EXPECT_TRUE(health.ragdollOnDeath && health.hitReactions);
    EXPECT_EQ(CharacterCombat().healthComponent().team, "");
}

TEST(CharacterCombat, RegionOfEveryTemplateBone) {
    // Some rows are there for the name matching rather than for a template: HEAD shows that
    // capitals don't matter, and thigh.R gets torso, the same answer as root or top. A change to
    // the matching rules shows up here first.
    std::map<std::string, std::string> expected{
        {"neck", "head"},       {"head", "head"},       {"upperArm.L", "arm"},   {"lowerArm.R", "arm"},
        {"hand.R", "arm"},      {"arm.L", "arm"},       {"upperLeg.L", "leg"},   {"lowerLeg.R", "leg"},
        {"frontUpper.L", "leg"}, {"frontLower.L", "leg"}, {"backUpper.L", "leg"}, {"backLower.R", "leg"}, {"leg.R", "leg"},       {"shin.L", "leg"},
        {"foot.L", "leg"},      {"foot.R", "leg"},      {"tail", "tail"},        {"tailTip", "tail"},
        {"wing.L", "wing"},     {"wingTip.R", "wing"},  {"hips", "torso"},       {"spine", "torso"},
        {"chest", "torso"},     {"body", "torso"},      {"root", "torso"},       {"top", "torso"},
        {"frontFoot.L", "torso"}, {"backFoot.R", "torso"}, {"hand.L", "arm"},      {"UpperBack", "leg"},
        {"Forearm.L", "arm"},   {"thigh.R", "torso"},   {"HEAD", "head"},
    };
    for (CharacterTemplate t : EnumText<CharacterTemplate>::allCases)
        for (const CharacterBone& bone : CharacterRig(t, {}).bones) {
            auto it = expected.find(bone.name);
            if (it == expected.end()) {
                // The side twins not listed read like their partners.
                std::string twin = bone.name;
                // Swaps the last letter, so upperArm.R is looked up as upperArm.L. A new bone
                // without a side also lands here: "jaw" would become "jaL", miss again and stop
                // the test until the table lists it.
                twin.back() = twin.back() == 'L' ? 'R' : 'L';
                it = expected.find(twin);
            }
            // Has to be an ASSERT, because the next line dereferences the iterator.
            ASSERT_NE(it, expected.end()) << bone.name;
            EXPECT_EQ(CharacterRig::region(bone.name), it->second) << bone.name;
        }
    for (const char* name : {"UpperBack", "Forearm.L", "thigh.R", "HEAD"})
        EXPECT_EQ(CharacterRig::region(name), expected.at(name)) << name;
}

TEST(CharacterCombat, HurtboxesFollowTheRagdollBodies) {
    CharacterRig humanoid = combatRig(CharacterTemplate::humanoid);
    CharacterCombat combat;
    // Head gets a factor of its own, arm gets an unusable one and leg gets none, which covers the
    // three ways a multiplier is chosen.
    combat.regions = {{"head", 3}, {"arm", std::numeric_limits<float>::quiet_NaN()}};
    std::vector<CharacterHurtbox> boxes = humanoid.hurtboxes(combat);
    std::vector<RagdollBone> bodies = humanoid.ragdollBones(std::nullopt);
    // The loop below indexes both lists with the same i, so unequal sizes must end the test here.
    ASSERT_EQ(boxes.size(), bodies.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_EQ(boxes[i].bone, bodies[i].bone);
        // Hurtboxes are 15% fatter than the ragdoll body: a radius of 0.1 gives 0.115.
        EXPECT_FLOAT_EQ(boxes[i].hurtbox.shape.radius, 1.15f * bodies[i].radius);
        EXPECT_EQ(boxes[i].hurtbox.shape.from, vec3(0, 0, 0));
        EXPECT_TRUE(boxes[i].hurtbox.enabled);
    }
    // The hips reach the spine; the head runs its own length up.
    EXPECT_EQ(boxes[0].hurtbox.shape.kind, HitShapeKind::capsule);
    // Shape ends are offsets from the bone's own origin, so this is the distance from hips to
    // spine and not a position in the character.
    EXPECT_LT(length(boxes[0].hurtbox.shape.to - vec3(0, 0.1f, 0)), 1e-6f);
    EXPECT_EQ(boxes[0].hurtbox.region, "torso");
    EXPECT_EQ(boxes[2].hurtbox.shape.kind, HitShapeKind::capsule);
    EXPECT_LT(length(boxes[2].hurtbox.shape.to - vec3(0, 0.2125f, 0)), 1e-6f);
    EXPECT_EQ(boxes[2].hurtbox.region, "head");
    EXPECT_EQ(boxes[2].hurtbox.multiplier, 3);
    // A factor that is not a number would spread to every hit: the stock one stands.
    EXPECT_EQ(boxes[3].hurtbox.region, "arm");
    EXPECT_EQ(boxes[3].hurtbox.multiplier, 0.75f);
    // Index 5 is the upper leg, which has no entry in regions, so it keeps the stock factor.
    EXPECT_EQ(boxes[5].hurtbox.multiplier, 0.75f);

    // The bird's body has no end and no length: a sphere.
    CharacterHurtbox birdBody = combatRig(CharacterTemplate::bird).hurtboxes({}).front();
    EXPECT_EQ(birdBody.hurtbox.shape.kind, HitShapeKind::sphere);
    EXPECT_EQ(birdBody.hurtbox.shape.to, vec3(0, 0, 0));

    // A body whose end names no bone runs its own length along +Y: the
    // spine's is 0, so a sphere.
    CharacterRig renamed = humanoid;
    // Works on a copy, since humanoid is used again below. The spine's body ends at the neck, and
    // renaming that bone leaves the end pointing at nothing.
    renamed.bones[std::size_t(*renamed.index("neck"))].name = "collar";
    EXPECT_EQ(renamed.hurtboxes({})[1].hurtbox.shape.kind, HitShapeKind::sphere);

    combat.hurtboxes = false;
    EXPECT_TRUE(humanoid.hurtboxes(combat).empty());
}

TEST(CharacterCombat, DefaultAttacks) {
    // Radius and offset grow with height, while the time window and the damage don't: at height 2
    // the sphere is 0.24 wide in radius and sits 0.08 below the hand's origin. Doubling a float is
    // exact, so whole tracks can be compared with ==.
    for (float h : {1.0f, 2.0f}) {
        std::vector<HitboxTrack> tracks = combatRig(CharacterTemplate::humanoid, h).defaultHitboxes();
        ASSERT_EQ(tracks.size(), 1u);
        EXPECT_EQ(tracks[0], HitboxTrack("Attack", "attack", std::nullopt, "hand.R",
                                         HitShape::sphere(0.12f * h, {0, -0.04f * h, 0}), 0.28f, 0.55f,
                                         HitDamage(20, "blunt", 4)));
    }
    EXPECT_FLOAT_EQ(combatRig(CharacterTemplate::humanoid, 2).defaultHitboxes()[0].shape.radius, 0.24f);
    struct Case {
        CharacterTemplate t;
        const char *name, *bone, *type;
    } cases[] = {{CharacterTemplate::quadruped, "Bite", "head", "pierce"},
                 {CharacterTemplate::bird, "Peck", "head", "pierce"},
                 {CharacterTemplate::blob, "Slam", "body", "blunt"}};
    for (const Case& c : cases) {
        CharacterRig rig = combatRig(c.t);
        // at() throws on an empty list, so a template without a stock attack fails the test
        // instead of reading past the end.
        HitboxTrack track = rig.defaultHitboxes().at(0);
        EXPECT_EQ(track.name, c.name);
        EXPECT_EQ(track.bone, c.bone);
        EXPECT_EQ(track.damage.type, c.type);
        EXPECT_TRUE(track.problems().empty());
        EXPECT_EQ(rig.hitboxes({}), rig.defaultHitboxes());
    }
}

TEST(CharacterCombat, UserTracksAndProblems) {
    CharacterRig humanoid = combatRig(CharacterTemplate::humanoid);
    CharacterCombat none;
    // An empty list is not the same as an unset one: empty means no attacks, unset means the
    // template's stock attack.
    none.hitboxes = std::vector<HitboxTrack>{};
    EXPECT_TRUE(humanoid.hitboxes(none).empty());
    EXPECT_TRUE(humanoid.combatProblems(none).empty());

    CharacterCombat combat;
    combat.health = -5;
    // Zero is a legal factor, so leg must stay out of the messages; -1 and NaN must both be named.
    combat.regions = {{"leg", 0}, {"arm", -1}, {"tail", std::numeric_limits<float>::quiet_NaN()}};
    combat.hitboxes = std::vector<HitboxTrack>{trackOn("Kick", "foot.L"), trackOn("Tail", "tail"), trackOn("Blank", "")};
    std::vector<HitboxTrack> kept = humanoid.hitboxes(combat);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].name, "Kick");
    EXPECT_EQ(humanoid.combatProblems(combat),
              (std::vector<std::string>{"combat: health must be above 0",
                                        "combat: region 'arm' multiplier must be 0 or more",
                                        "combat: region 'tail' multiplier must be 0 or more",
                                        "combat: hitbox 'Tail': no bone 'tail' in the humanoid template",
                                        "combat: hitbox 'Blank' has no bone"}));
    // Zero is the boundary and still counts as a problem.
    combat.health = 0;
    EXPECT_EQ(humanoid.combatProblems(combat).front(), "combat: health must be above 0");
    combat.health = 1;
    // front() needs a list that isn't empty; the region and hitbox problems set up above are still
    // there and keep it filled.
    EXPECT_NE(humanoid.combatProblems(combat).front(), "combat: health must be above 0");
}
