/*
 * Drives a BehaviorTicker one step at a time and checks how a movement node becomes motion. A tick
 * turns the node and the blackboard into steering, preferredVelocity turns the steering into a
 * velocity, planning a path if given a surface, and apply moves the agent and records the velocity
 * it really had. Mover bundles the world, the agent and the state that these steps share, while
 * ScriptedSurface replaces real navigation so that paths and query counts are known. The steps
 * must run in that order, and tests that depend on time advance or set the clock themselves.
 */
#include "EngineCore/Math/Constants.h"
#include "EnginePhysics/Character/CharacterController.h"
#include "EnginePhysics/Scene/PhysicsComponents.h"
#include "EngineRendering/BehaviorTree/BehaviorTicker.h"
#include "EngineRendering/Navigation/NavMesh.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"
#include "EngineRenderingTests/Navigation/NavMeshTestMeshes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;

namespace {

using K = BehaviorNodeKind;
using S = BehaviorStatus;
using V = BehaviorValue;
using LinkKind = NavigationLinkKind;
using Params = std::map<std::string, JSONValue>;

// The tree's speed is the last fallback when neither the node nor the runner gives a usable one;
// tests that set no speed therefore move at 3 m/s.
BehaviorTree singleNode(K kind, Params params, double treeSpeed = 3) {
    BehaviorTree tree;
    tree.root = "root";
    tree.speed = treeSpeed;
    tree.nodes = {{"root", kind, "", {}, std::move(params)}};
    return tree;
}

// A surface that answers a fixed path and counts its queries; its walkable
// points are the points asked for, connected when `connected` says so.
struct ScriptedSurface final : NavigationSurface {
    NavigationPath path;
    std::function<bool(vec3)> connected = [](vec3) { return true; };
    // Mutable because the query methods that count here are const.
    mutable int paths = 0;
    mutable int nearest = 0;

    float resolution() const override { return 0.5f; }
    std::optional<NavigationPath> navigationPath(vec3 from, vec3 to, bool) const override {
        ++paths;
        // With no scripted path the answer is the straight line between the two points asked for.
        if (!path.points.empty()) return path;
        return NavigationPath({from, to});
    }
    std::optional<vec3> nearestWalkablePoint(vec3 point, float) const override {
        ++nearest;
        return point;
    }
    bool areConnected(vec3, vec3 b) const override { return connected(b); }
    bool isClear(vec3, vec3) const override { return true; }
};

// The ticker works on this object's own world and state, so tests can change the state between
// calls and read the results from it. The members are built in declaration order: the world must
// come before the entity spawned in it, and the ticker last.
struct Mover {
    World world;
    Entity entity;
    BehaviorTreeState state;
    BehaviorTicker ticker;

    explicit Mover(BehaviorTree tree, vec3 at = vec3(), BehaviorTreeRunner runner = {})
        : entity(world.spawn(Transform(at))),
          ticker(world, entity, std::make_shared<CompiledBehaviorTree>(std::move(tree)), std::move(runner), state) {}
    Mover(K kind, Params params, vec3 at = vec3()) : Mover(singleNode(kind, std::move(params)), at) {}

    S tick(double dt = 0.1) {
        ticker.dt = dt;
        ticker.tickTree();
        return *state.rootStatus;
    }
    // One frame of movement after the tick.
    void frame(float dt, const NavigationSurface* surface = nullptr, const NavMesh* mesh = nullptr,
               float turnSpeed = 0) {
        // The velocity is worked out from where the agent stands now, then applied. The clock
        // moves on last, so planning sees the time at the start of the frame.
        const vec3 v = ticker.preferredVelocity(dt, surface);
        ticker.apply(v, dt, turnSpeed, mesh);
        state.clock += dt;
    }
    // Reads the world position, while place() writes the local one; the two agree only for an
    // agent without a parent.
    vec3 at() const { return world.worldMatrix(entity).c3.xyz(); }
    void place(vec3 p) {
        world.modifyInPlace<Transform>(entity, [&](Transform& t) { t.position = p; });
    }
};

void moverNear(vec3 a, vec3 b, float tolerance, const char* what = "") {
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

} // namespace

TEST(BehaviorTickerMovement, SpeedFallsBackFromTheNodeToTheRunnerToTheTree) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        JSONValue node;
        float runner;
        float expected;
    };
    // A speed counts only if it is a positive number. Node 0 with runner 4 gives 4; node -1 with
    // runner 0 falls through to the tree's 3, as do a string and a NaN.
    for (const Case& c : std::vector<Case>{{2.5, 4, 2.5f}, {0, 4, 4}, {-1, 0, 3}, {"fast", -2, 3}, {nan, 0, 3}}) {
        BehaviorTreeRunner runner;
        runner.speed = c.runner;
        Mover m(singleNode(K::moveTo, {{"speed", c.node}, {"position", JSONArray{5, 0, 0}}}), vec3(), runner);
        EXPECT_EQ(m.ticker.speed(0), c.expected) << c.runner;
        EXPECT_EQ(m.tick(), S::running);
        EXPECT_EQ(m.state.steering->speed, c.expected);
    }
}

TEST(BehaviorTickerMovement, MoveToArrivesWithoutOvershooting) {
    // The goal is 5 mm away and the arrival distance is 0, yet the move succeeds at once: a tiny
    // remaining distance counts as arrived.
    Mover near(K::moveTo, {{"position", JSONArray{0.005, 0, 0}}, {"arriveDistance", 0}});
    EXPECT_EQ(near.tick(), S::success);
    EXPECT_FALSE(near.state.steering);

    Mover m(K::moveTo, {{"position", JSONArray{0.2, 0, 0}}, {"arriveDistance", 0}, {"speed", 4}});
    EXPECT_EQ(m.tick(), S::running);
    // At 4 m/s a step of 0.1 s would cover 0.4 m, twice the way left. The speed is cut to 0.2 /
    // 0.1 = 2 m/s, so the agent lands on the goal, and a second frame without a new tick keeps it
    // there.
    m.frame(0.1f);
    EXPECT_EQ(m.at(), vec3(0.2f, 0, 0));
    EXPECT_EQ(m.state.velocity, vec3(2, 0, 0));
    m.frame(0.1f);
    EXPECT_EQ(m.at(), vec3(0.2f, 0, 0));

    // A frame of no time moves nothing, and neither does a velocity that is
    // not finite.
    Mover still(K::moveTo, {{"position", JSONArray{5, 0, 0}}});
    still.tick();
    still.frame(0);
    EXPECT_EQ(still.at(), vec3());
    const float inf = std::numeric_limits<float>::infinity();
    still.ticker.apply(vec3(inf, 0, 0), 0.1f, 0, nullptr);
    // Each component is finite here, but 1e38 times 1e5 is far beyond the float range, so the step
    // itself must be checked too.
    still.ticker.apply(vec3(1e38f, 0, 1e38f), 1e5f, 0, nullptr);
    EXPECT_EQ(still.at(), vec3());
    EXPECT_EQ(still.state.velocity, vec3());
}

TEST(BehaviorTickerMovement, ChaseStopsInsideItsStopDistance) {
    Mover m(K::chase, {{"stopDistance", 1.5}, {"speed", 4}});
    const Entity prey = m.world.spawn(Transform(vec3(5, 0, 0)));
    m.state.blackboard["target"] = V::EntityValue{prey};
    S status = S::running;
    for (int i = 0; i < 40 && status == S::running; ++i) {
        status = m.tick();
        if (m.state.steering) {
            // Steering aims at 0.9 of the stop distance, 1.35 m for 1.5 m. The chaser thus ends
            // clearly inside the limit and does not hover at its edge, where rounding could keep
            // the node running.
            EXPECT_FLOAT_EQ(m.state.steering->stopDistance, 1.35f);
        }
        m.frame(0.1f);
    }
    EXPECT_EQ(status, S::success);
    EXPECT_LE(5 - m.at().x, 1.5f);
    EXPECT_GE(5 - m.at().x, 1.35f - 1e-4f);

    Mover giveUp(K::chase, {{"giveUpDistance", 4}});
    // The target may be a plain point as well as an entity. At 5 m it is already beyond the 4 m
    // limit, so the first tick fails.
    giveUp.state.blackboard["target"] = V::Vector{{5, 0, 0}};
    EXPECT_EQ(giveUp.tick(), S::failure);
}

TEST(BehaviorTickerMovement, PatrolWaitsLoopsAndReadsItsPoints) {
    const JSONArray points{JSONArray{0, 0, 0}, JSONArray{4, 0, 0}, JSONArray{4, 0, 4}};
    for (bool loop : {true, false}) {
        // The agent starts on point 0, so that point is reached at once and the first goal is
        // point 1. Looping gives 1, 2, 0, 1; without the loop the patrol succeeds after point 2.
        Mover m(K::patrol, {{"points", points}, {"wait", 1}, {"loop", loop}});
        std::vector<int64_t> visited;
        S status = S::running;
        for (int step = 0; step < 60 && status == S::running; ++step) {
            status = m.tick(0.25);
            // Standing while waiting; otherwise jump onto the point asked for.
            if (m.state.steering) {
                m.place(m.state.steering->goal);
                visited.push_back(m.state.memory[0].count);
            }
            // A looping patrol never finishes, so the test stops it after four goals.
            if (loop && visited.size() == 4) break;
        }
        if (loop) {
            EXPECT_EQ(visited, (std::vector<int64_t>{1, 2, 0, 1}));
        } else {
            EXPECT_EQ(status, S::success);
            EXPECT_EQ(visited, (std::vector<int64_t>{1, 2}));
        }
    }

    // Relative points start from the origin.
    Mover relative(K::patrol, {{"points", JSONArray{JSONValue(JSONArray{2, 0, 0})}}, {"relative", true}}, vec3(10, 0, 5));
    relative.state.origin = vec3(10, 0, 5);
    EXPECT_EQ(relative.tick(), S::running);
    EXPECT_EQ(relative.state.steering->goal, vec3(12, 0, 5));

    // A blackboard list wins over the node's points, and an empty one fails.
    Mover listed(K::patrol, {{"points", points}, {"key", "route"}});
    listed.state.blackboard["route"] = V::Points{{{7, 0, 7}}};
    listed.tick();
    EXPECT_EQ(listed.state.steering->goal, vec3(7, 0, 7));
    // An empty list on the blackboard does not fall back to the node's own points.
    listed.state.blackboard["route"] = V::Points{};
    EXPECT_EQ(listed.tick(), S::failure);
    Mover none(K::patrol, {});
    EXPECT_EQ(none.tick(), S::failure);
}

TEST(BehaviorTickerMovement, FleeGoesStraightWithoutASurfaceAndPicksConnectedGoalsWithOne) {
    Mover m(K::flee, {{"safeDistance", 10}, {"speed", 4}});
    m.state.blackboard["target"] = V::Vector{{0, 0, -3}};
    EXPECT_EQ(m.tick(), S::running);
    EXPECT_EQ(m.ticker.preferredVelocity(0.1f, nullptr), vec3(0, 0, 4));
    // The threat stands exactly on the agent, so there is no direction away from it; +X is taken
    // instead of dividing by a zero length.
    m.state.blackboard["target"] = V::Vector{{0, 0, 0}};
    m.tick();
    EXPECT_EQ(m.ticker.preferredVelocity(0.1f, nullptr), vec3(4, 0, 0));

    // The threat is to the west: every goal with x > 0 is cut off, so the
    // plan goes north or south instead, from at most 17 point queries.
    ScriptedSurface surface;
    // The small margin above 0 keeps goals due north or south connected when rounding leaves their
    // x slightly positive.
    surface.connected = [](vec3 p) { return p.x <= 0.001f; };
    m.state.blackboard["target"] = V::Vector{{-1, 0, 0}};
    m.tick();
    const vec3 v = m.ticker.preferredVelocity(0.1f, &surface);
    ASSERT_TRUE(m.state.navGoal);
    EXPECT_LE(m.state.navGoal->x, 0.001f);
    // The threat is at x -1, so this is the goal's distance from it. The agent starts 1 m away,
    // and the goal must be clearly farther than that.
    EXPECT_GT(std::hypot(m.state.navGoal->x + 1, m.state.navGoal->z), 1.5f);
    EXPECT_GT(length(v), 0);
    EXPECT_EQ(surface.nearest, 17);

    // No connected goal farther from the threat: straight away, no plan.
    surface.connected = [](vec3) { return false; };
    // Dropping the path forces a new plan; otherwise the one made above could still be followed.
    m.state.navPath.clear();
    EXPECT_EQ(m.ticker.preferredVelocity(0.1f, &surface), vec3(4, 0, 0));
    EXPECT_FALSE(m.state.navGoal);
}

TEST(BehaviorTickerMovement, PathsReplanOnlyWhenTheGoalMovesOrGrowsOld) {
    Mover m(K::moveTo, {{"key", "goal"}});
    ScriptedSurface surface;
    m.state.blackboard["goal"] = V::Vector{{8, 0, 0}};
    struct Step {
        double clock;
        vec3 goal;
        int paths;
    };
    // Moved 2 m after 0.1 s: kept; after 0.2 s: replanned; still for 3 s: replanned.
    for (const Step& s : std::vector<Step>{{0, {8, 0, 0}, 1}, {0.1, {8, 0, 2}, 1}, {0.2, {8, 0, 2}, 2},
                                           {0.5, {8, 0, 2}, 2}, {3.3, {8, 0, 2}, 3}}) {
        m.state.clock = s.clock;
        m.state.blackboard["goal"] = V::Vector{s.goal};
        // The tick copies the goal from the blackboard into the steering, so it has to run before
        // the velocity is asked for.
        m.tick();
        m.ticker.preferredVelocity(0.1f, &surface);
        EXPECT_EQ(surface.paths, s.paths) << s.clock;
    }
    // A path of one point ends the move on the surface: the agent heads
    // straight for the goal and keeps no plan.
    surface.path = NavigationPath({vec3()});
    m.state.navPath.clear();
    // The goal is now (8, 0, 2) and the speed is the tree's 3 m/s, so the velocity is 3 times the
    // unit vector towards it.
    const float r = std::hypot(8.0f, 2.0f);
    moverNear(m.ticker.preferredVelocity(0.1f, &surface), vec3(3 * 8 / r, 0, 3 * 2 / r), 1e-5f);
    EXPECT_TRUE(m.state.navPath.empty());
}

TEST(BehaviorTickerMovement, LinkCrossingsFollowTheLinkForTheirDuration) {
    // Walk to (0, 0, 0), climb a ladder 4 m up and 1 m across at 2 m/s, walk on.
    ScriptedSurface surface;
    // There is one kind per stretch, so four points take three kinds, and the ladder lies between
    // points 1 and 2.
    surface.path = NavigationPath({{-1, 0, 0}, {0, 0, 0}, {1, 4, 0}, {3, 4, 0}}, {LinkKind::walk, LinkKind::ladder, LinkKind::walk});
    Mover m(K::moveTo, {{"position", JSONArray{3, 4, 0}}, {"speed", 2}});
    m.tick();
    // The agent already stands at the foot of the ladder, so the crossing starts at once. The
    // velocity is zero because apply places the agent along the link itself.
    EXPECT_EQ(m.ticker.preferredVelocity(0.1f, &surface), vec3());
    ASSERT_TRUE(m.state.crossing);
    // The link is sqrt(1 + 16), about 4.12 m, long. With 2 added and a speed of 2 m/s the crossing
    // takes about 3.06 s.
    const float duration = (std::sqrt(17.0f) + 2) / 2;
    EXPECT_FLOAT_EQ(m.state.crossing->duration, duration);
    EXPECT_EQ(m.state.crossing->kind, LinkKind::ladder);
    EXPECT_EQ(m.state.navIndex, 2);
    int frames = 0;
    while (m.state.crossing && frames < 100) {
        // Read before the frame, because the crossing is gone once its last frame has run.
        const float before = m.state.crossing->elapsed;
        m.frame(0.1f, &surface);
        ++frames;
        if (m.state.crossing)
            moverNear(m.at(), NavMesh::linkPoint({0, 0, 0}, {1, 4, 0}, LinkKind::ladder, (before + 0.1f) / duration),
                      1e-5f);
    }
    // 3.06 s in steps of 0.1 s takes 31 frames. The small subtraction stops rounding just above a
    // whole number from adding one.
    EXPECT_EQ(frames, int(std::ceil(duration / 0.1f - 1e-4f)));
    moverNear(m.at(), vec3(1, 4, 0), 1e-5f);
    EXPECT_EQ(m.state.navPolygon, -1);
    // Then on along the path.
    surface.path = NavigationPath();
    m.tick();
    EXPECT_GT(m.ticker.preferredVelocity(0.1f, &surface).x, 0);

    // A controller agent walks the same stretch instead.
    Mover walker(K::moveTo, {{"position", JSONArray{3, 4, 0}}, {"speed", 2}});
    walker.world.add(CharacterController(), walker.entity);
    walker.tick();
    ScriptedSurface same;
    same.path = NavigationPath({{-1, 0, 0}, {0, 0, 0}, {1, 4, 0}, {3, 4, 0}}, {LinkKind::walk, LinkKind::ladder, LinkKind::walk});
    const vec3 v = walker.ticker.preferredVelocity(0.1f, &same);
    EXPECT_FALSE(walker.state.crossing);
    // The ladder goes 1 m across and 4 m up, but only its horizontal direction is used, at the
    // full 2 m/s. apply then hands this velocity to the controller and leaves the Transform alone.
    EXPECT_EQ(v, vec3(2, 0, 0));
    walker.ticker.apply(v, 0.1f, 0, nullptr);
    EXPECT_EQ(walker.world.get<CharacterController>(walker.entity)->moveVelocity, vec3(2, 0, 0));
    EXPECT_EQ(walker.at(), vec3());
}

TEST(BehaviorTickerMovement, BodiesAndTheNavMeshCarryTheMove) {
    // A dynamic body keeps its own vertical speed.
    Mover body(K::moveTo, {});
    body.world.add(RigidBody(MotionType::dynamic, vec3(0, -3, 0)), body.entity);
    body.ticker.apply(vec3(1, 7, 2), 0.1f, 0, nullptr);
    // The 7 asked for upwards is dropped: the body keeps falling at -3, and the recorded velocity
    // has no vertical part.
    EXPECT_EQ(body.world.get<RigidBody>(body.entity)->linearVelocity, vec3(1, -3, 2));
    EXPECT_EQ(body.at(), vec3());
    EXPECT_EQ(body.state.velocity, vec3(1, 0, 2));

    // A transform under a moved parent stops at the mesh's edge.
    NavMesh mesh = navtest::mesh({navtest::quad(0, 0, 4, 4)});
    Mover m(K::moveTo, {}, vec3(1, 0, 2));
    const Entity parent = m.world.spawn(Transform(vec3(1, 0, 0)));
    m.world.setParent(m.entity, parent);
    ASSERT_EQ(m.at(), vec3(2, 0, 2));
    // The step asks for 10 m from world x 2, but the mesh ends at x 4. The agent moves 2 m, so the
    // recorded velocity is 2 and not 10, and its local x is 3 because the parent stands at x 1.
    m.ticker.apply(vec3(10, 0, 0), 1, 0, &mesh);
    EXPECT_NEAR(m.at().x, 4, 0.01f);
    EXPECT_NEAR(m.at().z, 2, 1e-4f);
    EXPECT_NEAR(m.world.get<Transform>(m.entity)->position.x, 3, 0.01f);
    EXPECT_EQ(m.state.navPolygon, 0);
    EXPECT_NEAR(m.state.velocity.x, 2, 0.01f);
}

TEST(BehaviorTickerMovement, TurningIsAboutYAtTheTurnSpeed) {
    struct Case {
        float turnSpeed;
        vec3 velocity;
        float expectedYawDegrees;
    };
    // Yaw 0 faces -Z; +90° faces -X.
    for (const Case& c : std::vector<Case>{{pi, {0, 0, 1}, 90}, {pi, {-1, 0, 0}, 90}, {pi, {1, 0, -1}, -45},
                                           {0, {0, 0, 1}, 0}, {100, {0, 0, 1}, 180}}) {
        Mover m(K::moveTo, {});
        m.ticker.apply(c.velocity, 0.5f, c.turnSpeed, nullptr);
        const vec3 f = m.world.get<Transform>(m.entity)->rotation * vec3(0, 0, -1);
        // Absolute values, because a half turn may go either way and 180 and -180 are the same
        // heading.
        EXPECT_NEAR(std::fabs(std::atan2(-f.x, -f.z)) * 180 / pi, std::fabs(c.expectedYawDegrees), 1e-3f)
            << c.turnSpeed << " " << c.velocity.x << "," << c.velocity.z;
        EXPECT_NEAR(f.y, 0, 1e-6f);
    }
}
