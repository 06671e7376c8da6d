// From outside: a project with a skinned glTF, an OBJ, a PNG, a material
// file and a prefab file imports through the built-in importers on the job
// system's workers, its artifacts are packed the way a cook writes them, and
// a database over the pack spawns the prefabs headless.
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineAssets/Meshes/Skin.h"
#include "EngineAssets/Packs/AssetPackFormat.h"
#include "EngineAssets/Prefabs/World+Prefabs.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Images/PNGEncoder.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"
#include "Support/GLTFGenerator.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

// The encoder hands over its output in pieces, so the sink appends each one. The image is 4 by 4
// RGBA, which makes 64 bytes, all of them 200.
std::vector<uint8_t> cookPNG() {
    std::vector<uint8_t> pixels(4 * 4 * 4, 200), out;
    PNGEncoder::encode(4, 4, pixels, [&](std::span<const uint8_t> piece) { out.insert(out.end(), piece.begin(), piece.end()); });
    return out;
}

TEST(ModelCook, ImportedModelsReachAPackAndSpawn) {
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    const std::filesystem::path assets = project.root / "Assets";
    // A grid of 2 by 2 cells bound to two joints; the counts checked after spawning come from
    // these arguments.
    test::GLTFBuilder hero = test::skinnedGrid(2, 2);
    hero.images = {R"({"uri": "wood.png"})"};
    hero.textures = {R"({"source": 0})"};
    hero.materials = {R"({"name": "Skin", "pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}})"};
    // glTF keeps the material index on the primitive, so the key is spliced in before the last
    // three characters of the mesh text. The offset depends on how the builder closes that text; a
    // change there moves the key to the wrong level.
    hero.meshes[0].insert(hero.meshes[0].size() - 3, ", \"material\": 0");
    std::filesystem::create_directories(assets / "Models");
    std::filesystem::create_directories(assets / "Prefabs");
    // The glTF names its image by a relative URI, so wood.png has to lie in the same folder as
    // Hero.gltf.
    test::writeText(assets / "Models" / "Hero.gltf", hero.json());
    writeFileAtomically(assets / "Models" / "wood.png", cookPNG());
    test::writeText(assets / "Models" / "Crate.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    test::writeText(assets / "Bricks.material", R"({"metallic": 1})");
    test::writeText(assets / "Prefabs" / "Camp.prefab",
                    R"({"entities": [{"components": {"Name": {"value": "camp"}, "Transform": {"position": [0, 0, 0],)"
                    R"( "rotation": [0, 0, 0, 1], "scale": [1, 1, 1]}}, "id": 0}], "format": "Quarn.Scene", "version": 2})");

    AssetDatabase db(project, AssetImporterRegistry::builtIn());
    db.refreshAsync();
    // The import runs on workers, so the records may be read only after this wait. A timeout ends
    // the test here instead of letting the loop see half-imported assets.
    ASSERT_TRUE(db.waitForAll(60));
    AssetPackFormat::Writer writer;
    std::vector<AssetPackManifest::Asset> entries;
    for (const AssetRecord& record : db.allRecords()) {
        // gtest evaluates the streamed message only when the assertion fails, so the error is
        // dereferenced only when there is one.
        ASSERT_FALSE(record.importError) << record.path << ": " << *record.importError;
        std::shared_ptr<const ImportedAsset> imported = db.asset(record.id);
        ASSERT_NE(imported, nullptr) << record.path;
        AssetArtifacts::Encoded artifacts = AssetArtifacts::encode(*imported);
        // The file table starts out empty and is filled below, once the writer has taken the bytes
        // of each artifact.
        AssetPackManifest::Asset entry{record.id, record.path, record.importer.value_or(""), std::nullopt,
                                       imported->main, artifacts.manifest.objects, {}, std::nullopt};
        // What add returns is the entry's link to the packed bytes, stored under the artifact's
        // name. Compression is chosen per file, from its name and the objects in the manifest.
        for (const auto& [name, bytes] : artifacts.files)
            entry.files[name] = writer.add(bytes, AssetPackFormat::compression(name, artifacts.manifest.objects));
        entries.push_back(std::move(entry));
    }
    // One entry for each source file: Hero.gltf, wood.png, Crate.obj, Bricks.material and
    // Camp.prefab. This check must come before the entries are moved into the manifest.
    EXPECT_EQ(entries.size(), 5u);
    // The IDs are looked up in the importing database and then used on the packed one, so the test
    // also relies on the pack keeping them unchanged.
    const AssetID heroID = *db.idForPath("Models/Hero.gltf");
    const AssetID woodID = *db.idForPath("Models/wood.png");
    const AssetID campID = *db.idForPath("Prefabs/Camp.prefab");
    const AssetID crateID = *db.idForPath("Models/Crate.obj");
    AssetPackManifest manifest("Cooked", CookPlatform::linux, TextureFamily::bc, 64, {}, std::move(entries));
    // This database gets the pack and no project folder, so whatever it loads below has been
    // through encoding, packing and reading back.
    AssetDatabase player(std::make_shared<const AssetPack>(writer.finish(manifest), "game.pack", true));

    std::shared_ptr<const PrefabAsset> heroPrefab = player.prefab(AssetReference(heroID));
    ASSERT_NE(heroPrefab, nullptr);
    World world;
    std::vector<Entity> spawned = instantiate(world, *heroPrefab, Entity::invalid, "Hero");
    // The prefab's single root is the one entity returned, and it keeps its node name "grid"
    // rather than taking the "Hero" passed in. The joints are not among the returned roots.
    ASSERT_EQ(spawned.size(), 1u);
    EXPECT_EQ(world.get<Name>(spawned[0])->value, "grid");
    std::optional<MeshRenderer> renderer = world.get<MeshRenderer>(spawned[0]);
    ASSERT_TRUE(renderer);
    std::optional<Skin> skin = world.get<Skin>(spawned[0]);
    ASSERT_TRUE(skin);
    ASSERT_EQ(skin->joints.size(), 2u);
    // Joints are entities of this world, so looking up the name proves that spawning turned the
    // prefab's joint links into live entities.
    EXPECT_EQ(world.get<Name>(skin->joints[1])->value, "joint1");
    const PrefabNode& grid = heroPrefab->roots[0];
    ASSERT_TRUE(grid.mesh);
    std::shared_ptr<const MeshGeometry> mesh = player.mesh(*grid.mesh);
    ASSERT_NE(mesh, nullptr);
    // Each of the 2 by 2 cells is two triangles of three corners, so 4 times 6 gives 24 indices.
    EXPECT_EQ(mesh->indices.size(), 2u * 2u * 6u);
    EXPECT_TRUE(mesh->skin);
    std::shared_ptr<const MaterialAsset> skinMaterial = player.material(*grid.material);
    ASSERT_NE(skinMaterial, nullptr);
    // The material points at the PNG's own asset, not at a copy inside the glTF. The next check
    // follows that link inside the pack.
    EXPECT_EQ(skinMaterial->texture, AssetReference(woodID, "texture"));
    EXPECT_NE(player.texture(*skinMaterial->texture), nullptr);

    std::shared_ptr<const PrefabAsset> crate = player.prefab(AssetReference(crateID));
    ASSERT_NE(crate, nullptr);
    // Using at() makes a prefab without roots throw instead of reading past the end.
    EXPECT_NE(player.mesh(*crate->roots.at(0).mesh), nullptr);
    std::shared_ptr<const PrefabAsset> camp = player.prefab(AssetReference(campID));
    ASSERT_NE(camp, nullptr);
    std::vector<Entity> campRoots = instantiate(world, *camp, Entity::invalid, "Camp");
    ASSERT_EQ(campRoots.size(), 1u);
    // The name comes from the Name component in the prefab file, not from the "Camp" argument.
    EXPECT_EQ(world.get<Name>(campRoots[0])->value, "camp");
    EXPECT_NE(player.material(AssetReference(*db.idForPath("Bricks.material"))), nullptr);
}

// A node chain deeper than a nested prefab record could hold imports, reads
// back from its artifacts in a fresh database and from a pack, and spawns
// every level; 200 levels did before, 300 and 600 failed at the coder's
// nesting limit.
TEST(ModelCook, DeepNodeChainsImportAndReadBack) {
    for (int depth : {200, 300, 600}) {
        test::TemporaryFolder tmp;
        Project project = Project::create(tmp.path() / "Game");
        test::GLTFBuilder chain;
        // Node i lists node i + 1 as its child and the last one lists none, so a depth of 3 would
        // give link0, link1, link2. The scene names node 0 alone, which leaves a single root.
        for (int i = 0; i < depth; ++i)
            chain.node("\"name\": \"link" + std::to_string(i) + "\", \"translation\": [0, 1, 0]" +
                       (i + 1 < depth ? ", \"children\": [" + std::to_string(i + 1) + "]" : ""));
        chain.scenes = {R"({"nodes": [0]})"};
        test::writeText(project.root / "Assets" / "Chain.gltf", chain.json());

        // Follows first children in a loop, so the depth costs no call stack. A chain cut off at
        // level 120 would count 120 and fail against 200; a prefab without roots counts 0.
        auto linksOf = [](const PrefabAsset& prefab) {
            int links = 0;
            for (const PrefabNode* at = prefab.roots.empty() ? nullptr : &prefab.roots[0]; at;
                 at = at->children.empty() ? nullptr : &at->children[0])
                ++links;
            return links;
        };
        AssetDatabase db(project, AssetImporterRegistry::builtIn());
        db.refresh();
        const AssetID id = *db.idForPath("Chain.gltf");
        ASSERT_FALSE(db.record(id)->importError) << depth << ": " << *db.record(id)->importError;
        std::shared_ptr<const PrefabAsset> imported = db.prefab(AssetReference(id));
        ASSERT_NE(imported, nullptr);
        EXPECT_EQ(linksOf(*imported), depth);

        AssetDatabase reopened(project, AssetImporterRegistry::builtIn());
        // The summary shows that nothing was imported again, so the prefab read next comes from
        // the stored artifacts.
        EXPECT_EQ(reopened.refresh().summary(), "1 up to date");
        std::shared_ptr<const PrefabAsset> read = reopened.prefab(AssetReference(id));
        ASSERT_NE(read, nullptr) << depth;
        // Compares the prefabs by value through the pointers, so a lost name, transform or child
        // at any level shows up.
        EXPECT_EQ(*read, *imported);

        AssetArtifacts::Encoded artifacts = AssetArtifacts::encode(*db.asset(id));
        AssetPackFormat::Writer writer;
        AssetPackManifest::Asset entry{id, "Chain.gltf", "gltf", std::nullopt, db.asset(id)->main,
                                       artifacts.manifest.objects, {}, std::nullopt};
        for (const auto& [name, bytes] : artifacts.files)
            entry.files[name] = writer.add(bytes, AssetPackFormat::compression(name, artifacts.manifest.objects));
        AssetPackManifest manifest("Cooked", CookPlatform::linux, TextureFamily::bc, 64, {}, {entry});
        AssetDatabase player(std::make_shared<const AssetPack>(writer.finish(manifest), "game.pack", true));
        std::shared_ptr<const PrefabAsset> packed = player.prefab(AssetReference(id));
        ASSERT_NE(packed, nullptr) << depth;
        EXPECT_EQ(*packed, *imported);
        World world;
        std::vector<Entity> spawned = instantiate(world, *packed, Entity::invalid, "Chain");
        ASSERT_EQ(spawned.size(), 1u);
        // One entity per node and nothing extra, such as a wrapper around the root.
        EXPECT_EQ(world.entityCount(), depth);
    }
}

} // namespace
} // namespace quarn
