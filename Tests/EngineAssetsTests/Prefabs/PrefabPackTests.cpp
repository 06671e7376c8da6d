/*
 * Encodes a one-asset pack in memory, reads the prefab back through an AssetDatabase and spawns it
 * into a World. The prefab read must equal the one written before instantiate turns its nodes into
 * entities. The checks then follow what changes form on the way: the parent link, the material
 * key, the collider shape and a sub-emitter named by node index.
 */
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineAssets/Packs/AssetPackFormat.h"
#include "EngineAssets/Prefabs/World+Prefabs.h"
#include "EnginePhysics/Scene/PhysicsComponents.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {

const AssetID packedCrateID(0xc0, 0x1);

// A pack holding one prefab asset, written the way the cooker writes it.
std::shared_ptr<const AssetPack> prefabPack(const PrefabAsset& prefab) {
    AssetPackFormat::Writer writer;
    ImportedAsset crate;
    crate.add("crate", std::nullopt, AssetObject::prefab(prefab));
    crate.main = "crate";
    AssetArtifacts::Encoded artifacts = AssetArtifacts::encode(crate);
    AssetPackManifest::Asset entry{packedCrateID, "Prefabs/crate.gltf", "gltf", std::nullopt, crate.main,
                                   artifacts.manifest.objects, {}, std::nullopt};
    // Filled in before the manifest is made, because {entry} copies the entry as it stands at that
    // point.
    for (const auto& [name, bytes] : artifacts.files)
        entry.files[name] = writer.add(bytes, AssetPackFormat::compression(name, artifacts.manifest.objects));
    AssetPackManifest manifest("Crates", CookPlatform::linux, TextureFamily::bc, 64, {}, {entry});
    return std::make_shared<const AssetPack>(writer.finish(manifest), "crates.pack", true);
}

} // namespace

TEST(PrefabPack, APrefabReadFromAPackSpawnsInTheWorld) {
    PrefabNode lid("lid", Transform(vec3(0, 1, 0)), AssetReference(packedCrateID, "lid-mesh"));
    lid.collider = ColliderShape::box(vec3(0.5f, 0.1f, 0.5f));
    PrefabNode crate("crate", Transform(), AssetReference(packedCrateID, "box"), AssetReference(AssetID(7, 7)));
    crate.particles = ParticleEmitter();
    crate.particles->rate = 12;
    crate.particles->subEmitters = {ParticleSubEmitter(ParticleSubEmitterTrigger::death, EntityRef::none, 3, 0)};
    // Nodes count depth first, so crate is 0 and lid is 1. The sub-emitter above holds no entity
    // yet, since none exists before spawning; this index says which node it means.
    crate.subEmitterNodes = std::vector<int64_t>{1};
    crate.children.push_back(lid);
    PrefabAsset prefab({crate});

    AssetDatabase db(prefabPack(prefab));
    std::shared_ptr<const PrefabAsset> read = db.prefab(AssetReference(packedCrateID));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(*read, prefab);

    World world;
    Entity holder = world.spawn(Transform(vec3(4, 0, 0)), Name("holder"));
    std::vector<Entity> roots = instantiate(world, *read, holder, "crate");
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(world.parent(roots[0]), holder);
    EXPECT_EQ(world.get<MeshRenderer>(roots[0])->material.key, "asset:00000000000000070000000000000007");
    ASSERT_EQ(world.children(roots[0]).size(), 1u);
    Entity lidEntity = world.children(roots[0])[0];
    EXPECT_EQ(world.get<Name>(lidEntity)->value, "lid");
    EXPECT_EQ(world.get<Collider>(lidEntity)->shape, *lid.collider);
    // Node index 1 has become a reference to the spawned lid, by the identifier it got in this
    // world.
    EXPECT_EQ(world.get<ParticleEmitter>(roots[0])->subEmitters[0].emitter, EntityRef(world.id(lidEntity)));
}
