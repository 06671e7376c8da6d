/*
 * Checks how Visual turns model prefabs into entities of a quarn world, and how the free setters
 * change those entities afterwards. The tests that need a game build their own ModelBench from a
 * map of asset paths to prefab texts, so a path left out of the map stands for a missing model. A
 * spawn hands back a ModelInstance, and its root, named nodes and renderer list are the keys for
 * reading components back from the world. Log counts show what was reported when an asset is
 * absent.
 */
#include "Duskmere/World/Visual.h"

#include "Duskmere/World/DuskmereSpawned.h"
#include "DuskmereTests/World/ModelTestSupport.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"

#include <gtest/gtest.h>

namespace duskmere {
namespace {

// Two top nodes, each with a "ring": the last top node's subtree is visited
// first, so its ring is the one kept.
const std::string shardPrefab = test::prefabFile(
    test::prefabNode("body", true, test::prefabNode("ring", true, "", "[1, 0, 0]")) + ", " +
    test::prefabNode("halo", false, test::prefabNode("ring", true, "", "[2, 0, 0]")));

TEST(Visual, SpawnsModelsFromOneCachedPrefabWithTheFirstVisitedNames) {
    test::ModelBench b({{"Models/Pickups/pick_shard.meshbuild", shardPrefab}});
    ASSERT_TRUE(b.game);
    Visual& visual = *b.game->visual;
    quarn::World& world = *b.game->world;

    const quarn::Entity parent = world.spawn(quarn::Transform(quarn::vec3(10, 0, 0)));
    // The parent sits at x = 10, but the offset is stored relative to it: the root's transform
    // reads back as (1, 2, 3), not (11, 2, 3). The single scale 2 fills all three axes.
    const ModelInstance a = visual.spawn(Model::shard, parent, {1, 2, 3}, quarn::Quat::identity, 2);
    const ModelInstance second = visual.spawn(Model::shard, std::nullopt, {0, 0, 0});
    // Two spawns of one model share one cache entry. A failure has to stop the test here, because
    // the next line dereferences begin().
    ASSERT_EQ(visual.prefabs.size(), 1u);
    EXPECT_EQ(visual.prefab(Model::shard).get(), visual.prefabs.begin()->second.get());

    EXPECT_EQ(world.get<quarn::Name>(a.root)->value, "Pickups/pick_shard");
    EXPECT_TRUE(world.has<DuskmereSpawned>(a.root));
    EXPECT_EQ(world.parent(a.root), parent);
    const quarn::Transform placed = *world.get<quarn::Transform>(a.root);
    EXPECT_EQ(placed.position, (quarn::vec3{1, 2, 3}));
    EXPECT_EQ(placed.scale, (quarn::vec3{2, 2, 2}));

    // Four nodes were spawned under three distinct names, so the repeated name takes up one entry:
    // halo's ring at x = 2, not body's at x = 1.
    ASSERT_EQ(a.nodes.size(), 3u);
    EXPECT_EQ(world.get<quarn::Transform>(a.node("ring"))->position, (quarn::vec3{2, 0, 0}));
    EXPECT_EQ(world.parent(a.node("halo")), a.root);
    // An unknown name yields the root, so callers get a live entity rather than an empty result.
    EXPECT_EQ(a.node("absent"), a.root);
    // Visiting order: halo's ring, then body, then body's ring.
    ASSERT_EQ(a.renderers.size(), 3u);
    // halo was built with false and brings no renderer, which leaves three renderers for four
    // nodes.
    EXPECT_EQ(a.renderers[0], a.node("ring"));
    EXPECT_EQ(a.renderers[1], a.node("body"));
    EXPECT_EQ(second.renderers.size(), 3u);
    EXPECT_NE(second.root, a.root);
}

TEST(Visual, SettersReachEveryRendererBelowButMoveOnlyTheRoot) {
    test::ModelBench b({{"Models/Pickups/pick_shard.meshbuild", shardPrefab}});
    ASSERT_TRUE(b.game);
    quarn::World& world = *b.game->world;
    const ModelInstance m = b.game->visual->spawn(Model::shard, std::nullopt, {0, 0, 0});

    setVisible(world, m.root, false);
    setGlow(world, m.root, 3);
    setEmissiveTint(world, m.root, {0, 1, 0});
    for (quarn::Entity e : m.renderers) {
        const quarn::MeshRenderer r = *world.get<quarn::MeshRenderer>(e);
        EXPECT_FALSE(r.isVisible);
        EXPECT_EQ(r.emissiveStrength, 3);
        EXPECT_EQ(r.emissiveTint, (quarn::vec3{0, 1, 0}));
        EXPECT_EQ(r.tint, (quarn::vec3{1, 1, 1}));  // other fields stay
    }

    setPos(world, m.root, {5, 0, 5});
    EXPECT_EQ(world.get<quarn::Transform>(m.root)->position, (quarn::vec3{5, 0, 5}));
    EXPECT_EQ(world.get<quarn::Transform>(m.node("ring"))->position, (quarn::vec3{2, 0, 0}));
    const float nan = std::nanf("");
    // One NaN component rejects the whole value: the position stays (5, 0, 5), where skipping just
    // the NaN would have given (5, 0, 0).
    setPos(world, m.root, {nan, 0, 0});
    setScale(world, m.root, {1, nan, 1});
    setRot(world, m.root, quarn::Quat(nan, 0, 0, 1));
    const quarn::Transform kept = *world.get<quarn::Transform>(m.root);
    EXPECT_EQ(kept.position, (quarn::vec3{5, 0, 5}));
    EXPECT_EQ(kept.scale, (quarn::vec3{1, 1, 1}));
    EXPECT_EQ(kept.rotation, quarn::Quat::identity);

    // The flash restores plain white, whatever the tint was before.
    setTint(world, m.root, {0.5f, 0.5f, 0.5f});
    m.flash(world, true);
    // renderers[2] is body's ring, which node("ring") does not return, so this shows that the
    // flash also covers renderers whose name went to another node.
    EXPECT_EQ(world.get<quarn::MeshRenderer>(m.renderers[2])->tint, (quarn::vec3{4, 4, 4}));
    m.flash(world, false);
    for (quarn::Entity e : m.renderers) EXPECT_EQ(world.get<quarn::MeshRenderer>(e)->tint, (quarn::vec3{1, 1, 1}));

    // Stale entities and ones without the component are left alone.
    world.despawn(m.root);
    // Nothing is left to read back after the despawn, so these calls pass by returning.
    setPos(world, m.root, {1, 1, 1});
    setVisible(world, m.root, true);
    m.flash(world, true);
}

TEST(Visual, AMissingModelIsReportedOnceAndSpawnsBareRoots) {
    test::ModelBench b;
    ASSERT_TRUE(b.game);
    quarn::World& world = *b.game->world;
    // The backdrop map's props are missing too; only the new lines count.
    const int64_t before = b.session->logCount("Duskmere: missing model");
    for (int i = 0; i < 3; ++i) {
        const ModelInstance m = b.game->visual->spawn(Model::wyrmHead, std::nullopt, {0, 0, 0});
        EXPECT_TRUE(world.isAlive(m.root));
        EXPECT_TRUE(world.has<DuskmereSpawned>(m.root));
        EXPECT_TRUE(world.children(m.root).empty());
        EXPECT_TRUE(m.nodes.empty());
        EXPECT_TRUE(m.renderers.empty());
    }
    // The full message names one path and can be counted outright, while the bare prefix also
    // matches other models and needs the count taken before the loop.
    EXPECT_EQ(b.session->logCount("Duskmere: missing model Models/Boss/boss_wyrm_head.meshbuild"), 1);
    EXPECT_EQ(b.session->logCount("Duskmere: missing model"), before + 1);
    // A failed load leaves no cache entry, so the three spawns cannot owe their single report to
    // this map.
    EXPECT_TRUE(b.game->visual->prefabs.empty());
}

TEST(Visual, EffectPrimitivesComeFromTheSharedAssetOrFallBack) {
    {
        // The asset exists but holds no nodes, yet all eight handles are made: their keys are
        // built from the asset's reference and the primitive's name.
        test::ModelBench b(std::map<std::string, std::string>{{std::string(fxPrimitivesPath), test::prefabFile("")}});
        ASSERT_TRUE(b.game);
        const Visual& visual = *b.game->visual;
        ASSERT_EQ(visual.fxHandles.size(), 8u);
        const std::string base = quarn::AssetReference(*b.game->db->idForPath(fxPrimitivesPath)).description();
        EXPECT_EQ(visual.fx(FXMesh::trail).first.key, base + "#mesh/trail");
        EXPECT_EQ(visual.fx(FXMesh::beam).second.key, base + "#material/beam");
    }
    test::ModelBench bare;
    ASSERT_TRUE(bare.game);
    // Without the asset there are no handles, and lookups still answer with a cube, the default
    // material and magenta for an unknown colour. Unlike a missing model, this is not logged as
    // one.
    EXPECT_TRUE(bare.game->visual->fxHandles.empty());
    EXPECT_EQ(bare.game->visual->fx(FXMesh::chunk).first, quarn::MeshHandle::cube);
    EXPECT_EQ(bare.game->visual->fx(FXMesh::chunk).second, quarn::MaterialHandle::default_);
    EXPECT_EQ(bare.game->visual->color("no such colour"), (quarn::vec3{1, 0, 1}));
    EXPECT_EQ(bare.session->logCount("Duskmere: missing model " + std::string(fxPrimitivesPath)), 0);
}

TEST(Visual, NamesOfModelsAndPrimitives) {
    EXPECT_EQ(modelAssetPath(Model::shard), "Models/Pickups/pick_shard.meshbuild");
    // The short form drops the leading "Models/" and the extension; it is also what a spawned root
    // gets as its Name.
    EXPECT_EQ(modelPath(Model::knight), "Characters/chr_knight");
    EXPECT_EQ(modelPath(Model::crystalSpike), "Boss/boss_crystal_spike");
    for (FXMesh mesh : allFXMeshes) EXPECT_EQ(fxMeshNamed(fxMeshName(mesh)), mesh);
    // Matching is exact: a different case, a trailing space or an extra letter finds nothing.
    for (const char* text : {"", "Chunk", "chunk ", "beams"}) EXPECT_FALSE(fxMeshNamed(text)) << text;
}

} // namespace
} // namespace duskmere
