/*
 * Runs PrefabSync against an asset database whose prefab files change between syncs. The service
 * remembers the template each prefab's instances were built from, and a sync rebuilds the
 * instances whose prefab data has changed while keeping the scene's edits. The first sync after
 * instantiating sets that baseline, so the tests make it before they edit anything. One test
 * counts template builds and checks the bookkeeping calls, another takes several kinds of edit
 * through a reimport, and a short one covers the text of a failure message.
 */
#include "EngineAssets/Import/AssetImporterRegistry.h"
#include "EngineAssets/Prefabs/PrefabSync.h"
#include "EngineAssetsTests/AssetTestProject.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {

// Scene data of a root named "crate" with children of the given names.
std::string crateScene(std::vector<std::string> children, const std::string& padding = "") {
    ComponentRegistry::registerTypes<Name, Transform, PrefabInstance>();
    World world;
    Entity root = world.spawn(Name("crate"), Transform());
    for (const std::string& name : children) world.setParent(world.spawn(Name(name), Transform()), root);
    // Padding changes the bytes of the file but not the scene they describe, which gives a new
    // revision with the same prefab data.
    return padding + world.save();
}

std::vector<std::string> serviceChildNames(const World& world, Entity parent) {
    std::vector<std::string> names;
    for (Entity child : world.children(parent)) names.push_back(world.get<Name>(child)->value);
    return names;
}

} // namespace

TEST(PrefabSyncService, InstancesFollowReimportedPrefabsWithOneBuildPerPrefab) {
    test::Fixture p;
    p.write("crate.note", crateScene({"lid"}));
    p.db->refresh();
    AssetReference crate(p.id("crate.note"));
    PrefabSync service;
    World scene;
    std::shared_ptr<const PrefabTemplate> first = service.templateFor(crate, *p.db);
    ASSERT_NE(first, nullptr);
    Entity a = instantiatePrefab(scene, *first, crate);
    Entity b = instantiatePrefab(scene, *first, crate);
    // Built from the crate's template but linked to an asset the database doesn't have. Syncs must
    // leave it alone, so it keeps its single lid to the end.
    Entity lost = instantiatePrefab(scene, *first, AssetReference(AssetID(9, 9)));

    // The first sync only records what the instances were built from.
    EXPECT_EQ(service.sync(scene, *p.db), std::vector<Entity>{});
    EXPECT_EQ(service.builtTemplate(crate), first);
    EXPECT_EQ(service.builtTemplate(AssetReference(AssetID(9, 9))), nullptr);
    EXPECT_EQ(service.templatesBuilt(), 1);

    // An edit, then a changed prefab: both instances rebuild from one build
    // and the edit survives.
    scene.add(Name("edited"), scene.children(a)[0]);
    p.write("crate.note", crateScene({"lid", "hinge"}));
    p.db->refresh();
    EXPECT_EQ(service.sync(scene, *p.db), (std::vector<Entity>{a, b}));
    EXPECT_EQ(service.templatesBuilt(), 2);
    EXPECT_EQ(serviceChildNames(scene, a), (std::vector<std::string>{"edited", "hinge"}));
    EXPECT_EQ(serviceChildNames(scene, b), (std::vector<std::string>{"lid", "hinge"}));
    EXPECT_EQ(serviceChildNames(scene, lost), (std::vector<std::string>{"lid"}));
    EXPECT_EQ(service.sync(scene, *p.db), std::vector<Entity>{});
    EXPECT_EQ(service.templatesBuilt(), 2);

    // A new revision with the same data builds a template and rebuilds nothing.
    p.write("crate.note", crateScene({"lid", "hinge"}, " "));
    p.db->refresh();
    EXPECT_EQ(service.sync(scene, *p.db), std::vector<Entity>{});
    EXPECT_EQ(service.templatesBuilt(), 3);
    // The last argument forces a rebuild, so both instances are returned although the prefab data
    // is the same.
    EXPECT_EQ(service.sync(scene, *p.db, true), (std::vector<Entity>{a, b}));

    // Stored overrides follow the edits, and only where they differ.
    EXPECT_EQ(service.overrides(lost, scene, *p.db), std::nullopt);
    EXPECT_EQ(service.overrides(scene.spawn(), scene, *p.db), std::nullopt);
    std::vector<PrefabOverride> edits = *service.overrides(a, scene, *p.db);
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].value, JSONValue("edited"));
    // With the stored list emptied, refreshOverrides has to work the edits out again from the
    // scene and arrive at the same list.
    scene.modifyInPlace<PrefabInstance>(a, [](PrefabInstance& link) { link.overrides.clear(); });
    service.refreshOverrides(scene, *p.db);
    EXPECT_EQ(scene.get<PrefabInstance>(a)->overrides, edits);
    EXPECT_EQ(scene.get<PrefabInstance>(b)->overrides, std::vector<PrefabOverride>{});

    // didBuild never replaces an entry; markBuilt does.
    service.didBuild(crate, first);
    EXPECT_NE(service.builtTemplate(crate), first);
    // Forgetting the entries lets didBuild record the old template again. markBuilt then replaces
    // it with the database's current one.
    service.reset();
    service.didBuild(crate, first);
    EXPECT_EQ(service.builtTemplate(crate), first);
    service.markBuilt(scene, *p.db);
    EXPECT_NE(service.builtTemplate(crate), first);
}

TEST(PrefabSyncService, TheRebuildFailureLineEscapesItsTexts) {
    AssetReference prefab(AssetID(0x12, 0x34), "Crate\n#2");
    // The newline becomes \x0a, so the message stays on one line and the text after it can't pass
    // for a second message. The backslash becomes \x5c, which keeps a literal "\x0a" in a name
    // distinct from an escaped newline.
    EXPECT_EQ(PrefabSync::rebuildFailureLine(prefab, "bad\\ data\nPrefab: fake"),
              "Prefab: rebuilding an instance of asset:" + AssetID(0x12, 0x34).description() +
                  "#Crate\\x0a#2 failed: bad\\x5c data\\x0aPrefab: fake");
}

TEST(PrefabSyncService, EditsSurviveAReimportedPrefabFile) {
    ComponentRegistry::registerTypes<Name, Transform, PrefabInstance>();
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    auto db = std::make_shared<AssetDatabase>(project, AssetImporterRegistry::builtIn());
    auto writePrefab = [&](std::vector<std::string> children) {
        test::writeText(project.root / "Assets" / "crate.prefab", crateScene(std::move(children)));
        db->refresh();
    };
    writePrefab({"lid", "board", "nail"});
    AssetReference crate(*db->idForPath("crate.prefab"));
    PrefabSync service;
    std::shared_ptr<const PrefabTemplate> first = service.templateFor(crate, *db);
    ASSERT_NE(first, nullptr);
    World scene;
    Entity root = instantiatePrefab(scene, *first, crate);
    service.sync(scene, *db);

    // A field edit, an added component, a removed entity and an added child.
    std::vector<Entity> parts = scene.children(root);
    scene.add(Name("painted lid"), parts[0]);
    scene.add(Transform(vec3(0, 2, 0)), parts[1]);
    scene.despawn(parts[2]);
    Entity sticker = scene.spawn(Name("sticker"), Transform());
    scene.setParent(sticker, parts[1]);
    service.refreshOverrides(scene, *db);
    EXPECT_FALSE(scene.get<PrefabInstance>(root)->overrides.empty());

    // The file changes on disk and is imported again; the service syncs.
    writePrefab({"lid", "board", "nail", "hinge"});
    EXPECT_EQ(service.sync(scene, *db), std::vector<Entity>{root});
    // The new file still has the nail, yet it is missing here: the removal counts as an edit and
    // outlives the reimport, while the hinge, new in the file, is added.
    EXPECT_EQ(serviceChildNames(scene, root), (std::vector<std::string>{"painted lid", "board", "hinge"}));
    Entity board = scene.children(root)[1];
    EXPECT_EQ(scene.get<Transform>(board)->position, vec3(0, 2, 0));
    EXPECT_EQ(serviceChildNames(scene, board), std::vector<std::string>{"sticker"});
}
