/*
 * Checks how a character rig turns into ragdoll bodies, a Ragdoll component and inverse kinematics
 * nodes. The data tests build a rig, hand it settings and compare what comes back. Many
 * expectations index into the returned lists, so the order in which the rig emits bodies and nodes
 * is fixed here too. Two further tests put the results to use: one passes a hand node to the
 * two-bone solver, the other spawns the bones as entities and steps a physics world.
 */
#include "EngineAssets/Characters/CharacterRig.h"

#include "EngineAssets/AnimationIK/IKSolver.h"
#include "EnginePhysics/Ragdoll/RagdollRuntime.h"
#include "EnginePhysics/Scene/PhysicsSystems.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EnginePhysicsTests/RagdollScenes.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;

namespace {

CharacterRig ragdollRig(CharacterTemplate t, float height = 1, float width = 1) {
    CharacterProportions p;
    p.height = height;
    p.width = width;
    return CharacterRig(t, p);
}

CharacterRagdoll ragdollOverrides(std::vector<CharacterRagdollBone> bones) {
    CharacterRagdoll settings;
    settings.bones = std::move(bones);
    return settings;
}

// The result refers into bodies, so the list must be a variable that outlives it. A missing bone
// is recorded as a failure without ending the test, and the first body stands in, so the list must
// not be empty.
const RagdollBone& ragdollBodyOf(const std::vector<RagdollBone>& bodies, std::string_view bone) {
    for (const RagdollBone& body : bodies)
        if (body.bone == bone) return body;
    ADD_FAILURE() << "no body " << bone;
    return bodies.front();
}

constexpr float ragdollInfinity = std::numeric_limits<float>::infinity();
const float ragdollNaN = std::numeric_limits<float>::quiet_NaN();

} // namespace

TEST(CharacterRagdoll, HumanoidBodies) {
    std::vector<RagdollBone> bodies = ragdollRig(CharacterTemplate::humanoid).ragdollBones(std::nullopt);
    std::vector<std::string> names;
    for (const RagdollBone& body : bodies) names.push_back(body.bone);
    // The indices below rest on this order: the trunk, then the whole left side, then the right,
    // making 0 the hips, 2 the head and 4 the left lower arm.
    EXPECT_EQ(names, (std::vector<std::string>{"hips", "spine", "head", "upperArm.L", "lowerArm.L", "upperLeg.L",
                                               "lowerLeg.L", "upperArm.R", "lowerArm.R", "upperLeg.R", "lowerLeg.R"}));
    EXPECT_NEAR(bodies[0].radius, 0.1f, 1e-6f);
    EXPECT_EQ(bodies[0].end, "spine");
    // The rig tests expect a shape radius of 0.11 and a shape top of 0.25 for this head: 0.099 is
    // 0.9 of the one, 0.2125 is 0.85 of the other. With no end bone, the head needs a length of
    // its own.
    EXPECT_NEAR(bodies[2].radius, 0.099f, 1e-6f);
    EXPECT_NEAR(bodies[2].length, 0.2125f, 1e-6f);
    EXPECT_EQ(bodies[2].end, std::nullopt);
    // The radius is copied from the body itself, so this comparison fixes the other fields and
    // leaves the radius open. With hand.L as the end, the length stays 0.
    EXPECT_EQ(bodies[4], RagdollBone("lowerArm.L", "hand.L", 0, bodies[4].radius, std::nullopt, JointKind::hinge,
                                     vec3(1, 0, 0), 40, -140, 5));
    EXPECT_EQ(bodies[1].axis, std::nullopt);
    EXPECT_EQ(bodies[1].mass, std::nullopt);

    // The other templates' counts; the bird's shin never goes below its floor.
    EXPECT_EQ(ragdollRig(CharacterTemplate::quadruped).ragdollBones(std::nullopt).size(), 12u);
    std::vector<RagdollBone> bird = ragdollRig(CharacterTemplate::bird).ragdollBones(std::nullopt);
    EXPECT_EQ(bird.size(), 9u);
    EXPECT_GE(ragdollBodyOf(bird, "shin.R").radius, 0.015f);
    EXPECT_EQ(ragdollRig(CharacterTemplate::blob).ragdollBones(std::nullopt).size(), 3u);
}

TEST(CharacterRagdoll, BodiesOnMissingBonesAreDropped) {
    CharacterRig rig = ragdollRig(CharacterTemplate::humanoid);
    // Bodies find their bone by name, so renaming it is enough to lose the head's body. The list
    // closes up: 11 becomes 10, and upperArm.L moves from index 3 to 2.
    rig.bones[std::size_t(*rig.index("head"))].name = "skull";
    std::vector<RagdollBone> bodies = rig.ragdollBones(std::nullopt);
    EXPECT_EQ(bodies.size(), 10u);
    EXPECT_EQ(bodies[2].bone, "upperArm.L");
}

TEST(CharacterRagdoll, Mass) {
    EXPECT_FLOAT_EQ(ragdollRig(CharacterTemplate::humanoid, 2, 1).ragdollMass(), 560);
    EXPECT_FLOAT_EQ(ragdollRig(CharacterTemplate::bird).ragdollMass(), 4);
    EXPECT_FLOAT_EQ(ragdollRig(CharacterTemplate::blob, 1, 2).ragdollMass(), 100);
}

TEST(CharacterRagdoll, Overrides) {
    const CharacterRig humanoid = ragdollRig(CharacterTemplate::humanoid);
    const std::vector<RagdollBone> plain = humanoid.ragdollBones(std::nullopt);
    struct Case {
        const char* what;
        // Fields run bone, radius, swing, minimum angle, maximum angle, mass. Finite values below
        // a floor are raised (0 to 0.005, -3 to 0.01), whereas NaN and infinities count as not
        // given. Of two entries for one bone the first wins whole: the second's mass of 5 is not
        // merged in, though the first gives none.
        std::vector<CharacterRagdollBone> given;
        std::optional<float> radius, mass;
        float swing;
    } cases[] = {
        {"radius 0 is raised", {{"spine", 0.0f, {}, {}, {}, {}}}, 0.005f, std::nullopt, 30},
        {"mass -3 is raised", {{"spine", {}, {}, {}, {}, -3.0f}}, std::nullopt, 0.01f, 30},
        {"the first of two", {{"spine", 0.2f, 90.0f, {}, {}, {}}, {"spine", 0.3f, 10.0f, {}, {}, 5.0f}}, 0.2f,
         std::nullopt, 90},
        {"not a number is ignored", {{"spine", ragdollNaN, ragdollNaN, {}, {}, ragdollNaN}}, std::nullopt,
         std::nullopt, 30},
        {"infinities are ignored", {{"spine", ragdollInfinity, -ragdollInfinity, {}, {}, ragdollInfinity}}, std::nullopt, std::nullopt, 30},
    };
    for (const Case& c : cases) {
        std::vector<RagdollBone> bodies = humanoid.ragdollBones(ragdollOverrides(c.given));
        const RagdollBone& spine = ragdollBodyOf(bodies, "spine");
        EXPECT_FLOAT_EQ(spine.radius, c.radius.value_or(ragdollBodyOf(plain, "spine").radius)) << c.what;
        EXPECT_EQ(spine.mass, c.mass) << c.what;
        EXPECT_EQ(spine.swing, c.swing) << c.what;
        EXPECT_TRUE(std::isfinite(spine.minAngle) && std::isfinite(spine.maxAngle)) << c.what;
    }
    // A bone the template has no body for changes nothing.
    EXPECT_EQ(humanoid.ragdollBones(ragdollOverrides({{"tail", 0.5f, 10.0f, 1.0f, 2.0f, 3.0f}})), plain);
    CharacterRagdollBone angles{"head", {}, {}, -70.0f, 80.0f, {}};
    const std::vector<RagdollBone> angled = humanoid.ragdollBones(ragdollOverrides({angles}));
    const RagdollBone& head = ragdollBodyOf(angled, "head");
    EXPECT_EQ(head.minAngle, -70);
    EXPECT_EQ(head.maxAngle, 80);
}

TEST(CharacterRagdoll, Component) {
    const CharacterRig humanoid = ragdollRig(CharacterTemplate::humanoid, 2);
    Ragdoll standard = humanoid.ragdoll(CharacterRagdoll());
    // The 14, 0.5 and 560 are the strength, blend time and mass used when the settings give none;
    // the non-finite rows of the table fall back to the same three.
    EXPECT_EQ(standard, Ragdoll(humanoid.ragdollBones(std::nullopt), RagdollMode::animated, 0.6f, 14, 0.5f, 560, 0.7f,
                                1, 0xFFFFFFFFu, true));

    struct Case {
        std::optional<float> strength, blendTime, mass;
        // A negative strength or blend time is raised to 0, but a total mass of 0 stays 0, unlike
        // a single bone's mass with its floor of 0.01. Minus infinity is not taken as a very low
        // mass: it yields the default 560.
        float wantStrength, wantBlend, wantMass;
    } cases[] = {
        {-1.0f, -2.0f, 0.0f, 0, 0, 0},        // floors; the given mass as it is
        {3.0f, 0.25f, 12.0f, 3, 0.25f, 12},
        {ragdollNaN, ragdollNaN, ragdollNaN, 14, 0.5f, 560},
        {ragdollInfinity, ragdollInfinity, -ragdollInfinity, 14, 0.5f, 560},
    };
    for (const Case& c : cases) {
        CharacterRagdoll settings;
        settings.strength = c.strength;
        settings.blendTime = c.blendTime;
        settings.mass = c.mass;
        Ragdoll made = humanoid.ragdoll(settings);
        EXPECT_EQ(made.strength, c.wantStrength);
        EXPECT_EQ(made.blendTime, c.wantBlend);
        EXPECT_EQ(made.mass, c.wantMass);
    }
}

TEST(CharacterIKNodes, SwitchesAndTemplates) {
    CharacterIK all;
    all.footPlacement = all.lookAt = all.handIK = true;
    all.lookTarget = "Target";

    CharacterProportions tall;
    // The foot node's ray height and step scale with height times legs: 2 * 1.5 = 3 gives 0.6 * 3
    // = 1.8 and 0.45 * 3 = 1.35. The look node keeps its distances.
    tall.height = 2;
    tall.legs = 1.5f;
    std::vector<AnimationIKNode> humanoid = CharacterRig(CharacterTemplate::humanoid, tall).ikNodes(all);
    ASSERT_EQ(humanoid.size(), 4u);
    const AnimationIKNode& feet = humanoid[0];
    EXPECT_EQ(feet.name, "Feet");
    EXPECT_EQ(feet.type, AnimationIKType::footPlacement);
    EXPECT_TRUE(feet.bones.empty());
    EXPECT_EQ(feet.pole, vec3(0, 0, 1));
    EXPECT_EQ(feet.pelvis, "hips");
    EXPECT_EQ(feet.legs.size(), 2u);
    EXPECT_FLOAT_EQ(feet.rayHeight, 0.6f * 3);
    EXPECT_FLOAT_EQ(feet.maxStep, 0.45f * 3);
    EXPECT_EQ(feet.maxAngle, 60);
    const AnimationIKNode& look = humanoid[1];
    EXPECT_EQ(look.type, AnimationIKType::aim);
    EXPECT_EQ(look.bones, (std::vector<std::string>{"spine", "chest", "neck", "head"}));
    EXPECT_EQ(look.targetEntity, "Target");
    EXPECT_EQ(look.pole, std::nullopt);
    EXPECT_EQ(look.maxAngle, 35);
    EXPECT_FLOAT_EQ(look.rayHeight, 0.6f);
    EXPECT_FLOAT_EQ(look.maxStep, 0.5f);
    EXPECT_EQ(humanoid[2].name, "Hand.L");
    EXPECT_EQ(humanoid[3].name, "Hand.R");
    EXPECT_EQ(humanoid[3].bones, (std::vector<std::string>{"upperArm.R", "lowerArm.R", "hand.R"}));
    EXPECT_EQ(humanoid[3].pole, vec3(0, 0, -1));
    for (const AnimationIKNode& node : humanoid) {
        EXPECT_EQ(node.weight, 1);
        EXPECT_EQ(node.aimAxis, vec3(0, 0, 1));
        EXPECT_EQ(node.target, std::nullopt);
        EXPECT_EQ(node.iterations, 10);
        EXPECT_EQ(node.mask, 0xFFFFFFFFu);
        EXPECT_TRUE(node.problems().empty()) << node.name;
    }

    std::vector<AnimationIKNode> blob = CharacterRig(CharacterTemplate::blob, {}).ikNodes(all);
    ASSERT_EQ(blob.size(), 1u);
    EXPECT_EQ(blob[0].name, "Look");
    EXPECT_EQ(blob[0].bones, std::vector<std::string>{"body"});

    std::vector<AnimationIKNode> bird = CharacterRig(CharacterTemplate::bird, {}).ikNodes(all);
    ASSERT_EQ(bird.size(), 2u);
    // The bird's leg pole points along -Z, opposite to the humanoid's, so its middle joints bend
    // the other way.
    EXPECT_EQ(bird[0].pole, vec3(0, 0, -1));
    EXPECT_EQ(bird[0].pelvis, "body");
    EXPECT_EQ(CharacterRig(CharacterTemplate::quadruped, {}).ikLegs()->legs.size(), 4u);

    CharacterIK lookOnly;
    // Foot placement is on by default and has to be switched off, while hand IK is off already.
    // Without a look target the node is still made, only with no entity to follow.
    lookOnly.footPlacement = false;
    lookOnly.lookAt = true;
    std::vector<AnimationIKNode> untargeted = CharacterRig(CharacterTemplate::humanoid, {}).ikNodes(lookOnly);
    ASSERT_EQ(untargeted.size(), 1u);
    EXPECT_EQ(untargeted[0].targetEntity, std::nullopt);
    EXPECT_TRUE(CharacterRig(CharacterTemplate::humanoid, {}).ikNodes(CharacterIK{false, false, {}, false}).empty());
}

// The landed two-bone solver takes the right hand's node from the rest
// pose to a target within reach.
TEST(CharacterIKNodes, HandNodeReachesWithTheSolver) {
    CharacterRig humanoid(CharacterTemplate::humanoid, {});
    CharacterIK hands{false, false, {}, true};
    // Copied out, since the vector from ikNodes is a temporary. The right hand's node comes last,
    // so back() finds it.
    const AnimationIKNode node = humanoid.ikNodes(hands).back();
    ASSERT_EQ(node.name, "Hand.R");
    auto at = [&](const std::string& bone) { return humanoid.bones[std::size_t(humanoid.index(bone).value())].position; };
    const vec3 root = at(node.bones[0]), middle = at(node.bones[1]), end = at(node.bones[2]);
    // The right arm lies on the -X side, so this goes outward, down and forward, about 0.37 from
    // the shoulder: the root of 0.01 + 0.04 + 0.09.
    const vec3 target = root + vec3(-0.1f, -0.2f, 0.3f);
    auto [newMiddle, newEnd] = IKSolver::twoBone(root, middle, end, target, node.pole);
    EXPECT_LT(length(newEnd - target), 1e-3f);
    // Both bones must keep their rest length; otherwise the solver could reach the target by
    // stretching the arm.
    EXPECT_NEAR(length(newMiddle - root), length(middle - root), 1e-4f);
    EXPECT_NEAR(length(newEnd - newMiddle), length(end - middle), 1e-4f);
}

// A humanoid's bones as entities in a world with the landed physics: the
// ragdoll falls limp for two seconds onto a floor and stays finite above it.
TEST(CharacterRagdoll, FallsLimpInARealWorld) {
    World world;
    auto physics = std::make_shared<PhysicsWorld>();
    addPhysics(world, physics);
    quarn::testing::spawnLevelMesh(world);
    CharacterRig humanoid(CharacterTemplate::humanoid, {});
    Entity root = world.spawn(Name("hero"), Transform({0, 0.3f, 0}));
    // Kept parallel to humanoid.bones: entry i is the entity for bone i, which lets a parent index
    // serve for both. This works only because parents precede their children in the rig.
    std::vector<Entity> bones;
    for (const CharacterBone& bone : humanoid.bones) {
        // The offset is relative to the parent, as a child's Transform is; the absolute position
        // would count the ancestors twice.
        Entity e = world.spawn(Name(bone.name), Transform(bone.offset));
        world.setParent(e, bone.parent ? bones[std::size_t(*bone.parent)] : root);
        bones.push_back(e);
    }
    Ragdoll ragdoll = humanoid.ragdoll(CharacterRagdoll());
    ragdoll.goLimp();
    world.add(ragdoll, root);
    while (world.time.fixedStepCount < 120) world.update(1.0 / 60.0);
    const RagdollRuntime::Rig* rig = physics->ragdolls->rig(root);
    ASSERT_TRUE(rig && rig->isDynamic);
    ASSERT_EQ(rig->bodies.size(), 11u);
    for (std::size_t k = 0; k < rig->bodies.size(); ++k) {
        const vec3 at = physics->pose(rig->bodies[k])->position;
        EXPECT_TRUE(std::isfinite(at.x) && std::isfinite(at.y) && std::isfinite(at.z)) << k;
        EXPECT_GT(at.y, 0) << k;
    }
}
