/*
 * Runs one behavior node at a time as the root of a tree and checks what it reads from the world
 * and what it leaves behind. A SenseAgent owns the world, the agent and the state its ticker works
 * on, so a test writes the target, health or clock, ticks, and reads status, events and blackboard
 * back from the same state. Sight also needs a physics world, which the test hands to the ticker
 * before the tick. The attack and animation tests read the changed components back from the world.
 */
#include "EngineAssets/Animator/Animator.h"
#include "EngineCore/Math/Constants.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineRendering/BehaviorTree/BehaviorTicker.h"
#include "EngineRendering/Sprites/SpriteAnimator.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarn;

namespace {

using K = BehaviorNodeKind;
using S = BehaviorStatus;
using V = BehaviorValue;
using Params = std::map<std::string, JSONValue>;

// The node is the root and has no children, so the root's status is the status of the node under
// test.
BehaviorTree oneNode(K kind, Params params) {
    BehaviorTree tree;
    tree.root = "root";
    tree.nodes = {{"root", kind, "", {}, std::move(params)}};
    return tree;
}

// A static box of the entity in the physics world.
void senseBox(PhysicsWorld& physics, std::optional<Entity> owner, vec3 center, vec3 half) {
    BodyDescriptor d;
    d.motion = MotionType::staticBody;
    d.pose = Pose(center, Quat::identity);
    d.shape = ColliderShape::box(half);
    d.entity = owner;
    physics.addBody(d);
}

// An agent at the origin facing -Z with one node as its tree.
struct SenseAgent {
    // Member order matters: entity is spawned from world, and ticker is built from world, entity
    // and state, so each must exist before the next.
    World world;
    Entity entity;
    BehaviorTreeState state;
    BehaviorTicker ticker;

    SenseAgent(K kind, Params params)
        : entity(world.spawn(Transform(vec3()))),
          ticker(world, entity, std::make_shared<CompiledBehaviorTree>(oneNode(kind, std::move(params))), {}, state) {}

    // Each call spawns a new entity and points the key at it; an earlier target stays in the world
    // but is no longer aimed at.
    Entity targetAt(vec3 at) {
        Entity t = world.spawn(Transform(at));
        state.blackboard["target"] = V::EntityValue{t};
        return t;
    }
    // Reading rootStatus needs a tree with a root, because a ticker without one leaves the status
    // empty.
    S tick(double dt = 0.1) {
        ticker.dt = dt;
        ticker.tickTree();
        return *state.rootStatus;
    }
};

// Turns from -Z toward +X: 0 degrees gives (0, 0, -distance), and 59 degrees at 5 m gives about
// (4.29, 0, -2.58).
vec3 offForward(float degrees, float distance) {
    const float a = degrees * pi / 180;
    return vec3(distance * std::sin(a), 0, -distance * std::cos(a));
}

} // namespace

TEST(BehaviorTickerSenses, CanSeeRangeFieldOfViewAndLineOfSight) {
    enum class Wall { none, between, onTargetChild, onAgentChild, justShort, ownThenBetween, targetsThenBetween, ofNoEntity };
    struct Case {
        const char* name;
        vec3 target;
        Wall wall;
        S expected;
    };
    // A field of view of 120 degrees reaches 60 to either side of forward, so 59 and 61 degrees
    // bracket its edge.
    const std::vector<Case> cases{
        {"59 degrees off at fov 120", offForward(59, 5), Wall::none, S::success},
        {"61 degrees off at fov 120", offForward(61, 5), Wall::none, S::failure},
        {"behind", vec3(0, 0, 5), Wall::none, S::failure},
        {"10.5 m at range 10", vec3(0, 0, -10.5f), Wall::none, S::failure},
        {"a wall 2 m away hides 5 m", vec3(0, 0, -5), Wall::between, S::failure},
        {"the wall is the target's child", vec3(0, 0, -5), Wall::onTargetChild, S::success},
        {"the wall is the agent's own child", vec3(0, 0, -5), Wall::onAgentChild, S::success},
        {"a hit 0.04 m short", vec3(0, 0, -5), Wall::justShort, S::success},
        // The nearest hit that is not the agent's decides, whatever lies beyond.
        {"the agent's own wall, then a wall between", vec3(0, 0, -5), Wall::ownThenBetween, S::failure},
        {"the target's wall, then a wall between", vec3(0, 0, -5), Wall::targetsThenBetween, S::success},
        {"a collider of no entity between", vec3(0, 0, -5), Wall::ofNoEntity, S::success},
    };
    for (const Case& c : cases) {
        // A new agent for each case keeps a lastSeenPosition written by one case from showing up
        // in the next.
        SenseAgent a(K::canSeeTarget, {{"range", 10}, {"fov", 120}});
        PhysicsWorld physics;
        a.ticker.physics = &physics;
        const Entity target = a.targetAt(c.target);
        // Boxes are 0.2 m thick along Z, so a centre at -2.1 puts the near face 2 m away, and one
        // at -1.1 puts it 1 m away.
        const vec3 half(1, 1, 0.1f);
        switch (c.wall) {
        case Wall::none: break;
        case Wall::between: senseBox(physics, a.world.spawn(), vec3(0, 1, -2.1f), half); break;
        case Wall::onTargetChild: {
            Entity child = a.world.spawn();
            a.world.setParent(child, target);
            senseBox(physics, child, vec3(0, 1, -2.1f), half);
            break;
        }
        case Wall::onAgentChild: {
            Entity child = a.world.spawn();
            a.world.setParent(child, a.entity);
            senseBox(physics, child, vec3(0, 1, -1.1f), half);
            break;
        }
        // The box's near face 4.96 m from the eye, the target 5 m away.
        case Wall::justShort: senseBox(physics, a.world.spawn(), vec3(0, 1, -5.06f), half); break;
        // The near faces stand at 1 m and 3 m. The agent's own is passed over, and the next
        // belongs to a stranger, so the target is hidden.
        case Wall::ownThenBetween: {
            Entity child = a.world.spawn();
            a.world.setParent(child, a.entity);
            senseBox(physics, child, vec3(0, 1, -1.1f), half);
            senseBox(physics, a.world.spawn(), vec3(0, 1, -3.1f), half);
            break;
        }
        // The first face, at 1 m, belongs to the target's child and settles the matter before the
        // wall at 3 m counts.
        case Wall::targetsThenBetween: {
            Entity child = a.world.spawn();
            a.world.setParent(child, target);
            senseBox(physics, child, vec3(0, 1, -1.1f), half);
            senseBox(physics, a.world.spawn(), vec3(0, 1, -3.1f), half);
            break;
        }
        case Wall::ofNoEntity: senseBox(physics, std::nullopt, vec3(0, 1, -2.1f), half); break;
        }
        EXPECT_EQ(a.tick(), c.expected) << c.name;
        // The lookup has to follow the tick, since a successful sighting is what adds the key.
        const auto seen = a.state.blackboard.find("lastSeenPosition");
        if (c.expected == S::success) {
            ASSERT_NE(seen, a.state.blackboard.end()) << c.name;
            // The sighting is stored as a plain position, not as the entity that was seen.
            EXPECT_EQ(seen->second, V(V::Vector{c.target})) << c.name;
        } else {
            EXPECT_EQ(seen, a.state.blackboard.end()) << c.name;
        }
    }

    // Without physics only range and field of view count; a target on the
    // agent is always seen.
    SenseAgent plain(K::canSeeTarget, {{"range", 10}, {"fov", 0}});
    plain.targetAt(vec3());
    EXPECT_EQ(plain.tick(), S::success);
    // The text replaces the entity under the same key and leads to no target, so the same node now
    // fails.
    plain.state.blackboard["target"] = V::Text{"nobody"};
    EXPECT_EQ(plain.tick(), S::failure);
}

TEST(BehaviorTickerSenses, WithinRangeIsHorizontal) {
    SenseAgent a(K::withinRange, {{"range", 2}});
    // The 50 m of height are ignored and the horizontal distance is exactly 2, so this also shows
    // that the range includes its limit.
    a.targetAt(vec3(0, 50, -2));
    EXPECT_EQ(a.tick(), S::success);
    a.targetAt(vec3(2.01f, 0, 0));
    EXPECT_EQ(a.tick(), S::failure);
}

TEST(BehaviorTickerSenses, AttackHitsOncePerCooldownAndFacesItsTarget) {
    SenseAgent a(K::attack, {{"range", 2}, {"damage", 10}, {"cooldown", 1}, {"animation", "Idle"}});
    a.world.add(Animator({}, {}, AnimationClipHandle("Idle")), a.entity);
    const Entity victim = a.targetAt(vec3(1.5f, 0, 0));
    BehaviorTreeState victimState;
    victimState.blackboard["health"] = V::Number{30};
    a.world.add(victimState, victim);

    std::vector<S> seen;
    // The clock is set by hand. The hit at 0 makes the next one due at 0 + 1, so 0.5 and 0.99
    // still run and exactly 1.0 hits again.
    for (double clock : {0.0, 0.5, 0.99, 1.0}) {
        a.state.clock = clock;
        seen.push_back(a.tick());
    }
    EXPECT_EQ(seen, (std::vector<S>{S::success, S::running, S::running, S::success}));
    ASSERT_EQ(a.state.events.size(), 2u);
    EXPECT_EQ(a.state.events[0], (BehaviorEvent{"attack", "root", victim, 10}));
    // Two hits of 10 take the victim from 30 to 10; the ticks in between take nothing.
    EXPECT_EQ(a.world.get<BehaviorTreeState>(victim)->blackboard.at("health"), V(V::Number{10}));
    // The node names no fade, so 0.1 is the length the attack uses without one.
    EXPECT_EQ(a.world.get<Animator>(a.entity)->fadeDuration, 0.1f);

    // A still attacker turns toward its target.
    ASSERT_TRUE(a.state.face);
    // The tick only leaves a request in face; apply is what turns the entity's Transform.
    a.ticker.apply(vec3(), 0.5f, 10, nullptr);
    const vec3 forward = a.world.get<Transform>(a.entity)->rotation * vec3(0, 0, -1);
    EXPECT_NEAR(forward.x, 1, 1e-5f);
    EXPECT_NEAR(forward.z, 0, 1e-5f);

    // Out of range the node fails.
    a.targetAt(vec3(3, 0, 0));
    // The last hit was at 1.0, so by 5 the cooldown is long over and only the distance of 3
    // against a range of 2 can fail the node.
    a.state.clock = 5;
    EXPECT_EQ(a.tick(), S::failure);
}

TEST(BehaviorTickerSenses, AttackDamageLandsWhereTheTargetsStateLives) {
    struct Case {
        const char* name;
        bool hasState;
        std::optional<double> health;
        bool ticked;
        std::optional<double> expected;
    };
    // A missing health counts as 0, so 10 damage leaves -10. Without a state there is nowhere to
    // put the number, yet the attack still succeeds.
    const std::vector<Case> cases{
        {"health 30", true, 30, false, 20},
        {"no health", true, std::nullopt, false, -10},
        {"no state", false, std::nullopt, false, std::nullopt},
        {"ticked this update", true, 30, true, 20},
    };
    for (const Case& c : cases) {
        SenseAgent a(K::attack, {{"range", 2}, {"damage", 10}, {"cooldown", 1}});
        const Entity victim = a.targetAt(vec3(0, 0, -1));
        BehaviorTreeState stored;
        if (c.health) stored.blackboard["health"] = V::Number{*c.health};
        if (c.hasState) a.world.add(stored, victim);
        // The working copy starts equal to the stored state, so any later difference between them
        // comes from the attack.
        BehaviorTreeState working = stored;
        const BehaviorTicker::StateLookup lookup = [&](Entity e) { return e == victim ? &working : nullptr; };
        // The ticker keeps a pointer to the lookup, so the lookup has to live until the tick is
        // over.
        if (c.ticked) a.ticker.stateOf = &lookup;
        EXPECT_EQ(a.tick(), S::success) << c.name;
        EXPECT_EQ(a.state.events.size(), 1u) << c.name;
        const BehaviorTreeState* landed = c.ticked ? &working : a.world.find<BehaviorTreeState>(victim);
        if (!c.expected) {
            EXPECT_EQ(landed, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(landed, nullptr) << c.name;
        EXPECT_EQ(landed->blackboard.at("health"), V(V::Number{*c.expected})) << c.name;
        if (c.ticked) {
            // When the lookup supplies a state, the damage goes there alone and the stored
            // component keeps its 30.
            EXPECT_EQ(a.world.get<BehaviorTreeState>(victim)->blackboard.at("health"), V(V::Number{30}));
        }
    }
}

TEST(BehaviorTickerSenses, PlayStartsAnAnimatorStateOrASpriteClip) {
    // A one-state animator takes the request with the node's fade.
    {
        // The first tick of 0.1 is short of the duration of 0.2 and runs; the following tick of
        // 0.2 completes it.
        SenseAgent a(K::playAnimation, {{"animation", "Idle"}, {"fade", 0.25}, {"duration", 0.2}});
        a.world.add(Animator({}, {}, AnimationClipHandle("Idle")), a.entity);
        EXPECT_EQ(a.tick(), S::running);
        const Animator animator = *a.world.get<Animator>(a.entity);
        EXPECT_TRUE(animator.isInTransition());
        EXPECT_EQ(animator.fadeDuration, 0.25f);
        EXPECT_EQ(a.tick(0.2), S::success);
    }
    // A sprite clip already playing and unfinished is not restarted.
    {
        SenseAgent a(K::playAnimation, {{"animation", "run"}});
        SpriteAnimator sprite({SpriteClip("run", {0, 1, 2}, 1, SpriteLoopMode::once, {{0, "step"}})});
        sprite.play("run");
        // A time other than 0 makes a restart visible, because starting the clip over would set it
        // back to 0.
        sprite.advance(0.4f);
        a.world.add(sprite, a.entity);
        EXPECT_EQ(a.tick(), S::success);
        EXPECT_EQ(a.world.get<SpriteAnimator>(a.entity)->time, 0.4f);
        // The clip runs to its end; the next play starts it over.
        a.world.modifyInPlace<SpriteAnimator>(a.entity, [](SpriteAnimator& s) { s.advance(5); });
        EXPECT_TRUE(a.world.get<SpriteAnimator>(a.entity)->justFinished);
        // A finished clip is played from the start, which must also clear the finish flags, the
        // events and the last tick left by the first run.
        a.tick();
        const SpriteAnimator after = *a.world.get<SpriteAnimator>(a.entity);
        EXPECT_EQ(after.time, 0);
        EXPECT_TRUE(after.isPlaying);
        EXPECT_FALSE(after.isFinished || after.justFinished);
        EXPECT_TRUE(after.events.empty());
        EXPECT_EQ(after.lastTick, -1);
    }
    // Neither animator: the node fails and notes it.
    SenseAgent bare(K::playAnimation, {{"animation", "wave"}});
    EXPECT_EQ(bare.tick(), S::failure);
    ASSERT_EQ(bare.state.problems.size(), 1u);
    EXPECT_EQ(bare.state.problems[0], "node 'root': the entity has no Animator or SpriteAnimator to play 'wave'");
}
