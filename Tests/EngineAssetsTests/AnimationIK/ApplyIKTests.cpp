#include "EngineAssets/Animation/AnimationPose.h"
#include "EngineAssets/AnimationIK/AnimationIKState.h"
#include "EngineAssets/Animator/Animator.h"
#include "EngineCore/Math/Constants.h"
#include "EnginePhysics/Collision/ColliderShape.h"
#include "EnginePhysics/Scene/PhysicsAttachment.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"
#include "EngineTests/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;

namespace {

float turnAngle(const Quat& q) { return 2 * std::atan2(length(vec3(q.x(), q.y(), q.z())), std::fabs(q.w())); }

/// A character at the origin with named bones under it, run through IK
/// with one state, as the animation system would.
struct IKScene {
    World world;
    Entity hero = world.spawn(Transform(), Name("hero"));
    std::vector<Entity> targets;
    std::vector<Transform> rest;
    AnimationIKState state;

    Entity bone(const std::string& name, std::optional<Entity> parent, const Transform& local) {
        Entity e = world.spawn(local, Name(name));
        world.setParent(e, parent ? *parent : hero);
        targets.push_back(e);
        rest.push_back(local);
        return e;
    }
    Animator animator(std::vector<AnimationIKNode> nodes) const {
        Animator a;
        a.targets = targets;
        a.restPose = rest;
        a.ik = std::move(nodes);
        return a;
    }
    /// The rest pose with every bone animated, as a clip would leave it.
    AnimationPose animatedPose() const {
        AnimationPose pose(rest);
        for (int64_t i = 0; i < pose.count(); ++i) pose.setAnimated(i);
        return pose;
    }
    /// World transforms of the pose's bones (every bone here sits under the hero).
    Transform global(const AnimationPose& pose, int64_t bone) const {
        std::vector<int64_t> chain;
        for (Entity e = targets[std::size_t(bone)]; e != hero; e = *world.parent(e))
            for (std::size_t i = 0; i < targets.size(); ++i)
                if (targets[i] == e) chain.push_back(int64_t(i));
        Transform t;
        for (std::size_t k = chain.size(); k-- > 0;) t = IKPose::compose(t, pose.transform(chain[k]));
        return t;
    }
};

/// Shoulder, elbow and hand of unit bones up the y axis, slightly bent.
struct ArmScene : IKScene {
    ArmScene() {
        Entity shoulder = bone("shoulder", std::nullopt, Transform());
        Entity elbow = bone("elbow", shoulder, Transform(vec3(0, 1, 0.05f)));
        bone("hand", elbow, Transform(vec3(0, 1, 0)));
    }
    static AnimationIKNode reach(vec3 target) {
        AnimationIKNode n;
        n.name = "reach";
        n.bones = {"shoulder", "elbow", "hand"};
        n.target = target;
        return n;
    }
    vec3 handAfter(const Animator& a) {
        AnimationPose pose = animatedPose();
        applyIK(world, a, hero, pose, state);
        return global(pose, 2).position;
    }
};

// Two-bone solves leave turns below the solver's 0.08 degree threshold
// undone, so they land within about 1.5 mm per metre of bone.
void expectNearIKPoint(const vec3& a, const vec3& b, float tolerance = 3e-3f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

} // namespace

TEST(ApplyIK, WithoutNodesOrTargetsThePoseStaysAsItIs) {
    ArmScene scene;
    AnimationPose idle(scene.rest); // nothing animated
    for (std::optional<std::vector<AnimationIKNode>> nodes :
         {std::optional<std::vector<AnimationIKNode>>(), std::optional(std::vector<AnimationIKNode>{})}) {
        Animator a = scene.animator({});
        a.ik = nodes;
        AnimationPose pose = idle;
        applyIK(scene.world, a, scene.hero, pose, scene.state);
        EXPECT_EQ(pose, idle);
    }
    Animator noTargets = scene.animator({ArmScene::reach(vec3(1, 1, 0))});
    noTargets.targets.clear();
    AnimationPose pose = idle;
    applyIK(scene.world, noTargets, scene.hero, pose, scene.state);
    EXPECT_EQ(pose, idle);
    EXPECT_TRUE(scene.state.rigs.empty());
}

TEST(ApplyIK, WeightsCombineWithTheirParameterAndClamp) {
    const vec3 start(0, 2, 0.05f), target(1, 1, 0);
    struct Case {
        std::optional<float> parameter;
        float fraction;
    };
    const Case cases[] = {{std::nullopt, 0.8f}, {0.5f, 0.4f}, {3.0f, 1.0f}, {-1.0f, 0.0f}, {std::nanf(""), 0.0f}};
    for (const Case& c : cases) {
        ArmScene scene;
        AnimationIKNode node = ArmScene::reach(target);
        node.weight = 0.8f;
        node.weightParameter = "reachWeight";
        Animator a = scene.animator({node});
        if (c.parameter) a.setFloat("reachWeight", *c.parameter);
        AnimationPose pose = scene.animatedPose();
        pose.setAnimated(1, false);
        applyIK(scene.world, a, scene.hero, pose, scene.state);
        expectNearIKPoint(scene.global(pose, 2).position, start + (target - start) * c.fraction);
        EXPECT_TRUE(pose.isAnimated(1)); // named bones are written whatever the weight
    }
}

TEST(ApplyIK, TargetEntitiesAreFoundByNameAgainAfterRenames) {
    ArmScene scene;
    Entity goal = scene.world.spawn(Transform(vec3(1, 1, 0)), Name("goal"));
    AnimationIKNode node = ArmScene::reach(vec3(0, 1, 1));
    node.targetEntity = "goal";
    Animator a = scene.animator({node});
    expectNearIKPoint(scene.handAfter(a), vec3(1, 1, 0));
    // Renamed away, with another entity taking the name: the new one is found.
    scene.world.add(Name("old goal"), goal);
    scene.world.spawn(Transform(vec3(-1, 1, 0)), Name("goal"));
    expectNearIKPoint(scene.handAfter(a), vec3(-1, 1, 0));
    // No entity of that name: the node's own target.
    scene.world.despawn(scene.state.found.at("goal"));
    expectNearIKPoint(scene.handAfter(a), vec3(0, 1, 1));
    // Neither: skipped, yet its bones are written.
    a.ik->at(0).target.reset();
    AnimationPose pose(scene.rest);
    applyIK(scene.world, a, scene.hero, pose, scene.state);
    expectNearIKPoint(scene.global(pose, 2).position, vec3(0, 2, 0.05f));
    EXPECT_TRUE(pose.isAnimated(0) && pose.isAnimated(1) && pose.isAnimated(2));
    // A target that is not finite moves nothing to NaN (the solvers fall back).
    a.ik->at(0).type = AnimationIKType::chainIK;
    a.ik->at(0).target = vec3(std::nanf(""), 0, 0);
    a.ik->at(0).pole = vec3(std::nanf(""), 0, 0);
    EXPECT_TRUE(isFinite(scene.handAfter(a)));
    a.ik->at(0).type = AnimationIKType::twoBoneIK;
    EXPECT_TRUE(isFinite(scene.handAfter(a)));
}

TEST(ApplyIK, AMissingBoneIsWarnedOnceAndSkipsOnlyItsNode) {
    ArmScene scene;
    test::LogCapture log;
    AnimationIKNode typo = ArmScene::reach(vec3(1, 1, 0));
    typo.name = "typo";
    typo.bones[1] = "elbw";
    AnimationIKNode aim;
    aim.name = "look";
    aim.type = AnimationIKType::aim;
    aim.bones = {"hand"};
    aim.aimAxis = vec3(0, 1, 0);
    aim.target = vec3(3, 2, 0);
    aim.maxAngle = 180;
    Animator a = scene.animator({typo, aim});
    for (int frame = 0; frame < 3; ++frame) {
        AnimationPose pose = scene.animatedPose();
        applyIK(scene.world, a, scene.hero, pose, scene.state);
        expectNearIKPoint(scene.global(pose, 2).rotation * vec3(0, 1, 0), normalize(vec3(3, 0, -0.05f)));
    }
    EXPECT_EQ(log.entries("warning: "), std::vector<std::string>{"warning: IK node 'typo': no bone 'elbw'"});
    // The same bone on another entity is warned about for that entity.
    Entity other = scene.world.spawn(Transform());
    AnimationPose pose = scene.animatedPose();
    applyIK(scene.world, a, other, pose, scene.state);
    EXPECT_EQ(log.entries("warning: ").size(), 2u);
    // Two targets of one name: the lower index is the bone.
    Animator twins = scene.animator({ArmScene::reach(vec3(1, 1, 0))});
    scene.world.add(Name("hand"), scene.targets[1]);
    EXPECT_EQ(scene.state.rig(Entity(999, 0), twins.targets, scene.world).names.at("hand"), 1);
}

namespace {

/// Two legs of two half-metre bones under hips one metre up, over static
/// ground boxes whose tops the test chooses, in a real physics world.
struct FeetScene : IKScene {
    std::shared_ptr<PhysicsWorld> physics = std::make_shared<PhysicsWorld>();
    Entity hips;
    FeetScene() {
        hips = bone("hips", std::nullopt, Transform(vec3(0, 1, 0)));
        for (float side : {-0.2f, 0.2f}) {
            std::string s = side < 0 ? ".L" : ".R";
            Entity upper = bone("upperLeg" + s, hips, Transform(vec3(side, 0, 0)));
            Entity lower = bone("lowerLeg" + s, upper, Transform(vec3(0, -0.5f, 0.15f)));
            bone("foot" + s, lower, Transform(vec3(0, -0.5f, -0.15f)));
        }
        PhysicsAttachment::set(physics, world);
    }
    ~FeetScene() { PhysicsAttachment::set(nullptr, world); }
    /// A thin static slab whose top face, at `top`, lies under the foot at
    /// x (and under no other foot unless `wide`).
    void ground(float x, float top, std::optional<Entity> owner = std::nullopt, float tiltDegrees = 0,
                bool wide = false) {
        BodyDescriptor d;
        d.motion = MotionType::staticBody;
        d.shape = ColliderShape::box(vec3(wide ? 2.0f : 0.15f, 0.01f, 0.5f));
        d.pose = Pose(vec3(x, top - 0.01f, 0), Quat(tiltDegrees * pi / 180, vec3(0, 0, 1)));
        d.entity = owner;
        physics->addBody(d);
    }
    AnimationPose frame(const Animator& a, const AnimationPose& input) {
        AnimationPose pose = input;
        applyIK(world, a, hero, pose, state);
        return pose;
    }
    AnimationPose frame(const Animator& a) { return frame(a, animatedPose()); }
    static constexpr int64_t hipsBone = 0, footL = 3, footR = 6;
};

} // namespace

TEST(FootPlacement, ThePelvisFollowsTheLowestGroundInReach) {
    struct Case {
        const char* name;
        std::optional<float> left; // top of the ground under the left foot
        float hips;
        std::optional<float> leftFoot;
    };
    const Case cases[] = {
        {"level", 0.0f, 1.0f, 0.0f},
        {"step down", -0.3f, 0.7f, -0.3f},
        {"step up", 0.2f, 1.0f, 0.2f},
        {"drop beyond reach", -0.8f, 1.0f, std::nullopt},
        {"hole", std::nullopt, 1.0f, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FeetScene scene;
        scene.ground(0.2f, 0);
        if (c.left) scene.ground(-0.2f, *c.left);
        Animator a = scene.animator({AnimationIKNode::humanoidFeet("feet")});
        AnimationPose pose = scene.frame(a);
        EXPECT_NEAR(scene.global(pose, FeetScene::hipsBone).position.y, c.hips, 1e-4f);
        EXPECT_NEAR(scene.global(pose, FeetScene::footR).position.y, 0, 2e-3f);
        if (c.leftFoot) {
            EXPECT_NEAR(scene.global(pose, FeetScene::footL).position.y, *c.leftFoot, 2e-3f);
        } else {
            // Not solved: the leg keeps its animated shape under the pelvis.
            EXPECT_NEAR(scene.global(pose, FeetScene::footL).position.y, c.hips - 1, 1e-4f);
            EXPECT_FALSE(scene.state.locks.at(scene.hero).contains("feet/0"));
        }
    }
    // Reach from data that is not finite searches nothing rather than everything.
    FeetScene scene;
    scene.ground(0.2f, 0);
    scene.ground(-0.2f, -5);
    AnimationIKNode endless = AnimationIKNode::humanoidFeet("feet");
    endless.maxStep = std::numeric_limits<float>::infinity();
    AnimationPose pose = scene.frame(scene.animator({endless}));
    EXPECT_EQ(scene.global(pose, FeetScene::hipsBone).position.y, 1);
}

TEST(FootPlacement, CollidersOfTheCharacterArePassedOver) {
    struct Case {
        const char* name;
        bool ownedByChild;
        float leftFoot;
    };
    for (const Case& c : {Case{"the character's own", true, -0.3f}, Case{"someone else's", false, 0.1f}}) {
        SCOPED_TRACE(c.name);
        FeetScene scene;
        scene.ground(0.2f, 0);
        scene.ground(-0.2f, -0.3f);
        Entity shield = scene.world.spawn(Transform());
        if (c.ownedByChild) scene.world.setParent(shield, scene.hips);
        scene.ground(-0.2f, 0.1f, shield);
        AnimationPose pose = scene.frame(scene.animator({AnimationIKNode::humanoidFeet("feet")}));
        EXPECT_NEAR(scene.global(pose, FeetScene::footL).position.y, c.leftFoot, 2e-3f);
    }
}

TEST(FootPlacement, APlantedFootHoldsItsLockUnderSmallDriftAndLetsGoWhenLifted) {
    FeetScene scene;
    scene.ground(0, 0, std::nullopt, 0, true);
    Animator a = scene.animator({AnimationIKNode::humanoidFeet("feet")});
    scene.frame(a);
    const vec3 pinned = scene.state.locks.at(scene.hero).at("feet/0");
    EXPECT_NEAR(pinned.x, -0.2f, 1e-4f);
    // The animation slides the left leg: under 0.25 the foot stays put...
    AnimationPose slid = scene.animatedPose();
    slid.position(1).x = -0.2f + 0.2f;
    expectNearIKPoint(scene.global(scene.frame(a, slid), FeetScene::footL).position, vec3(pinned.x, 0, pinned.z));
    // ...at 0.25 or more it locks afresh where it now is.
    slid.position(1).x = -0.2f + 0.3f;
    AnimationPose moved = scene.frame(a, slid);
    EXPECT_NEAR(scene.global(moved, FeetScene::footL).position.x, 0.1f, 1e-3f);
    EXPECT_NEAR(scene.state.locks.at(scene.hero).at("feet/0").x, 0.1f, 1e-3f);
    // Lifted above its lowest height by more than plantHeight: unlocked.
    AnimationPose lifted = scene.animatedPose();
    lifted.position(2).y = -0.4f;
    scene.frame(a, lifted);
    EXPECT_FALSE(scene.state.locks.at(scene.hero).contains("feet/0"));
    EXPECT_TRUE(scene.state.locks.at(scene.hero).contains("feet/1"));
    // Forgetting the entity drops its rig, locks and lows, not the name cache.
    scene.state.found["x"] = scene.hero;
    scene.state.keepOnly({});
    EXPECT_TRUE(scene.state.rigs.empty() && scene.state.locks.empty() && scene.state.lows.empty());
    EXPECT_EQ(scene.state.found.size(), 1u);
}

TEST(FootPlacement, FeetTiltTowardsTheSlopeUpToFortyDegrees) {
    struct Case {
        float slope, tilt;
    };
    // Steeper than a normal y of 0.2 counts as flat.
    for (const Case& c : {Case{0, 0}, Case{20, 20}, Case{60, 40}, Case{80, 0}}) {
        SCOPED_TRACE(c.slope);
        FeetScene scene;
        scene.ground(0.2f, 0);
        scene.ground(-0.2f, 0, std::nullopt, c.slope);
        AnimationPose pose = scene.frame(scene.animator({AnimationIKNode::humanoidFeet("feet")}));
        EXPECT_NEAR(turnAngle(scene.global(pose, FeetScene::footL).rotation) * 180 / pi, c.tilt, 0.01f);
        EXPECT_NEAR(turnAngle(scene.global(pose, FeetScene::footR).rotation), 0, 1e-5f);
    }
}

TEST(FootPlacement, WithoutAPhysicsWorldNothingHappens) {
    FeetScene scene;
    scene.ground(-0.2f, -0.3f);
    scene.ground(0.2f, -0.3f);
    PhysicsAttachment::set(nullptr, scene.world);
    Animator a = scene.animator({AnimationIKNode::humanoidFeet("feet")});
    AnimationPose pose = scene.frame(a);
    EXPECT_EQ(pose, scene.animatedPose());
    EXPECT_TRUE(scene.state.locks.empty() && scene.state.lows.empty());
}
