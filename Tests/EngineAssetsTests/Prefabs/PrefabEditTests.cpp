/*
 * Checks the traffic between a prefab and its placed instance in both directions: reading the
 * prefab's own component for an instance entity, and writing instance components or a whole
 * hierarchy back as prefab data. Each test builds a small scene world and calls prefabComponent or
 * prefabData on it; returned text is judged by loading it into a separate world. Links between
 * entities are the delicate part, since they must be translated to the world that the result
 * belongs to.
 */
#include "EngineAssets/Prefabs/PrefabTemplate.h"
#include "EngineAssets/Prefabs/World+PrefabEdits.h"
#include "EngineAssets/Prefabs/World+PrefabInstances.h"
#include "EngineSceneTests/SceneTestComponents.h"
#include "EngineScene/Files/SceneError.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {

// A crate whose lid links to the crate and to an entity outside the prefab.
std::shared_ptr<const PrefabTemplate> editTemplate() {
    ComponentRegistry::registerTypes<Name, Transform, PrefabInstance, test::SceneLink>();
    auto world = std::make_shared<World>();
    Entity root = world->spawn(Name("crate"), Transform());
    Entity lid = world->spawn(Name("lid"), Transform());
    world->setParent(lid, root);
    // The identifiers derive from name paths below the root, so the lid has to be parented first.
    assignStableIDs(*world, root);
    world->add(test::SceneLink{root, EntityRef(EntityID(7, 7))}, lid);
    return PrefabTemplate::make(world, root);
}

// Only the engine's Error is turned into text; another exception type escapes and fails the test.
std::string editError(const std::function<void()>& run) {
    try {
        run();
    } catch (const Error& error) {
        return error.what();
    }
    return "(no error)";
}

} // namespace

TEST(PrefabEdits, ThePrefabsComponentForAnInstanceEntity) {
    auto prefab = editTemplate();
    World scene;
    Entity root = instantiatePrefab(scene, *prefab, AssetReference(AssetID(1, 1)));
    Entity lid = scene.children(root)[0];
    std::optional<AnyComponent> link = prefabComponent(scene, "SceneLink", lid, *prefab);
    ASSERT_TRUE(link);
    // The expected crate is the scene's root, not the template's: a link inside the prefab is
    // translated to the instance, while the outside reference (7, 7) passes unchanged.
    EXPECT_EQ(*link->as<test::SceneLink>(), (test::SceneLink{root, EntityRef(EntityID(7, 7))}));
    // A component that can't be found is an empty optional, not an error.
    EXPECT_EQ(prefabComponent(scene, "SceneWeights", lid, *prefab), std::nullopt);
    EXPECT_EQ(prefabComponent(scene, "NoSuchType", lid, *prefab), std::nullopt);

    // Parenting under the instance isn't enough to belong to it; the entity must also be listed in
    // the instance's map.
    Entity added = scene.spawn(Name("added"));
    scene.setParent(added, root);
    EXPECT_EQ(editError([&] { prefabComponent(scene, "Name", added, *prefab); }),
              "The entity isn't part of a prefab instance");
    // Once listed, the entity passes the membership check and fails the next one, because the
    // template has no such key. The message shortens "abcdef0123" to eight characters.
    scene.modifyInPlace<PrefabInstance>(root, [&](PrefabInstance& i) { i.entities["abcdef0123"] = scene.ref(added); });
    EXPECT_EQ(editError([&] { prefabComponent(scene, "Name", added, *prefab); }), "The prefab has no entity abcdef01");
}

TEST(PrefabEdits, InstanceComponentsWrittenIntoPrefabData) {
    auto prefab = editTemplate();
    World scene;
    Entity root = instantiatePrefab(scene, *prefab, AssetReference(AssetID(1, 1)));
    Entity lid = scene.children(root)[0];
    scene.add(Name("hatch"), lid);
    scene.add(test::SceneLink{root, EntityRef(EntityID(8, 8))}, lid);

    // The world is returned along with its entities because they mean nothing without it; moving
    // the unique_ptr leaves the world itself in place.
    auto lidIn = [&](const std::string& data) {
        auto world = std::make_unique<World>();
        Entity r = world->load(data)[0];
        Entity l = world->children(r)[0];
        return std::make_pair(std::move(world), std::make_pair(r, l));
    };
    std::string named = prefabData(scene, "Name", lid, prefab->data());
    auto [w1, e1] = lidIn(named);
    EXPECT_EQ(w1->get<Name>(e1.second)->value, "hatch");
    std::string linked = prefabData(scene, "SceneLink", lid, prefab->data());
    auto [w2, e2] = lidIn(linked);
    // The reverse translation: the link to the scene's crate becomes one to the loaded data's own
    // crate, and (8, 8) is kept.
    EXPECT_EQ(*w2->get<test::SceneLink>(e2.second), (test::SceneLink{e2.first, EntityRef(EntityID(8, 8))}));
    // A component missing on the instance entity is taken out of the prefab data, not left as it
    // was.
    scene.remove<test::SceneLink>(lid);
    auto [w3, e3] = lidIn(prefabData(scene, "SceneLink", lid, prefab->data()));
    EXPECT_FALSE(w3->has<test::SceneLink>(e3.second));

    // The source world never changes.
    const std::string before = test::worldState(scene);
    prefabData(scene, "Name", lid, prefab->data());
    // Two roots make valid scene data that still can't serve as a linked prefab.
    World two;
    two.spawn(Name("a"));
    two.spawn(Name("b"));
    EXPECT_EQ(editError([&] { prefabData(scene, "Name", lid, two.save()); }),
              "A linked prefab needs exactly one root entity (it has 2)");
    // The fixed prefix is 25 characters long; the parser's own wording after it is left open.
    EXPECT_EQ(editError([&] { prefabData(scene, "Name", lid, "{"); }).substr(0, 25), "The prefab doesn't load: ");
    EXPECT_EQ(test::worldState(scene), before);
}

TEST(PrefabEdits, NewPrefabDataFromAHierarchy) {
    ComponentRegistry::registerTypes<Name, Transform, PrefabInstance>();
    World scene;
    Entity root = scene.spawn(Name("crate"), Transform(vec3(3, 0, 0)));
    Entity lid = scene.spawn(Name("lid"), Transform());
    scene.setParent(lid, root);
    scene.add(PrefabInstance(AssetReference(AssetID(1, 1)), {}), root);

    // With no known identifiers passed in, both entities get new ones, and the returned map tells
    // which scene entity each stands for.
    auto [fresh, freshMap] = prefabData(scene, root, {});
    World a;
    Entity aRoot = a.load(fresh)[0];
    // The instance component describes the link to a prefab, so it must not end up inside the
    // prefab's own data.
    EXPECT_FALSE(a.has<PrefabInstance>(aRoot));
    EXPECT_NE(a.id(aRoot), scene.id(root));
    ASSERT_EQ(freshMap.size(), 2u);
    EXPECT_EQ(freshMap.at(a.id(aRoot)->description()), EntityRef(scene.id(root)));
    EXPECT_EQ(freshMap.at(a.id(a.children(aRoot)[0])->description()), EntityRef(scene.id(lid)));

    const std::string kept = EntityID(0xaa, 1).description();
    // A passed pair makes the lid keep its prefab identifier, and the optional transform replaces
    // the root's (3, 0, 0) with (0, 9, 0).
    auto [data, map] = prefabData(scene, root, {{kept, EntityRef(scene.id(lid))}}, Transform(vec3(0, 9, 0)));
    World b;
    Entity bRoot = b.load(data)[0];
    EXPECT_EQ(b.id(b.children(bRoot)[0]), EntityID(0xaa, 1));
    EXPECT_EQ(b.get<Transform>(bRoot)->position, vec3(0, 9, 0));
    EXPECT_EQ(map.at(kept), EntityRef(scene.id(lid)));
}
