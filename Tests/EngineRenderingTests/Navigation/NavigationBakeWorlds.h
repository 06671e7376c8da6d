#pragma once
// Small physics worlds of static boxes the navigation bakes sample.
#include "EngineCore/Math/Constants.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineRendering/Navigation/NavMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace quarn::navigationTest {

inline BodyID addBox(PhysicsWorld& world, vec3 center, vec3 half, MotionType motion = MotionType::staticBody,
                     Quat rotation = Quat::identity) {
    BodyDescriptor d;
    d.motion = motion;
    d.pose = Pose(center, rotation);
    d.shape = ColliderShape::box(half);
    d.gravityScale = 0;
    return world.addBody(d);
}

/// A rotation about +z by `degrees`: the +x side rises.
inline Quat aboutZ(float degrees) {
    const float half = degrees * pi / 360;
    return Quat(0, 0, std::sin(half), std::cos(half));
}

/// A 10 × 10 m floor whose top is y = 0, from (0, 0) to (10, 10) in the plan.
inline std::unique_ptr<PhysicsWorld> floorWorld(MotionType motion = MotionType::staticBody) {
    auto world = std::make_unique<PhysicsWorld>();
    addBox(*world, {5, -0.5f, 5}, {5, 0.5f, 5}, motion);
    return world;
}

inline AABB floorBounds() { return AABB({0, -1, 0}, {10, 4, 10}); }

/// Every edge portal, seen from its polygon's centre facing the portal's
/// middle (direction d, middle m), has its `right` end r on the right,
/// d.x (r.z - m.z) - d.z (r.x - m.x) < 0, and its `left` end on the left:
/// the sense the funnel reads. For travel towards +z, `right` has the larger x.
inline void expectPortalsOriented(const NavMesh& mesh) {
    for (std::size_t p = 0; p < mesh.polygons.size(); ++p) {
        const vec3 c = mesh.polygons[p].center();
        for (const NavMeshLink& link : mesh.polygons[p].links) {
            if (link.isOffMesh()) continue;
            const float mx = (link.left.x + link.right.x) / 2, mz = (link.left.z + link.right.z) / 2;
            const float dx = mx - c.x, dz = mz - c.z;
            auto side = [&](vec3 r) { return dx * (r.z - mz) - dz * (r.x - mx); };
            EXPECT_LT(side(link.right), 0) << "polygon " << p << " to " << link.polygon;
            EXPECT_GT(side(link.left), 0) << "polygon " << p << " to " << link.polygon;
        }
    }
}

} // namespace quarn::navigationTest
