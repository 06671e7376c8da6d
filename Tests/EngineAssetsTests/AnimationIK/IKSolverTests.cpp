#include "EngineAssets/Animation/AnimationPose.h"
#include "EngineAssets/AnimationIK/IKPose.h"
#include "EngineAssets/AnimationIK/IKSolver.h"
#include "EngineCore/Math/Constants.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace quarn;

namespace {

void expectNearVec(const vec3& a, const vec3& b, float tolerance = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

float angleOf(const Quat& q) { return 2 * std::atan2(length(vec3(q.x(), q.y(), q.z())), std::fabs(q.w())); }

/// A straight chain of unit bones up the y axis, each the child of the one before.
struct IKChain {
    World world;
    std::vector<Entity> targets;
    std::vector<std::optional<int64_t>> parents;
    AnimationPose pose;
    explicit IKChain(int64_t bones) {
        std::vector<Transform> rest;
        for (int64_t i = 0; i < bones; ++i) {
            targets.push_back(world.spawn(Transform()));
            parents.push_back(i == 0 ? std::nullopt : std::optional<int64_t>(i - 1));
            rest.push_back(Transform(vec3(0, i == 0 ? 0.0f : 1.0f, 0)));
        }
        pose = AnimationPose(rest);
        for (int64_t i = 0; i < bones; ++i) pose.setAnimated(i);
    }
    IKPose view() const { return IKPose(world, targets, parents, pose, {}); }
};

} // namespace

TEST(IKSolver, RotationTurnsOneDirectionOntoAnother) {
    EXPECT_EQ(IKSolver::rotation(vec3(1, 2, 3), vec3(2, 4, 6)), Quat::identity);
    EXPECT_EQ(IKSolver::rotation(vec3(0, 0, 0), vec3(1, 0, 0)), Quat::identity);
    // Opposite directions: a half turn about from × x, or from × z near x.
    struct Case {
        vec3 from, axis;
    };
    for (const Case& c : {Case{vec3(1, 0, 0), vec3(0, -1, 0)}, Case{vec3(0, 1, 0), vec3(0, 0, -1)}}) {
        Quat q = IKSolver::rotation(c.from, -c.from);
        EXPECT_EQ(q, Quat(pi, c.axis));
        expectNearVec(q * c.from, -c.from);
    }
    Quat q = IKSolver::rotation(vec3(1, 0, 0), vec3(1, 1, 0));
    expectNearVec(q * vec3(1, 0, 0), normalize(vec3(1, 1, 0)));
}

TEST(IKSolver, PartialTakesAFractionOfTheShorterAngleUpToTheLimit) {
    const Quat quarter = Quat(pi / 2, vec3(0, 0, 1));
    struct Case {
        Quat q;
        float fraction, limitDegrees, degrees;
    };
    const Case cases[] = {{quarter, 0.5f, 60, 45}, {quarter, 0.5f, 30, 30}, {quarter, 1, 0, 0},
                          // The same rotation with all signs flipped is the same turn.
                          {Quat(-quarter.vector), 0.5f, 60, 45}};
    for (const Case& c : cases) {
        Quat p = IKSolver::partial(c.q, c.fraction, c.limitDegrees * pi / 180);
        EXPECT_NEAR(angleOf(p) * 180 / pi, c.degrees, 1e-3f);
        if (c.degrees > 0) expectNearVec(normalize(vec3(p.x(), p.y(), p.z())), vec3(0, 0, 1));
    }
    EXPECT_EQ(IKSolver::partial(Quat::identity, 1, 1), Quat::identity);
}

TEST(IKSolver, TwoBoneReachesWithinItsLimits) {
    const vec3 root(0, 0, 0), middle(0, 1, 0), end(0, 2, 0);
    // Beyond reach: the end on the root-target line, almost straight.
    auto [m, e] = IKSolver::twoBone(root, middle, end, vec3(5, 0, 0), vec3(0, 0, 1));
    expectNearVec(e, vec3(1.9999f, 0, 0));
    EXPECT_NEAR(length(m - root), 1, 1e-4f);
    EXPECT_GT(m.z, 0); // bent a little towards the pole
    // A target at the root changes nothing.
    EXPECT_EQ(IKSolver::twoBone(root, middle, end, root, std::nullopt), std::pair(middle, end));
    // Within reach the bones keep their lengths and the end lands on the target,
    // bending towards the pole, else the present bend.
    for (std::optional<vec3> pole : {std::optional<vec3>(vec3(0, 0, -1)), std::optional<vec3>()}) {
        const vec3 bent(0.1f, 1, 0);
        auto [m2, e2] = IKSolver::twoBone(root, bent, vec3(0, 2, 0), vec3(1, 1, 0), pole);
        expectNearVec(e2, vec3(1, 1, 0));
        EXPECT_NEAR(length(m2 - root), length(bent), 1e-4f);
        EXPECT_NEAR(length(e2 - m2), length(vec3(0, 2, 0) - bent), 1e-4f);
        if (pole)
            EXPECT_LT(m2.z, -0.1f);
        else
            EXPECT_GT(m2.y - m2.x, 0.5f); // bent away from the line on the side of the old bend
    }
    // Folded onto itself the chain still keeps a sliver of an angle.
    auto [m3, e3] = IKSolver::twoBone(root, middle, end, vec3(0, 1e-5f, 0), std::nullopt);
    EXPECT_NEAR(length(e3 - root), 0.0001f, 1e-5f);
    EXPECT_TRUE(isFinite(m3));
}

TEST(IKSolver, FabrikStretchesTowardsUnreachableGoalsAndReachesOthers) {
    const std::vector<vec3> chain = {vec3(0, 0, 0), vec3(0, 1, 0), vec3(0, 2, 0), vec3(0, 3, 0)};
    std::vector<vec3> straight = IKSolver::fabrik(chain, vec3(10, 0, 0), 10, 0.001f);
    for (std::size_t i = 0; i < chain.size(); ++i) expectNearVec(straight[i], vec3(float(i), 0, 0));
    std::vector<vec3> reached = IKSolver::fabrik(chain, vec3(1.5f, 1.5f, 0), 50, 0.0001f);
    EXPECT_EQ(reached[0], chain[0]);
    expectNearVec(reached.back(), vec3(1.5f, 1.5f, 0), 2e-4f);
    for (std::size_t i = 0; i + 1 < reached.size(); ++i) EXPECT_NEAR(length(reached[i + 1] - reached[i]), 1, 1e-4f);
    // Zero passes run one; a pass count from data is capped at 1,000 (a cap
    // that, if missing, would keep this loop going for ages).
    EXPECT_EQ(IKSolver::fabrik(chain, vec3(1.5f, 1.5f, 0), 0, -1), IKSolver::fabrik(chain, vec3(1.5f, 1.5f, 0), 1, -1));
    EXPECT_EQ(IKSolver::fabrik(chain, vec3(1.5f, 1.5f, 0), INT64_MAX, -1),
              IKSolver::fabrik(chain, vec3(1.5f, 1.5f, 0), 1000, -1));
    EXPECT_EQ(IKSolver::fabrik(std::vector<vec3>{vec3(1, 2, 3)}, vec3(0, 0, 0), 10, 0),
              std::vector<vec3>{vec3(1, 2, 3)});
}

TEST(IKPose, ComposesTheRigAndWritesChangesBackAsLocalTransforms) {
    IKChain rig(3);
    // The root hangs under a scaled, moved scene parent.
    Entity parent = rig.world.spawn(Transform(vec3(5, 0, 0), Quat::identity, vec3(2, 2, 2)));
    rig.world.setParent(rig.targets[0], parent);
    IKPose view = rig.view();
    expectNearVec(view.global(2).position, vec3(5, 4, 0));
    view.move(0, vec3(2, 0, 0));
    expectNearVec(view.local[0].position, vec3(1, 0, 0)); // divided by the parent's scale
    expectNearVec(view.global(2).position, vec3(7, 4, 0));
    view.setWorldRotation(1, Quat(pi / 2, vec3(0, 0, 1)));
    expectNearVec(view.global(2).position, vec3(5, 2, 0));
    view.writeBack(rig.pose);
    EXPECT_EQ(rig.pose.transform(1), view.local[1]);

    // A parent scale of exactly 0 leaves that component undivided.
    Entity flat = rig.world.spawn(Transform(vec3(0, 0, 0), Quat::identity, vec3(0, 1, 1)));
    rig.world.setParent(rig.targets[0], flat);
    IKPose flattened = rig.view();
    flattened.move(0, vec3(3, 1, 0));
    EXPECT_EQ(flattened.local[0].position, vec3(4, 1, 0)); // from (1, 0, 0), written back above
    EXPECT_TRUE(isFinite(flattened.global(2).position));
}

TEST(IKPose, TransformsComposedOnReadMatchAFullRecomposeBitForBit) {
    // A branching rig, its bones listed out of parent order: edits and reads
    // interleaved must leave no stale bone behind, whatever is read when.
    IKChain rig(8);
    rig.parents = {3, 0, 1, std::nullopt, 3, 4, 1, 5};
    for (int64_t i = 0; i < rig.pose.count(); ++i) {
        Transform t(vec3(0.1f * float(i), 0.7f, 0.05f), Quat(0.3f + 0.1f * float(i), normalize(vec3(1, 2, float(i)))),
                    vec3(1.1f, 0.9f, 1));
        rig.pose.setTransform(i, t);
    }
    auto expectFull = [](IKPose& view) {
        IKPose full = view;
        full.update();
        for (int64_t b = 0; b < view.count(); ++b) EXPECT_EQ(view.global(b), full.global(b)) << "bone " << b;
    };
    // Run once reading every bone after each edit (so each edit meets fresh
    // bones below it), once reading only between some of them.
    const std::vector<std::function<void(IKPose&)>> edits = {
        [](IKPose& v) { v.move(3, vec3(0.2f, -0.3f, 0.1f)); }, // the top bone
        [](IKPose& v) { v.setWorldRotation(5, Quat(0.4f, vec3(0, 1, 0))); },
        [](IKPose& v) { (void)v.global(7); },
        [](IKPose& v) { v.move(4, vec3(0, 0.1f, 0)); }, // above the bone just read
        [](IKPose& v) { (void)v.global(2); },
        [](IKPose& v) { v.setWorldRotation(0, Quat(-0.2f, vec3(1, 0, 0))); },
        [](IKPose& v) { v.solveTwoBone(0, 1, 2, vec3(0.5f, 1.5f, 0.3f), vec3(0, 0, 1), 0.8f); },
        [](IKPose& v) { v.move(3, vec3(0, 0, -0.4f)); },
    };
    for (bool everyStep : {true, false}) {
        SCOPED_TRACE(everyStep ? "read after every edit" : "read at the end");
        IKPose view = rig.view();
        for (const auto& edit : edits) {
            edit(view);
            if (everyStep) {
                EXPECT_NO_FATAL_FAILURE(expectFull(view));
            }
        }
        EXPECT_NO_FATAL_FAILURE(expectFull(view));
    }
}

TEST(IKPose, TopBonesFollowTheSceneUnlessAnimatedOrNamedAndCyclesEnd) {
    IKChain rig(2);
    rig.world.add(Transform(vec3(0, 7, 0)), rig.targets[0]);
    rig.pose.setAnimated(0, false);
    EXPECT_EQ(rig.view().local[0].position, vec3(0, 7, 0));
    const int64_t named[] = {0};
    EXPECT_EQ(IKPose(rig.world, rig.targets, rig.parents, rig.pose, named).local[0].position, vec3(0, 0, 0));
    // Parents in a cycle: the walk gives up and treats a bone as a top bone.
    std::vector<std::optional<int64_t>> cycle = {1, 0};
    IKPose looped(rig.world, rig.targets, cycle, rig.pose, {});
    EXPECT_EQ(looped.count(), 2);
    EXPECT_TRUE(isFinite(looped.global(0).position) && isFinite(looped.global(1).position));
}

TEST(IKPose, AimSpreadsTheTurnAndLandsOnTheTargetAtFullWeight) {
    IKChain rig(3);
    const vec3 target(4, 2, 0);
    const int64_t bones[] = {0, 1, 2};
    IKPose view = rig.view();
    const Quat before0 = view.global(0).rotation;
    view.solveAim(bones, target, vec3(0, 1, 0), 180, 1);
    vec3 aim = view.global(2).rotation * vec3(0, 1, 0);
    expectNearVec(aim, normalize(target - view.global(2).position));
    EXPECT_GT(angleOf(view.global(0).rotation * before0.conjugate()), 0.05f); // the first bone took a share
    // A limit of 10 degrees per bone stops short; half the weight turns less.
    IKPose limited = rig.view();
    limited.solveAim(bones, target, vec3(0, 1, 0), 10, 1);
    for (int64_t b : bones) EXPECT_LE(angleOf(limited.local[std::size_t(b)].rotation), 10 * pi / 180 + 1e-4f);
    EXPECT_LT(dot(limited.global(2).rotation * vec3(0, 1, 0), normalize(target - limited.global(2).position)),
              0.999f);
}

TEST(IKPose, TwoBoneAndChainSolvesReachTheTarget) {
    IKChain arm(3);
    IKPose view = arm.view();
    const Quat hand = view.global(2).rotation;
    view.solveTwoBone(0, 1, 2, vec3(1, 1, 0), vec3(0, 0, 1), 1);
    expectNearVec(view.global(2).position, vec3(1, 1, 0));
    EXPECT_NEAR(length(view.global(1).position - view.global(0).position), 1, 1e-4f);
    EXPECT_GT(view.global(1).position.z, 0.1f);
    EXPECT_NEAR(std::fabs(view.global(2).rotation.x() * hand.x() + view.global(2).rotation.y() * hand.y() + view.global(2).rotation.z() * hand.z() + view.global(2).rotation.w() * hand.w()), 1, 1e-5f); // the hand keeps its rotation
    IKPose half = arm.view();
    half.solveTwoBone(0, 1, 2, vec3(1, 1, 0), std::nullopt, 0.5f);
    expectNearVec(half.global(2).position, vec3(0.5f, 1.5f, 0));

    IKChain tail(5);
    IKPose chain = tail.view();
    const int64_t bones[] = {0, 1, 2, 3, 4};
    chain.chain(bones, vec3(2, 2, 1), 1, 20, 0.0001f);
    expectNearVec(chain.global(4).position, vec3(2, 2, 1), 1e-3f);
    EXPECT_EQ(chain.global(0).position, vec3(0, 0, 0));
    for (int64_t b : bones) EXPECT_TRUE(chain.written[std::size_t(b)]);
}
