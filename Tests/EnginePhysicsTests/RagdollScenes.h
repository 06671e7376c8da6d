#pragma once
// Ragdoll scenes shared by the ragdoll tests and the ragdoll benchmark.
#include "EnginePhysics/World/PhysicsWorld.h"

#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"

#include <cmath>
#include <string>
#include <vector>

namespace quarn::testing {

/// An eleven-bone ragdoll: pelvis, spine, head, both arms in two parts and
/// both legs in two parts; segments run to the next joint's entity.
inline Ragdoll elevenBoneRagdoll(RagdollMode mode = RagdollMode::animated) {
    std::vector<RagdollBone> bones{
        RagdollBone("pelvis", "spine", 0, 0.12f),
        RagdollBone("spine", "head", 0, 0.12f),
        RagdollBone("head", std::nullopt, 0.2f, 0.1f),
    };
    for (const char* side : {".L", ".R"}) {
        std::string s = side;
        bones.emplace_back("upperArm" + s, "forearm" + s, 0, 0.05f);
        bones.emplace_back("forearm" + s, "hand" + s, 0, 0.045f, std::nullopt, JointKind::hinge, vec3(0, 0, 1), 0,
                           0, 140);
        bones.emplace_back("thigh" + s, "shin" + s, 0, 0.07f);
        bones.emplace_back("shin" + s, "foot" + s, 0, 0.06f, std::nullopt, JointKind::hinge, std::nullopt, 0, -140,
                           0);
    }
    Ragdoll r(std::move(bones), mode);
    return r;
}

/// A named entity with a transform under `parent`.
inline Entity spawnBone(World& world, const std::string& name, Entity parent, const vec3& position) {
    Entity e = world.spawn(Name(name), Transform(position));
    world.setParent(e, parent);
    return e;
}

/// A character root with the skeleton of `elevenBoneRagdoll` and the
/// component; the pelvis is 1 m above the root.
inline Entity spawnRagdollCharacter(World& world, const Transform& at, RagdollMode mode = RagdollMode::animated) {
    Entity root = world.spawn(Name("character"), at);
    Entity pelvis = spawnBone(world, "pelvis", root, {0, 1, 0});
    Entity spine = spawnBone(world, "spine", pelvis, {0, 0.25f, 0});
    spawnBone(world, "head", spine, {0, 0.35f, 0});
    for (float x : {1.0f, -1.0f}) {
        const std::string s = x > 0 ? ".L" : ".R";
        Entity upper = spawnBone(world, "upperArm" + s, spine, {0.2f * x, 0.3f, 0});
        Entity fore = spawnBone(world, "forearm" + s, upper, {0.28f * x, 0, 0});
        spawnBone(world, "hand" + s, fore, {0.25f * x, 0, 0});
        Entity thigh = spawnBone(world, "thigh" + s, pelvis, {0.1f * x, -0.05f, 0});
        Entity shin = spawnBone(world, "shin" + s, thigh, {0, -0.42f, 0});
        spawnBone(world, "foot" + s, shin, {0, -0.4f, 0});
    }
    world.add(elevenBoneRagdoll(mode), root);
    return root;
}

/// A flat static triangle mesh, `cells` × `cells` squares of `size` metres
/// centred on the origin at height 0.
inline Entity spawnLevelMesh(World& world, int cells = 24, float size = 2.5f) {
    std::vector<vec3> vertices;
    std::vector<uint32_t> indices;
    const float start = -0.5f * float(cells) * size;
    for (int z = 0; z <= cells; ++z)
        for (int x = 0; x <= cells; ++x) vertices.emplace_back(start + float(x) * size, 0, start + float(z) * size);
    const uint32_t row = uint32_t(cells + 1);
    for (uint32_t z = 0; z < uint32_t(cells); ++z)
        for (uint32_t x = 0; x < uint32_t(cells); ++x) {
            const uint32_t a = z * row + x;
            indices.insert(indices.end(), {a, a + row, a + 1, a + 1, a + row, a + row + 1});
        }
    return world.spawn(Transform(), Collider(ColliderShape::triangleMesh(std::move(vertices), std::move(indices))));
}

/// `piles` piles on a grid 4 m apart, each of `perPile` characters lying
/// flat one above the other, all limp; on a level mesh.
inline std::vector<Entity> spawnRagdollPiles(World& world, int piles, int perPile) {
    spawnLevelMesh(world);
    std::vector<Entity> roots;
    const int side = int(std::ceil(std::sqrt(float(piles))));
    const Quat lying(1.5707964f, vec3(1, 0, 0));
    for (int p = 0; p < piles; ++p) {
        const float x = float(p % side) * 4 - 2 * float(side - 1);
        const float z = float(p / side) * 4 - 2 * float(side - 1);
        for (int k = 0; k < perPile; ++k)
            roots.push_back(spawnRagdollCharacter(world, Transform({x, 0.2f + 0.4f * float(k), z - 1}, lying),
                                                  RagdollMode::full));
    }
    return roots;
}

} // namespace quarn::testing
