/*
 * Runs the combat system inside small headless worlds and checks who gets hit, how often, and what
 * follows from a hit. Tests build an arena, spawn victims with hurtboxes and attackers with
 * hitboxes or animator tracks, then advance the world frame by frame. Results are read from the
 * hit log kept in the world, from the victims' components, and from the system's list of hits
 * handled in the latest frame. Time is driven by hand, so expected frame counts follow from the
 * step length, the re-hit interval and any hit stop. Physics and assets start out absent, and the
 * tests that need them set them later.
 */
#include "Engine/Gameplay/Gameplay.h"
#include "EngineAssets/Project/Project.h"
#include "EngineAssets/Animator/Animator.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineAudio/Components/AudioEmitter.h"
#include "EnginePhysics/Ragdoll/Ragdoll.h"
#include "EnginePhysics/Scene/PhysicsComponents.h"
#include "EnginePhysics/Scene/PhysicsSystems.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineScene/Gameplay/CombatState.h"
#include "EngineScene/Gameplay/Damage.h"
#include "EngineScene/Gameplay/Health.h"
#include "EngineScene/Gameplay/Hitbox.h"
#include "EngineScene/Gameplay/Hurtbox.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

namespace quarn {
namespace combat_tests {

/// A headless world with gameplay, a victim standing at the origin and an
/// attacker whose hitbox reaches it.
struct Arena {
    // Declared first so that it is destroyed last, after the systems and resources that work on
    // it.
    World world;
    // Empty until a test fills it in. The systems fetch it through a getter, so a database set
    // after construction is still picked up. The same holds for the physics world.
    std::shared_ptr<AssetDatabase> assets;
    std::shared_ptr<PhysicsWorld> physics;
    std::shared_ptr<GameplaySystems> gameplay;

    Arena() {
        // The getters capture this, so an Arena must stay where it was built; a copy's systems
        // would read the fields of the first one.
        gameplay = addGameplay(world, nullptr, [this] { return assets; }, [this] { return physics; });
        // Plain hits stop no time, so that frames keep their length.
        combat(world).damageTypes["physical"] = DamageType("physical", std::nullopt, 0.0f, 0.0f);
    }

    // The capsule runs from y = 0.3 to 1.5 with radius 0.3, so it fills y = 0 to 1.8 above the
    // feet. A hitbox at y = 1 therefore sits well inside it.
    Entity victim(vec3 at = {0, 0, 0}, Health health = Health(100), std::string name = "Victim") {
        return world.spawn(Transform(at), Name(std::move(name)), health,
                           Hurtbox(HitShape::capsule({0, 0.3f, 0}, {0, 1.5f, 0}, 0.3f), "torso", 1, true));
    }
    /// A bare hitbox entity (no health, no animator: its own attacker).
    Entity hitbox(vec3 at, Hitbox box = Hitbox(HitShape::sphere(0.3f, {0, 0, 0}), true, HitDamage(10, "physical", 3),
                                                   0, "")) {
        return world.spawn(Transform(at), box);
    }
    CombatSystem& system() { return gameplay->combat(); }
    float current(Entity e) { return world.get<Health>(e)->current; }
    // Sequence numbers grow with the hits logged, so this serves as a hit count that does not
    // depend on how many events are still kept.
    int64_t hits() { return combat(world).lastSequence(); }
    void step(double dt = 0.1, int frames = 1) {
        for (int i = 0; i < frames; ++i) world.update(dt);
    }
    // Goes through modify, since ending and restarting a swing is just a change of the component's
    // active flag.
    void setActive(Entity e, bool active) {
        world.modify<Hitbox>(e, [&](Hitbox& h) { h.active = active; });
    }
};

TEST(CombatSystem, ASwingHitsOnceUntilItStartsAgainOrItsRehitIntervalPasses) {
    Arena a;
    Entity victim = a.victim();
    Entity box = a.hitbox({0, 1, 0});
    // A re-hit interval of 0 means one hit per victim for the whole swing, however many frames the
    // overlap lasts.
    a.step(0.1, 30);
    EXPECT_EQ(a.hits(), 1);
    a.setActive(box, false);
    // The frame in between lets the system see the box inactive; that is what ends the swing and
    // makes the next activation a new one.
    a.step();
    a.setActive(box, true);
    a.step();
    EXPECT_EQ(a.hits(), 2);
    // Two hits of 10 leave 80 of 100.
    EXPECT_EQ(a.current(victim), 80);

    // Re-hits after 0.5 s of scaled time: frames 1 and 6 at 0.1 s...
    Arena b;
    b.victim();
    b.hitbox({0, 1, 0}, Hitbox(HitShape::sphere(0.3f, {0, 0, 0}), true, HitDamage(1, "physical", 0), 0.5f, ""));
    std::vector<int> hitFrames;
    for (int frame = 1; frame <= 11; ++frame) {
        // Comparing the count before and after a step tells which frame a hit landed in.
        int64_t before = b.hits();
        b.step();
        if (b.hits() > before) hitFrames.push_back(frame);
    }
    EXPECT_EQ(hitFrames, (std::vector<int>{1, 6, 11}));
    // ...and 50 times later during a hit stop at 0.02.
    b.world.hitStop(1000, 0.02);
    int frames = 0;
    // The limit of 1000 frames keeps a missing hit from looping for ever; the check below then
    // fails instead.
    for (int64_t before = b.hits(); b.hits() == before && frames < 1000; ++frames) b.step();
    EXPECT_NEAR(frames, 250, 2);
}

TEST(CombatSystem, AnAnimatorTrackHitsOncePerLoopOrOncePerPlay) {
    for (bool loops : {true, false}) {
        Arena a;
        Entity victim = a.victim({0, 0, 0}, Health(1000));
        Animator animator({}, {}, AnimationClipHandle("swing"), loops);
        // The track is open between 0.3 and 0.6 of a cycle and follows the entity named "Hand"
        // below the animator.
        animator.hitboxes = std::vector<HitboxTrack>{
            HitboxTrack("Slash", std::string("swing"), std::nullopt, "Hand", HitShape::sphere(0.4f, {0, 0, 0}), 0.3f,
                        0.6f, HitDamage(5, "slash", 0))};
        Entity knight = a.world.spawn(Transform({0, 0, 0.5f}), animator, Health(100, std::nullopt, {}, "heroes"));
        // The bone is found by name among the animator's descendants, so the parenting below is
        // part of the setup.
        Entity hand = a.world.spawn(Transform({0, 1, 0}), Name("Hand"));
        a.world.setParent(hand, knight);
        // Two and a half cycles in steps of 0.1.
        for (int i = 0; i <= 25; ++i) {
            // The test sets the playback time itself, from 0 to 2.5, so the small world step does
            // not decide which window is reached.
            a.world.modify<Animator>(knight, [&](Animator& an) { an.playbacks.back().normalizedTime = 0.1f * i; });
            a.step(0.01);
        }
        // When looping, the windows at 0.3, 1.3 and 2.3 each open once, which gives 3 hits.
        // Without looping, times past 1 do not reopen the window, so there is 1.
        EXPECT_EQ(a.hits(), loops ? 3 : 1) << loops;
        EXPECT_EQ(combat(a.world).events().back().hitbox, "Slash");
        // The attacker is the entity with the animator, not the hand that carries the volume.
        EXPECT_EQ(combat(a.world).events().back().attacker, knight);
        EXPECT_EQ(combat(a.world).events().back().victim, victim);
    }
}

TEST(CombatSystem, TracksThatDoNotMatchOrFindNoBoneDealNothing) {
    Arena a;
    a.victim();
    // The window spans the whole cycle and the sphere is large, so just the state, the bone or the
    // playing flag can keep a track from hitting.
    auto track = [](std::optional<std::string> state, std::string bone) {
        return HitboxTrack("T", std::move(state), std::nullopt, std::move(bone), HitShape::sphere(0.5f, {0, 0, 0}), 0,
                           1, HitDamage());
    };
    Animator playing({}, {}, AnimationClipHandle("swing"));
    // The first track names a state that is not playing; the second names the right state but a
    // bone that does not exist.
    playing.hitboxes = std::vector<HitboxTrack>{track("kick", "Hand"), track("swing", "Missing")};
    Animator stopped({}, {}, AnimationClipHandle("swing"));
    stopped.isPlaying = false;
    stopped.hitboxes = std::vector<HitboxTrack>{track("swing", "Hand")};
    for (const Animator& animator : {playing, stopped}) {
        Entity owner = a.world.spawn(Transform({0, 0, 0}), animator);
        Entity hand = a.world.spawn(Transform({0, 1, 0}), Name("Hand"));
        a.world.setParent(hand, owner);
    }
    a.step(0.1, 3);
    EXPECT_EQ(a.hits(), 0);
    // The wrong state and the stopped animator are there, inactive; the missing bone is not.
    std::vector<HitboxInfo> all = CombatSystem::hitboxes(a.world, true);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_FALSE(all[0].active);
    EXPECT_FALSE(all[1].active);
    EXPECT_TRUE(a.system().active().empty());
}

TEST(CombatSystem, SelfAndTeamFiltersRunBeforeContacts) {
    Arena a;
    // A sword on a character's child never hurts that character.
    Entity knight = a.victim({0, 0, 0}, Health(100, std::nullopt, {}, "heroes"), "Knight");
    // The sword overlaps the knight's capsule, so his full health at the end shows the filter at
    // work and not a miss. Its owner is found through the parent set below.
    Entity sword = a.hitbox({0, 1, 0});
    a.world.setParent(sword, knight);
    // A trap of team "enemies" spares an enemy and hurts the knight's friend;
    // a hitbox without team or owner hurts everyone.
    Entity enemy = a.victim({5, 0, 0}, Health(100, std::nullopt, {}, "enemies"), "Enemy");
    Entity friendly = a.victim({5, 0, 1}, Health(100, std::nullopt, {}, "heroes"), "Friend");
    // The box reaches both the enemy and the friend, one unit apart in z, so the team alone
    // decides between them.
    Hitbox trap(HitShape::box({0, 0, 0.5f}, {1, 0.5f, 1}), true, HitDamage(10, "physical", 0), 0, "enemies");
    a.hitbox({5, 1, 0}, trap);
    Entity wild = a.victim({-5, 0, 0}, Health(100, std::nullopt, {}, "enemies"), "Wild");
    // This box has no team, so a victim with a team of its own is still hurt.
    a.hitbox({-5, 1, 0});
    a.step();
    EXPECT_EQ(a.current(knight), 100);
    EXPECT_EQ(a.current(enemy), 100);
    EXPECT_EQ(a.current(friendly), 90);
    EXPECT_EQ(a.current(wild), 90);
}

TEST(CombatSystem, EachVictimIsHitThroughItsBestHurtbox) {
    struct Case {
        const char* what;
        // Damage is multiplied by the value of the hurtbox chosen, so this decides both the choice
        // and the amount.
        float headMultiplier, bodyMultiplier;
        float headDepthShift; // moves the head away from the hitbox
        const char* region;
    };
    const Case cases[] = {
        {"highest multiplier", 2, 1, 0.1f, "head"},
        {"equal multipliers: deeper", 1, 1, 0.1f, "torso"},
        {"equal depth: earlier in the store", 1, 1, 0, "head"},
    };
    for (const Case& c : cases) {
        Arena a;
        Entity victim = a.world.spawn(Transform({0, 0, 0}), Health(100));
        // Two spheres of radius 0.3 a hitbox at the origin overlaps: the head
        // first in the store, the body as deep or deeper.
        Entity head = a.world.spawn(Transform({0.4f + c.headDepthShift, 0, 0}), Name("Head"),
                                    Hurtbox(HitShape::sphere(0.3f, {0, 0, 0}), "head", c.headMultiplier, true));
        Entity body = a.world.spawn(Transform({-0.4f, 0, 0}), Name("Body"),
                                    Hurtbox(HitShape::sphere(0.3f, {0, 0, 0}), "torso", c.bodyMultiplier, true));
        // The hurtboxes sit on children without health. The parent link is what leads both to the
        // same victim, so that they compete for one hit.
        a.world.setParent(head, victim);
        a.world.setParent(body, victim);
        a.hitbox({0, 0, 0});
        a.step();
        std::vector<HitEvent> events = combat(a.world).events();
        // Two overlapping hurtboxes of one victim must give a single event. It is an ASSERT
        // because events[0] is read next.
        ASSERT_EQ(events.size(), 1u) << c.what;
        EXPECT_EQ(events[0].region, c.region) << c.what;
        // The event's bone is the name of the entity that carries the hurtbox, while the region
        // comes from the hurtbox itself.
        EXPECT_EQ(events[0].bone, std::string(c.region) == "head" ? "Head" : "Body") << c.what;
        EXPECT_EQ(events[0].damage, 10 * (std::string(c.region) == "head" ? c.headMultiplier : c.bodyMultiplier));
    }
}

TEST(CombatSystem, InvulnerableVictimsCountAsHitAndKilledOnesAreRefusedUnmarked) {
    Arena a;
    // The last argument is the invulnerable time after a hit, 0.2 s, which is two frames here.
    Entity victim = a.victim({0, 0, 0}, Health(100, std::nullopt, {}, "", 0.2f));
    Entity first = a.hitbox({0, 1, 0});
    a.step();
    EXPECT_EQ(a.hits(), 1);
    // A second swing that starts while the victim is invulnerable is marked
    // and does not come back once the window has closed.
    a.hitbox({0, 1.2f, 0});
    // Ten frames run well past the 0.2 s window. The second box still overlaps, but its swing has
    // already been spent on this victim, so the count stays at 1.
    a.step(0.1, 10);
    EXPECT_EQ(a.hits(), 1);
    a.setActive(first, false);
    EXPECT_EQ(a.current(victim), 90);

    // Two volumes in one frame on a victim that the first one kills.
    Arena b;
    // With 5 health, the first hit of 10 kills. The other box overlaps in the same frame and must
    // find the victim dead, which leaves one event and not two.
    Entity weak = b.victim({0, 0, 0}, Health(5));
    b.hitbox({0, 1, 0});
    b.hitbox({0, 1.1f, 0});
    b.step();
    EXPECT_EQ(b.hits(), 1);
    EXPECT_TRUE(b.world.get<Health>(weak)->dead);
    // Hurtboxes of the dead are left out by default and listed when inactive ones are asked for.
    EXPECT_TRUE(CombatSystem::hurtboxes(b.world, false).empty());
    EXPECT_EQ(CombatSystem::hurtboxes(b.world, true).size(), 1u);
}

TEST(CombatSystem, AKillGetsItsFeedbackInOneFrameAndTheDeadGoAfterRemoveAfter) {
    Arena a;
    // 0.05 is the hit stop in seconds, 0.4 the camera trauma, and the vector the tint flashed on
    // the victim's mesh.
    DamageType heavy("heavy", 1, 0.05f, 0.4f, vec3(4, 1, 1));
    combat(a.world).damageTypes["heavy"] = heavy;
    // The final 3 is the number of seconds after death at which the entity is removed.
    Entity victim = a.victim({0, 0, 0}, Health(10, std::nullopt, {}, "", 0, true, true, 3));
    // The tint is written to this component, so the victim needs one for the flash to be seen.
    a.world.add(MeshRenderer(), victim);
    a.hitbox({0, 1, 0}, Hitbox(HitShape::sphere(0.3f, {0, 0, 0}), true, HitDamage(50, "heavy", 0), 0, ""));
    a.step(0.1);
    ASSERT_EQ(a.system().recent().size(), 1u);
    EXPECT_TRUE(a.system().recent()[0].killed);
    // A kill doubles the stop: 2 * 0.05 = 0.1 s. The full amount remains, since it was set during
    // the frame that has just run.
    EXPECT_NEAR(a.world.hitStopRemaining(), 0.1, 1e-6);
    EXPECT_DOUBLE_EQ(a.world.hitStopScale(), 0.02);
    // 0.4 x 1.5 trauma, already decayed by this frame's game feel.
    EXPECT_NEAR(a.gameplay->feel().trauma(), 0.6f - 0.1f * 1.6f, 1e-5f);
    EXPECT_EQ(a.world.get<MeshRenderer>(victim)->tint, vec3(4, 1, 1));
    // Trauma never goes past 1.
    a.gameplay->feel().shake(0.9f);
    EXPECT_EQ(a.gameplay->feel().trauma(), 1.0f);

    // 3 s of unscaled time, whatever the hit stop does to the scaled step.
    a.step(0.5, 5);
    EXPECT_TRUE(a.world.isAlive(victim));
    a.step(0.5, 1);
    EXPECT_FALSE(a.world.isAlive(victim));
}

TEST(CombatSystem, ARevivedVictimIsNotRemoved) {
    Arena a;
    Entity victim = a.victim({0, 0, 0}, Health(10, std::nullopt, {}, "", 0, true, true, 1));
    Entity box = a.hitbox({0, 1, 0});
    a.step();
    // Switched off so that the attacker plays no part after the respawn.
    a.setActive(box, false);
    ASSERT_TRUE(a.world.get<Health>(victim)->dead);
    // Adding the component again replaces the dead one with a living one, while the entity and its
    // pending removal stay the same.
    a.world.add(Health(10, std::nullopt, {}, "", 0, true, true, 1), victim); // a respawn
    // 2 s pass, twice the removal delay, so a timer that ignored the revival would have fired.
    a.step(0.5, 4);
    EXPECT_TRUE(a.world.isAlive(victim));
}

TEST(CombatSystem, HarmlessHitsAndDisabledFramesGetNoFeedback) {
    Arena a;
    DamageType heavy("heavy", 1, 0.05f, 0.4f, vec3(4, 1, 1));
    combat(a.world).damageTypes["heavy"] = heavy;
    // The multiplier of 0 for "heavy" cancels the damage altogether: 50 * 0 = 0.
    Entity immune = a.victim({0, 0, 0}, Health(100, std::nullopt, {{"heavy", 0}}));
    a.hitbox({0, 1, 0}, Hitbox(HitShape::sphere(0.3f, {0, 0, 0}), true, HitDamage(50, "heavy", 5), 0, ""));
    a.step();
    // The harmless hit is still logged and handled; it is the stop and the shake that depend on
    // the damage being above 0.
    ASSERT_EQ(a.system().recent().size(), 1u);
    EXPECT_EQ(a.system().recent()[0].damage, 0);
    EXPECT_EQ(a.world.hitStopRemaining(), 0);
    EXPECT_EQ(a.gameplay->feel().trauma(), 0);

    // Hits logged by scripts while the system is off are never handled.
    a.system().enabled = false;
    // Logs a hit directly, without a hitbox. The frame below runs with the system off and has to
    // pass over it for good, not keep it for later.
    applyDamage(a.world, 5, immune, "physical");
    a.step();
    EXPECT_TRUE(a.system().active().empty());
    a.system().enabled = true;
    a.step();
    EXPECT_TRUE(a.system().recent().empty());
    // Hits logged before gameplay was attached are not handled either.
    World fresh;
    Entity v = fresh.spawn(Transform(), Health(100));
    // This hit is in the log before the systems exist, so they have to start reading after it.
    applyDamage(fresh, 5, v);
    auto systems = addGameplay(fresh, nullptr, {}, {});
    fresh.update(0.1);
    EXPECT_TRUE(systems->combat().recent().empty());
}

TEST(CombatSystem, RagdollsFlinchOrFallAndAnimatorsGetTheirTriggers) {
    Arena a;
    Entity ragdolled = a.victim({0, 0, 0}, Health(25));
    a.world.add(Ragdoll({RagdollBone("pelvis"), RagdollBone("spine")}), ragdolled);
    // The interval equals the step of 0.1 s, so the victim is hit in each frame while it lives: 25
    // health lasts for three hits of 10.
    a.hitbox({0, 1, 0.5f}, Hitbox(HitShape::sphere(0.6f, {0, 0, 0}), true, HitDamage(10, "physical", 2), 0.1f, ""));
    a.step();
    Ragdoll flinched = *a.world.get<Ragdoll>(ragdolled);
    // A hit that does not kill puts the ragdoll in partial mode, blended at weight 0.6 for 0.5 s,
    // and queues one impulse.
    EXPECT_EQ(flinched.mode, RagdollMode::partial);
    EXPECT_EQ(flinched.hitTime, 0.5f);
    EXPECT_EQ(flinched.weight, 0.6f);
    ASSERT_EQ(flinched.impulses.size(), 1u);
    // The hurtbox sits on the entity "Victim", which is no bone of this ragdoll, so the impulse
    // goes to the spine.
    EXPECT_EQ(flinched.impulses[0].bone, "spine");
    // Copied now, since the list of recent hits changes with the next frame.
    const HitEvent first = a.system().recent().at(0);
    // The push runs against the contact normal, with the strength of 2 given in the hit damage.
    EXPECT_EQ(flinched.impulses[0].impulse, -first.normal * 2.0f);
    // Hits land in the first two of these frames. The third finds the victim dead and adds
    // nothing, which is why there are three impulses and not four.
    a.step(0.1, 3); // a second hit, then the killing third
    Ragdoll fallen = *a.world.get<Ragdoll>(ragdolled);
    EXPECT_EQ(fallen.mode, RagdollMode::full);
    EXPECT_EQ(fallen.hitTime, 0);
    ASSERT_EQ(fallen.impulses.size(), 3u);
    const HitEvent kill = combat(a.world).events().back();
    EXPECT_TRUE(kill.killed);
    // The killing impulse is 1.5 times as strong, 2 * 1.5 = 3, with 0.6 added upward.
    EXPECT_EQ(fallen.impulses[2].impulse, -kill.normal * 2.0f * 1.5f + vec3(0, 0.6f, 0));

    // Animators: "hit" and "die" when they are trigger parameters, and only
    // "die" for a victim without hit reactions.
    struct Case {
        bool hitReactions;
        // The third case declares "hit" as a float: the system must leave a parameter of another
        // type alone.
        AnimationParameter hitParameter;
        bool hitSet;
    };
    for (const Case& c : {Case{true, AnimationParameter::makeTrigger(false), true},
                          Case{false, AnimationParameter::makeTrigger(false), false},
                          Case{true, AnimationParameter::makeFloat(0), false}}) {
        Arena b;
        // 15 health survives the first hit of 10 and not the second, so the two triggers can be
        // told apart.
        Entity victim = b.victim({0, 0, 0}, Health(15, std::nullopt, {}, "", 0, true, c.hitReactions));
        Animator animator({}, {}, AnimationClipHandle("idle"));
        animator.parameters = {{"hit", c.hitParameter}, {"die", AnimationParameter::makeTrigger(false)}};
        Entity model = b.world.spawn(Transform(), animator);
        // The animator sits on a child of the entity with the health, so the reaction has to look
        // below the victim.
        b.world.setParent(model, victim);
        Entity box = b.hitbox({0, 1, 0});
        b.step();
        // A named copy, because the trigger pointer taken from it below must not outlive the
        // animator it points into.
        const Animator reacted = *b.world.get<Animator>(model);
        const AnimationParameter::Trigger* hit = reacted.parameters.at("hit").asTrigger();
        // asTrigger gives null for the float parameter, so the pointer is tested before isSet is
        // read.
        EXPECT_EQ(hit && hit->isSet, c.hitSet);
        EXPECT_FALSE(b.world.get<Animator>(model)->parameters.at("die").asTrigger()->isSet);
        // The default box has no re-hit interval, so the second hit needs the swing to end and
        // start again.
        b.setActive(box, false);
        b.step();
        b.setActive(box, true);
        b.step();
        EXPECT_TRUE(b.world.get<Animator>(model)->parameters.at("die").asTrigger()->isSet);
    }
}

TEST(CombatSystem, KnockbackReachesOnlyDynamicBodies) {
    Arena a;
    PhysicsWorld::registerComponents();
    a.physics = std::make_shared<PhysicsWorld>();
    // With gravity off, any velocity the body has afterwards comes from the knockback.
    a.physics->gravity = vec3(0);
    addPhysics(a.world, a.physics);
    auto body = [&](vec3 at, MotionType motion) {
        Entity e = a.victim(at);
        a.world.add(RigidBody(motion), e);
        a.world.add(Collider(ColliderShape::sphere(0.5f)), e);
        // The box is moved 0.4 along z, less than the combined radii of 0.6, so it still touches
        // while giving the contact a clear sideways direction.
        a.hitbox(at + vec3(0, 1, 0.4f));
        return e;
    };
    Entity dynamic = body({0, 0, 0}, MotionType::dynamic);
    Entity kinematic = body({10, 0, 0}, MotionType::kinematic);
    // One frame is enough for the bodies to be made, the hits to land and the push to reach them.
    a.step(1.0 / 30);
    ASSERT_EQ(a.system().recent().size(), 2u);
    const vec3 push = a.physics->linearVelocity(*a.physics->body(dynamic));
    // The first recent hit belongs to the dynamic body, whose box was spawned first. Just the
    // direction is checked, since the speed also depends on the body's mass.
    EXPECT_GT(dot(push, -a.system().recent()[0].normal), 0);
    // The kinematic body was hit as well, as the count of two shows, but it must not move at all.
    EXPECT_EQ(a.physics->linearVelocity(*a.physics->body(kinematic)), vec3(0));

    // Without a physics world nothing is pushed and nothing fails.
    Arena b;
    b.victim();
    b.hitbox({0, 1, 0});
    b.step();
    EXPECT_EQ(b.hits(), 1);
}

TEST(CombatSystem, HitSoundsAreEmittersThatGoWhenDoneAndWithTheGameplay) {
    Arena a;
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    // A stub is enough: the asset has to be found by its path, and the test does not decode it.
    test::writeText(project.root / "Assets" / "Sounds" / "hit.wav", "RIFF");
    // The type names an effect that is not in the project and a sound that is, so one lookup fails
    // while the other works.
    combat(a.world).damageTypes["loud"] =
        DamageType("loud", std::nullopt, 0.0f, 0.0f, std::nullopt, "Effects/none.fx", "Sounds/hit.wav");
    a.victim({0, 0, 0}, Health(1000));
    // The interval of 0.05 s is shorter than the step, so each frame with the box active lands a
    // new hit and can start a new sound.
    Entity box = a.hitbox({0, 1, 0}, Hitbox(HitShape::sphere(0.3f, {0, 0, 0}), true, HitDamage(1, "loud", 0), 0.05f, ""));
    // No database yet: nothing spawns.
    a.step();
    EXPECT_EQ(a.system().spawnedCount(), 0u);
    // Set on the arena after the systems were made; the getter hands it over at the next hit.
    a.assets = std::make_shared<AssetDatabase>(project);
    a.assets->refresh();
    a.step();
    ASSERT_EQ(a.system().spawnedCount(), 1u); // the missing effect spawns nothing
    std::optional<Entity> sound = firstEntityNamed(a.world, "Hit Sound");
    ASSERT_TRUE(sound);
    const AudioEmitter emitter = *a.world.get<AudioEmitter>(*sound);
    // The emitter refers to the clip by its asset id and not by the path written in the damage
    // type.
    EXPECT_EQ(emitter.clip, AssetReference(*a.assets->idForPath("Sounds/hit.wav")).description());
    EXPECT_EQ(emitter.bus, "sfx");
    EXPECT_TRUE(emitter.isPlaying);
    // Done playing: gone at the next frame.
    a.setActive(box, false);
    a.world.modify<AudioEmitter>(*sound, [](AudioEmitter& e) { e.isPlaying = false; });
    a.step();
    EXPECT_FALSE(a.world.isAlive(*sound));

    // A sound still playing when gameplay is detached goes with it.
    a.setActive(box, true);
    a.step();
    sound = firstEntityNamed(a.world, "Hit Sound");
    ASSERT_TRUE(sound);
    // The arena still holds the systems, so the clean-up has to come from detaching them and not
    // from their destruction.
    removeGameplay(a.world);
    EXPECT_FALSE(a.world.isAlive(*sound));
}

TEST(CombatSystem, DebugDrawingShowsHurtboxesVolumesAndTheLatestHits) {
    Arena a;
    a.victim();
    // Health that starts at 0 counts as dead at once, which the assertion below confirms before
    // the colours rely on it.
    Entity dead = a.victim({5, 0, 0}, Health(0));
    ASSERT_TRUE(a.world.get<Health>(dead)->dead);
    a.hitbox({0, 1, 0});
    Entity idle = a.hitbox({-5, 1, 0}, Hitbox(HitShape::box({0, 0, 0}, {0.5f, 0.5f, 0.5f}), false, HitDamage(), 0, ""));
    (void)idle;
    // One frame has to run first, so that the active box lands the hit whose arrow is counted
    // below.
    a.step();
    DebugDraw draw;
    CombatSystem::drawDebug(a.world, draw);
    // The shapes are drawn on top of the scene, so none may end up in the depth-tested list.
    EXPECT_TRUE(draw.segments(DebugDepth::tested).empty());
    std::map<std::array<float, 4>, int> byColour;
    // Segments are grouped by their exact colour, which tells the kinds of shape apart without
    // looking at positions.
    for (const DebugSegment& s : draw.segments(DebugDepth::onTop)) ++byColour[{s.color.x, s.color.y, s.color.z, s.color.w}];
    EXPECT_GT((byColour[{0.3f, 0.65f, 1.0f, 0.9f}]), 0);   // the living victim
    EXPECT_GT((byColour[{0.45f, 0.45f, 0.5f, 0.6f}]), 0);  // the dead one
    EXPECT_GT((byColour[{1.0f, 0.2f, 0.15f, 1.0f}]), 0);   // the active hitbox
    EXPECT_EQ((byColour[{1.0f, 0.85f, 0.3f, 0.45f}]), 12); // the idle box's edges
    EXPECT_EQ((byColour[{1.0f, 0.4f, 0.3f, 1.0f}]), 5);    // one arrow: a shaft and four head lines
}

} // namespace combat_tests
} // namespace quarn
