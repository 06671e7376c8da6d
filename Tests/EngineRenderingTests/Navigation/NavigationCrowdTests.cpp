/*
 * Checks the crowd solver, which takes a list of agents and a time step and answers one flat
 * velocity per agent, in list order. Each agent's neighbours are picked first, by grid cell,
 * height difference and distance. The neighbours then give lines that bound the agent's velocity,
 * and linear programs find the allowed velocity nearest the preferred one. The tests cover the
 * whole solve, then the neighbour choice through neighbors, and the last program directly through
 * linearProgram3. Expected values are mostly worked by hand from radii, distances and the time
 * step.
 */
#include "EngineRendering/Navigation/NavigationCrowd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace quarn;

namespace {

// The behaviour-tree runtime's settings.
NavigationCrowd runtimeCrowd() { return NavigationCrowd(2, 6, 10, 1.5f); }

// The preferred velocity equals the current one, so a walker with nobody near should be answered
// with exactly what it was given.
CrowdAgent walker(vec3 position, vec3 velocity, float radius = 0.4f, float maxSpeed = 1.5f) {
    CrowdAgent a;
    a.position = position;
    a.velocity = velocity;
    a.preferredVelocity = velocity;
    a.radius = radius;
    a.maxSpeed = maxSpeed;
    return a;
}

float planeLength(vec3 v) { return std::sqrt(v.x * v.x + v.z * v.z); }

// The y component is compared exactly: answers lie in the ground plane, so it must be a true zero
// and not merely small.
void expectNear(vec3 actual, vec3 expected, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f) << what;
    EXPECT_EQ(actual.y, 0) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-5f) << what;
}

} // namespace

TEST(NavigationCrowd, AHeadOnPairSwervesWithinItsSpeedAndAFarPairKeepsItsCourse) {
    NavigationCrowd crowd = runtimeCrowd();
    // The pair is 4 m apart and closes at 2 m/s. With radii of 0.4 m each they touch after (4 -
    // 0.8) / 2 = 1.6 s, inside the 2 s horizon, so both must turn now.
    const std::vector<CrowdAgent> near{walker({-2, 0, 0}, {1, 0, 0}), walker({2, 0, 0}, {-1, 0, 0})};
    const std::vector<vec3> answers = crowd.solve(near, 0.1f);
    ASSERT_EQ(answers.size(), 2u);
    for (const vec3& v : answers) {
        // A sideways component is required, because two agents that only slowed down would stay
        // face to face.
        EXPECT_GT(std::fabs(v.z), 0.05f);
        EXPECT_LE(planeLength(v), 1.5f + 1e-5f);
        EXPECT_EQ(v.y, 0);
    }
    // They pass on opposite sides, as mirrored agents must.
    EXPECT_NEAR(answers[0].x, -answers[1].x, 1e-5f);
    EXPECT_NEAR(answers[0].z, -answers[1].z, 1e-5f);

    // At 40 m apart the pair is far outside the 6 m neighbour distance, so no line is made and the
    // course is kept.
    const std::vector<CrowdAgent> far{walker({-20, 0, 0}, {1, 0, 0}), walker({20, 0, 0}, {-1, 0, 0})};
    const std::vector<vec3> kept = crowd.solve(far, 0.1f);
    expectNear(kept[0], {1, 0, 0}, "left");
    expectNear(kept[1], {-1, 0, 0}, "right");
    EXPECT_TRUE(crowd.solve(std::vector<CrowdAgent>{}, 0.1f).empty());
}

// Reflects the crowd in z and expects the same answers reflected, which a bias towards one side or
// a dependence on cell order would break. The exactly head-on pair above would not serve here: it
// is its own mirror image, and a sideways answer can't equal its own negative.
TEST(NavigationCrowd, MirroredCrowdsGetMirroredAnswers) {
    NavigationCrowd crowd = runtimeCrowd();
    std::vector<CrowdAgent> agents{walker({-2, 0, 0.3f}, {1, 0, 0.1f}), walker({1.5f, 0, -0.2f}, {-1, 0, 0}),
                                   walker({0, 0, 2}, {0, 0, -1.2f}), walker({0.5f, 0, -2}, {0.2f, 0, 1})};
    std::vector<CrowdAgent> mirrored = agents;
    for (CrowdAgent& a : mirrored) {
        a.position.z = -a.position.z;
        a.velocity.z = -a.velocity.z;
        a.preferredVelocity.z = -a.preferredVelocity.z;
    }
    // This answer is solved again at the end, after the mirrored crowd has used the same object,
    // and must match exactly. Nothing from one solve may leak into the next.
    const std::vector<vec3> answers = crowd.solve(agents, 0.1f);
    const std::vector<vec3> reflected = crowd.solve(mirrored, 0.1f);
    for (size_t i = 0; i < agents.size(); ++i) {
        EXPECT_NEAR(reflected[i].x, answers[i].x, 1e-5f) << i;
        EXPECT_NEAR(reflected[i].z, -answers[i].z, 1e-5f) << i;
    }
    // Solving again with the kept buffers answers the same.
    EXPECT_EQ(crowd.solve(agents, 0.1f), answers);
}

TEST(NavigationCrowd, ANonAvoidingAgentKeepsItsVelocityAndItsNeighbourTakesTheWholeEffort) {
    NavigationCrowd crowd = runtimeCrowd();
    CrowdAgent pushy = walker({5, 0, 5}, {0, 0, 0}, 0.5f, 1);
    // The preferred velocity has a plane length of 5 against a speed limit of 1. It still comes
    // back as (3, 0, 4): an agent that doesn't avoid is neither steered nor slowed, and only its
    // height component is dropped.
    pushy.preferredVelocity = {3, 1, 4};
    pushy.avoids = false;
    EXPECT_EQ(crowd.solve(std::vector<CrowdAgent>{pushy}, 0.1f)[0], vec3(3, 0, 4));

    // Overlapping by half a metre, at rest, one step of 1 s: the line pushes
    // the neighbour back by its share of the 0.5 m overlap.
    CrowdAgent still = walker({0, 0, 0}, {0, 0, 0}, 0.5f, 10);
    // The radii add up to 1 m and the centres are 0.5 m apart, which leaves 0.5 m of overlap. Two
    // avoiding agents take 0.25 m each. The speed limit of 10 is high enough not to affect the
    // result.
    CrowdAgent other = walker({0.5f, 0, 0}, {0, 0, 0}, 0.5f, 10);
    expectNear(crowd.solve(std::vector<CrowdAgent>{still, other}, 1)[0], {-0.25f, 0, 0}, "shared");
    other.avoids = false;
    expectNear(crowd.solve(std::vector<CrowdAgent>{still, other}, 1)[0], {-0.5f, 0, 0}, "whole");
    // An ignored agent gives no line.
    still.ignoring = 1;
    // ignoring holds the other agent's index in the list, here 1. Although the two still overlap,
    // the answer is the preferred velocity of zero.
    expectNear(crowd.solve(std::vector<CrowdAgent>{still, other}, 1)[0], {0, 0, 0}, "ignored");
}

TEST(NavigationCrowd, OverlappingAgentsWithNoRelativeMotionFallBackToPlusX) {
    NavigationCrowd crowd = runtimeCrowd();
    // With the same position and velocity there is no direction to separate in, so a fixed one is
    // used. The 1 m overlap over 0.1 s asks for 10 m/s, half of it per agent, and the speed limit
    // cuts that to 2.
    const std::vector<CrowdAgent> pair{walker({1, 0, 1}, {0, 0, 0}, 0.5f, 2), walker({1, 0, 1}, {0, 0, 0}, 0.5f, 2)};
    const std::vector<vec3> answers = crowd.solve(pair, 0.1f);
    for (const vec3& v : answers) expectNear(v, {2, 0, 0}, "pushed along +x");
    // dt 0 is a step of 1e-4 s.
    EXPECT_EQ(crowd.solve(pair, 0), crowd.solve(pair, 1e-4f));
}

TEST(NavigationCrowd, NeighboursAreChosenByTheStrictTestsNearestFirst) {
    NavigationCrowd crowd = runtimeCrowd();
    // Other floors: 1.5 m apart in height is out, just under it is in.
    for (float dy : {1.5f, 1.49f}) {
        // The two are only 2 m apart in the plan, so the height difference alone decides. 1.5 is
        // exact in binary, which makes the first case a true test of the strict comparison.
        const std::vector<CrowdAgent> pair{walker({0, 0, 0}, {1, 0, 0}), walker({2, dy, 0}, {-1, 0, 0})};
        EXPECT_EQ(crowd.neighbors(pair, 0).size(), dy < 1.5f ? 1u : 0u) << dy;
        if (dy >= 1.5f) expectNear(crowd.solve(pair, 0.1f)[0], {1, 0, 0}, "other floor");
    }

    // 20 agents on one spot: the 10 lowest indices other than itself.
    std::vector<CrowdAgent> heap(20, walker({3, 0, 3}, {0, 0, 0}));
    // At equal distance the lower index wins, so the choice doesn't depend on the order in which
    // the cells are searched.
    EXPECT_EQ(crowd.neighbors(heap, 0), (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(crowd.neighbors(heap, 4), (std::vector<int64_t>{0, 1, 2, 3, 5, 6, 7, 8, 9, 10}));
    // Nearest first when they are spread.
    std::vector<CrowdAgent> row;
    // Agents 2 and 4 are both 1 m away and stay in index order, then come agent 3 at 2 m and agent
    // 1 at 3 m.
    for (float x : {0.0f, 3.0f, 1.0f, 2.0f, 1.0f}) row.push_back(walker({x, 0, 0}, {0, 0, 0}));
    EXPECT_EQ(crowd.neighbors(row, 0), (std::vector<int64_t>{2, 4, 3, 1}));
    // The limit must keep the nearest agents, not the first ones found: agent 1 comes first in the
    // list but is farthest away.
    EXPECT_EQ(NavigationCrowd(2, 6, 2, 1.5f).neighbors(row, 0), (std::vector<int64_t>{2, 4}));
    EXPECT_TRUE(NavigationCrowd(2, 6, 0, 1.5f).neighbors(row, 0).empty());

    // Only the 3 × 3 cells: x 5.9 is in cell 0, x 12.4 in cell 2, although
    // 6.5 is within 6 + 1.
    const std::vector<CrowdAgent> cells{walker({5.9f, 0, 0}, {0, 0, 0}), walker({12.4f, 0, 0}, {0, 0, 0}, 1)};
    EXPECT_TRUE(crowd.neighbors(cells, 0).empty());
    // Moving the first agent to 6.1 puts it in cell 1, next to cell 2. The distance of 6.3 is
    // under 6 plus the neighbour's radius of 1, so it now counts.
    const std::vector<CrowdAgent> adjacent{walker({6.1f, 0, 0}, {0, 0, 0}), walker({12.4f, 0, 0}, {0, 0, 0}, 1)};
    EXPECT_EQ(crowd.neighbors(adjacent, 0), std::vector<int64_t>{1});

    // A neighbour distance of 0.1 still searches cells of 0.5 m, and takes
    // agents within 0.1 m plus their radius.
    NavigationCrowd tight(2, 0.1f, 10, 1.5f);
    // The reach is 0.1 + 0.45 = 0.55 m. The agent at 0.95 is 0.5 m away and counts; the one at
    // 1.05 is 0.6 m away and doesn't.
    const std::vector<CrowdAgent> close{walker({0.45f, 0, 0}, {0, 0, 0}), walker({0.95f, 0, 0}, {0, 0, 0}, 0.45f),
                                        walker({1.05f, 0, 0}, {0, 0, 0}, 0.45f)};
    EXPECT_EQ(tight.neighbors(close, 0), std::vector<int64_t>{1});
}

TEST(NavigationCrowd, ATimeHorizonOfZeroActsAsAMillisecond) {
    const std::vector<CrowdAgent> pair{walker({-1, 0, 0.1f}, {1, 0, 0}), walker({1, 0, 0}, {-1, 0, 0})};
    // A horizon of zero or less is raised to 0.001 s. The answers are compared exactly, so the
    // clamp has to happen before the horizon is used.
    NavigationCrowd zero(0, 6, 10, 1.5f), milli(0.001f, 6, 10, 1.5f), negative(-3, 6, 10, 1.5f);
    const std::vector<vec3> expected = milli.solve(pair, 0.1f);
    EXPECT_EQ(zero.solve(pair, 0.1f), expected);
    EXPECT_EQ(negative.solve(pair, 0.1f), expected);
}

TEST(NavigationCrowd, AgentsThatAreNotFiniteAnswerTheirPreferredVelocityAndAreNobodysNeighbour) {
    NavigationCrowd crowd = runtimeCrowd();
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::vector<CrowdAgent> alone{walker({-2, 0, 0}, {1, 0, 0})};
    // The healthy agent's answer when alone is the reference: with a bad agent added, it must not
    // change at all.
    const vec3 free = crowd.solve(alone, 0.1f)[0];
    struct Case {
        const char* name;
        CrowdAgent agent;
    };
    CrowdAgent spinning = walker({-1.5f, 0, 0}, {-1, 0, 0});
    spinning.velocity.x = nan;
    CrowdAgent wide = walker({-1.5f, 0, 0}, {-1, 0, 0});
    wide.radius = inf;
    // 3e38 is still a finite float, but its cell number fits no 64-bit integer, so a test for
    // finite values alone would let it through.
    const Case cases[] = {{"nan position", walker({nan, 0, 0}, {-1, 0, 0})},
                          {"infinite position", walker({-1.5f, inf, 0}, {-1, 0, 0})},
                          {"past the grid", walker({3e38f, 0, 0}, {-1, 0, 0})},
                          {"nan velocity", spinning},
                          {"infinite radius", wide}};
    for (const Case& c : cases) {
        std::vector<CrowdAgent> agents = alone;
        agents.push_back(c.agent);
        const std::vector<vec3> answers = crowd.solve(agents, 0.1f);
        // Where the bad agent has a usable plan position it stands 0.5 m from the healthy one,
        // closer than their radii allow. Accepting it as a neighbour would change this answer.
        EXPECT_EQ(answers[0], free) << c.name;
        // The preferred velocity is finite in each case, so even an agent with a nan velocity gets
        // a usable answer.
        EXPECT_EQ(answers[1].x, -1) << c.name;
        EXPECT_EQ(answers[1].z, 0) << c.name;
        EXPECT_TRUE(crowd.neighbors(agents, 0).empty()) << c.name;
        EXPECT_TRUE(crowd.neighbors(agents, 1).empty()) << c.name;
    }
}

// Each line is a point and a direction, and the velocities allowed by it lie to the left of that
// direction.
TEST(NavigationCrowd, LinearProgramThreeAnswersTheLeastViolatingVelocity) {
    using Line = NavigationCrowd::Line;
    // x ≥ 1 and x ≤ -1 cannot both hold: the least violation is x = 0.
    const std::vector<Line> opposed{{{1, 0}, {0, -1}}, {{-1, 0}, {0, 1}}};
    NavigationCrowd::V2 result{1, 0};
    // The 1 is the index of the first line that could not be met, and 5 is the speed limit. result
    // goes in as the best point so far, (1, 0), which meets the first line, and comes out at x =
    // 0, violating each line by 1.
    NavigationCrowd::linearProgram3(opposed, 1, 5, result);
    EXPECT_NEAR(result.x, 0, 1e-6f);
    // Both lines run along y, so they leave y open and only the speed circle bounds it.
    EXPECT_LE(result.x * result.x + result.y * result.y, 25 + 1e-4f);

    // Beyond the speed circle: the point of the circle nearest the line.
    const std::vector<Line> outside{{{3, 0}, {0, -1}}};
    NavigationCrowd::V2 limited{0, 0};
    // The line asks for x ≥ 3 but the speed limit is 2, so the closest reachable point is (2, 0).
    NavigationCrowd::linearProgram3(outside, 0, 2, limited);
    EXPECT_NEAR(limited.x, 2, 1e-6f);
    EXPECT_NEAR(limited.y, 0, 1e-6f);
}

TEST(NavigationCrowd, EveryAnswerStaysWithinItsSpeedLimit) {
    NavigationCrowd crowd = runtimeCrowd();
    // Three overlapping agents whose overlap lines are nearly opposite: in
    // single precision the first agent's answer came out at 2.245 m/s.
    const std::vector<CrowdAgent> three{walker({89.1060562f, 0, 53.3582611f}, {-0.020355463f, 0, -0.869043112f}),
                                        walker({89.1099243f, 0, 52.8325691f}, {0.466946363f, 0, -0.820502162f}),
                                        walker({89.0955124f, 0, 53.9939651f}, {-0.36573118f, 0, -0.239048064f})};
    const std::vector<vec3> tight = crowd.solve(three, 1.0f / 60);
    for (const vec3& v : tight) EXPECT_LE(planeLength(v), 1.5f * (1 + 1e-6f));
    // Worked in double precision throughout, the steps answer this point of
    // the speed circle.
    EXPECT_NEAR(tight[0].x, 1.13551f, 1e-3f);
    EXPECT_NEAR(tight[0].z, 0.98011f, 1e-3f);

    // 10,000 seeded walkers over 100 × 100 m, crowded enough to overlap.
    uint64_t seed = 42;
    auto uniform = [&](float lo, float hi) {
        // A linear congruential generator; unsigned overflow wraps by definition, and the shift
        // takes the high bits because the low ones repeat with short periods. The fixed seed makes
        // a failure repeatable.
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return lo + (hi - lo) * float(uint32_t(seed >> 33) % 100000) / 1e5f;
    };
    std::vector<CrowdAgent> agents;
    for (int i = 0; i < 10000; ++i) {
        const float angle = uniform(0, 6.2831853f), speed = uniform(0, 1.5f);
        // The draws inside the braces are evaluated left to right, so their order is fixed. As
        // separate function arguments their order would be up to the compiler.
        CrowdAgent a = walker({uniform(0, 100), 0, uniform(0, 100)}, {std::cos(angle) * speed, 0, std::sin(angle) * speed});
        const float towards = uniform(0, 6.2831853f);
        // Every agent wants to go at full speed in a direction unrelated to its current one, so
        // the limit is tested hard across the crowd.
        a.preferredVelocity = {std::cos(towards) * 1.5f, 0, std::sin(towards) * 1.5f};
        agents.push_back(a);
    }
    const std::vector<vec3> answers = crowd.solve(agents, 1.0f / 60);
    int over = 0;
    float fastest = 0;
    for (const vec3& v : answers) {
        // Offenders are counted instead of checked one by one, so a failure gives a single message
        // with the highest speed.
        over += planeLength(v) > 1.5f * (1 + 1e-6f);
        fastest = std::max(fastest, planeLength(v));
    }
    EXPECT_EQ(over, 0) << "fastest " << fastest;
}
