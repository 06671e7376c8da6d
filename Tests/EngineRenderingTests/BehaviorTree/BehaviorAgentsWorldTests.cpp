// Four agents for ten seconds of 60 frames each: a patrol, a chase and a
// flee on a grid baked from a physics floor, and a walk across a jump link
// of a hand-built navigation mesh. Their tracks are compared with a
// committed reference; QUARN_UPDATE_REFERENCES=1 rewrites it.
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineRendering/BehaviorTree/BehaviorTicker.h"
#include "EngineRendering/Navigation/NavMesh.h"
#include "EngineRendering/Navigation/NavigationGrid.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"
#include "EngineRenderingTests/Navigation/NavMeshTestMeshes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace quarn;

namespace {

using K = BehaviorNodeKind;

// One agent with all it keeps between frames. The surface and mesh pointers do not own anything:
// they point at locals of runAgentsWorld, which outlive the agents. Only the jumper has a mesh;
// the others leave it null.
struct WorldAgent {
    std::string name;
    Entity entity;
    std::shared_ptr<const CompiledBehaviorTree> tree;
    BehaviorTreeRunner runner;
    BehaviorTreeState state;
    const NavigationSurface* surface = nullptr;
    const NavMesh* mesh = nullptr;
};

// Wraps one node as a whole tree. The root id is copied before the node is moved into the list,
// since the id is gone from it afterwards.
std::shared_ptr<const CompiledBehaviorTree> agentTree(BehaviorNode node) {
    BehaviorTree tree;
    tree.root = node.id;
    tree.nodes = {std::move(node)};
    return std::make_shared<CompiledBehaviorTree>(std::move(tree));
}

std::string runAgentsWorld() {
    PhysicsWorld physics;
    BodyDescriptor floor;
    floor.motion = MotionType::staticBody;
    floor.pose = Pose(vec3(10, -0.5f, 10), Quat::identity);
    // Boxes take half extents, so the floor covers 0 to 20 in x and z with its top at y 0, the
    // same area the grid is baked over.
    floor.shape = ColliderShape::box(vec3(10, 0.5f, 10));
    physics.addBody(floor);
    // A wall the patrol walks around.
    BodyDescriptor wall = floor;
    wall.pose = Pose(vec3(7, 1, 6), Quat::identity);
    wall.shape = ColliderShape::box(vec3(0.5f, 1, 3));
    physics.addBody(wall);
    const NavigationGrid grid = NavigationGrid::bake(physics, AABB({0, -1, 0}, {20, 3, 20}), NavigationSettings());

    // The quads cover x 0 to 4 and x 8 to 12 and share no edge, so the jump link is the only way
    // over the 4 m gap. They lie at z 30 and beyond, clear of the baked floor.
    std::vector<NavMeshPolygon> polygons{navtest::quad(0, 30, 4, 34), navtest::quad(8, 30, 12, 34)};
    NavMeshOffMeshLink jump{.start = {3.5f, 0, 32}, .end = {8.5f, 0, 32}, .startPolygon = 0, .endPolygon = 1,
                            .kind = NavigationLinkKind::jump};
    // Only polygon 0 gets the link, so it can be taken from the first quad to the second but not
    // back.
    polygons[0].links.push_back({.polygon = 1, .left = jump.start, .right = jump.start, .edge = -1, .offMesh = 0});
    const NavMesh mesh = navtest::mesh(polygons, {jump});

    World world;
    std::vector<WorldAgent> agents;
    auto add = [&](std::string name, vec3 at, BehaviorNode node, const NavigationSurface* surface,
                   const NavMesh* navMesh) {
        WorldAgent a{std::move(name), world.spawn(Transform(at)), agentTree(std::move(node)), {}, {}, surface,
                     navMesh};
        a.state.origin = at;
        agents.push_back(std::move(a));
        // Returns the entity by value, because the next add may reallocate the vector and leave
        // references into it dangling.
        return agents.back().entity;
    };
    const Entity patroller = add("patrol", {2, 0, 2},
                                 {"p", K::patrol, "",
                                  {},
                                  {{"points", JSONArray{JSONArray{12, 0, 2}, JSONArray{12, 0, 10}, JSONArray{2, 0, 10}}},
                                   {"wait", 0.5},
                                   {"speed", 2}}},
                                 &grid, nullptr);
    const Entity chaser =
        add("chase", {18, 0, 18}, {"c", K::chase, "", {}, {{"stopDistance", 1.5}, {"speed", 1.5}}}, &grid, nullptr);
    // back() is the agent just added, so each target must be set before the next add.
    agents.back().state.blackboard["target"] = BehaviorValue::EntityValue{patroller};
    add("flee", {14, 0, 16}, {"f", K::flee, "", {}, {{"safeDistance", 30}, {"speed", 1}}}, &grid, nullptr);
    agents.back().state.blackboard["target"] = BehaviorValue::EntityValue{chaser};
    add("jump", {1, 0, 32}, {"j", K::moveTo, "", {}, {{"position", JSONArray{11, 0, 32}}, {"speed", 3}}}, &mesh, &mesh);

    std::ostringstream csv;
    csv << "frame,agent,x,z,yaw\n";
    const float dt = 1.0f / 60;
    for (int frame = 0; frame < 600; ++frame) {
        for (WorldAgent& a : agents) {
            // The ticker is built anew for each agent and frame, so whatever must last, such as
            // the path, the steering and the clock, has to live in a.state.
            BehaviorTicker ticker(world, a.entity, a.tree, a.runner, a.state);
            ticker.dt = dt;
            ticker.tickTree();
            // The surface is passed on only if this tick left steering to follow. Agents move one
            // after another, so the chaser already sees where the patroller went in this frame.
            const vec3 v = ticker.preferredVelocity(dt, a.state.steering ? a.surface : nullptr);
            ticker.apply(v, dt, 10, a.mesh);
            a.state.clock += dt;
        }
        // Samples frames 10, 20 and so on to 600: 60 samples of four agents, 240 rows below the
        // header.
        if (frame % 10 != 9) continue;
        for (const WorldAgent& a : agents) {
            const Transform t = *world.get<Transform>(a.entity);
            // Forward is -Z, so the yaw written below is 0 when facing -Z and pi/2 when facing -X.
            const vec3 f = t.rotation * vec3(0, 0, -1);
            char line[128];
            std::snprintf(line, sizeof line, "%d,%s,%.3f,%.3f,%.3f\n", frame + 1, a.name.c_str(), t.position.x,
                          t.position.z, std::atan2(-f.x, -f.z));
            csv << line;
        }
    }
    return csv.str();
}

// Rows of text fields, numbers compared within a tolerance.
std::vector<std::vector<std::string>> agentsCSVRows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
        rows.push_back(std::move(fields));
    }
    return rows;
}

} // namespace

TEST(BehaviorAgentsWorld, TracksMatchTheCommittedReference) {
    const std::string actual = runAgentsWorld();
    const std::filesystem::path reference =
        std::filesystem::path(QUARN_FIXTURES_DIR) / "BehaviorTrees" / "agents-600-frames.csv";
    const char* update = std::getenv("QUARN_UPDATE_REFERENCES");
    if (update && std::string(update) == "1") {
        std::ofstream(reference, std::ios::binary) << actual;
        // Fails on purpose after writing, so a run that replaces the reference can never count as
        // a pass.
        FAIL() << "rewrote " << reference.filename() << "; run again without QUARN_UPDATE_REFERENCES";
    }
    std::ifstream in(reference, std::ios::binary);
    ASSERT_TRUE(in) << reference;
    const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto want = agentsCSVRows(expected), got = agentsCSVRows(actual);
    // The sizes are asserted, not just expected, because the loops below index both tables with
    // the same row and column.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t r = 0; r < want.size(); ++r) {
        ASSERT_EQ(got[r].size(), want[r].size()) << "row " << r;
        for (std::size_t c = 0; c < want[r].size(); ++c) {
            // The header and the agent names are compared as text; std::stod would throw on them.
            if (r == 0 || c == 1) {
                EXPECT_EQ(got[r][c], want[r][c]) << "row " << r;
                continue;
            }
            EXPECT_NEAR(std::stod(got[r][c]), std::stod(want[r][c]), 0.002) << "row " << r << " column " << c;
        }
    }
    // The jumper ends across the gap, within its arrival distance of the goal.
    const auto& last = got.back();
    // The jumper was added last, so the final row is its sample at frame 600, and column 2 is its
    // x.
    EXPECT_EQ(last[1], "jump");
    EXPECT_NEAR(std::stod(last[2]), 11, 0.3 + 1e-3);
}
