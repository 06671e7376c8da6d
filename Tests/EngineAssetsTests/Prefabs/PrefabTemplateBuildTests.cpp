/*
 * Checks how prefabTemplate turns a prefab, whether nodes, scene data or a variant of another
 * prefab, into a template world with stable local IDs. The helpers build small prefabs and store
 * them in a map-backed library, whose lookup function the build calls to find base and nested
 * prefabs. The tests then cover variant chains and their error texts, local IDs, nesting that is
 * missing or loops, and placing a template into a scene as a linked instance.
 */
#include "EngineAssets/Prefabs/PrefabTemplate.h"
#include "EngineAssets/Prefabs/World+PrefabInstances.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <map>

using namespace quarn;

namespace {

// Equal numbers give equal references, so a test can name a prefab by number before it is stored,
// or without ever storing it.
AssetReference refOf(uint64_t n) { return AssetReference(AssetID(0xb0, n)); }

// Prefabs by reference, counting the lookups.
struct Library {
    std::map<AssetReference, PrefabAsset> prefabs;
    int lookups = 0;
    PrefabLookup lookup() {
        // The function captures this and reads the map at call time. The Library must therefore
        // outlive it and stay in place, and prefabs stored after lookup() was called are still
        // found.
        return [this](const AssetReference& reference) -> std::optional<PrefabAsset> {
            ++lookups;
            auto it = prefabs.find(reference);
            if (it == prefabs.end()) return std::nullopt;
            return it->second;
        };
    }
};

// Each name becomes a root with one child called "lid", so {"crate"} gives two entities, while {}
// and {"a", "b"} give the root counts that a linked prefab refuses.
PrefabAsset nodePrefab(std::vector<std::string> rootNames) {
    std::vector<PrefabNode> roots;
    for (std::string& name : rootNames) {
        PrefabNode node(name, Transform());
        node.children.push_back(PrefabNode("lid", Transform()));
        roots.push_back(std::move(node));
    }
    return PrefabAsset(std::move(roots));
}

// Scene data of a root holding an instance of `inner` as a child.
PrefabAsset sceneNesting(const AssetReference& inner, bool rootIsInstance = false) {
    World world;
    Entity root = world.spawn(Name("holder"));
    Entity child = world.spawn(Name("inner"));
    world.setParent(child, root);
    world.add(PrefabInstance(inner, {}), child);
    // No test stores reference 99. A build that tried to follow the link on the root would find
    // nothing behind it.
    if (rootIsInstance) world.add(PrefabInstance(refOf(99), {}), root);
    std::string text = world.save();
    return PrefabAsset(std::vector<uint8_t>(text.begin(), text.end()));
}

// Returns the message of a PrefabError, or "(built)" when nothing is thrown, which matches none of
// the expected messages. Any other exception type passes through and fails the test.
std::string templateBuildError(const std::function<void()>& build) {
    try {
        build();
    } catch (const PrefabError& error) {
        return error.what();
    }
    return "(built)";
}

} // namespace

TEST(PrefabTemplateBuild, VariantChainsAndTheirErrors) {
    Library library;
    library.prefabs[refOf(0)] = nodePrefab({"crate"});
    // Prefab k is a variant of k - 1 with no overrides, so prefab 16 sits 16 steps above the plain
    // prefab 0 and prefab 17 sits 17 steps above it.
    for (uint64_t k = 1; k <= 17; ++k)
        library.prefabs[refOf(k)] = PrefabAsset(PrefabVariant(refOf(k - 1), {}));
    library.prefabs[refOf(50)] = PrefabAsset(PrefabVariant(refOf(50), {}));
    library.prefabs[refOf(51)] = PrefabAsset(PrefabVariant(refOf(77), {}));
    PrefabLookup lookup = library.lookup();

    // Sixteen steps is the longest chain that builds. Prefab 17 is one step over and is reported
    // as a cycle through prefab 0, the end of its chain, although no prefab in it repeats.
    EXPECT_NO_THROW(prefabTemplate(library.prefabs[refOf(16)], lookup));
    struct Case {
        PrefabAsset prefab;
        std::string message;
    };
    const Case cases[] = {
        {library.prefabs[refOf(17)], "The prefab variants form a cycle through " + refOf(0).description()},
        {library.prefabs[refOf(50)], "The prefab variants form a cycle through " + refOf(50).description()},
        {library.prefabs[refOf(51)], "The variant's base prefab " + refOf(77).description() + " isn't available"},
        {nodePrefab({"a", "b"}), "A linked prefab needs exactly one root entity (it has 2)"},
        {nodePrefab({}), "A linked prefab needs exactly one root entity (it has 0)"},
        {PrefabAsset(std::vector<uint8_t>{'{'}), "The prefab doesn't load: "},
    };
    for (const Case& c : cases) {
        std::string text = templateBuildError([&] { prefabTemplate(c.prefab, lookup); });
        EXPECT_EQ(text.substr(0, c.message.size()), c.message);
        // A message ending in a space is just the fixed start of a longer text, so its tail may
        // vary. The others must match in full, which the substr comparison alone would not show.
        EXPECT_TRUE(c.message.back() == ' ' || text == c.message) << text;
    }
}

TEST(PrefabTemplateBuild, LocalIDsAreStableAndVariantsShareTheirBase) {
    Library library;
    library.prefabs[refOf(0)] = nodePrefab({"crate"});
    PrefabLookup lookup = library.lookup();
    auto first = prefabTemplate(library.prefabs[refOf(0)], lookup);
    auto again = prefabTemplate(library.prefabs[refOf(0)], lookup);
    // Lists the local IDs in template order, so comparing two lists checks both the IDs and the
    // order of the entities.
    auto ids = [](const PrefabTemplate& t) {
        std::vector<std::optional<std::string>> out;
        for (Entity e : t.order()) out.push_back(t.localID(e));
        return out;
    };
    ASSERT_EQ(first->order().size(), 2u);
    EXPECT_EQ(ids(*first), ids(*again));

    // A variant keeps the base's local IDs, with its overrides applied; one
    // naming an entity the base lacks is dropped.
    std::string lid = *first->localID(first->order()[1]);
    PrefabAsset variant(PrefabVariant(refOf(0), {PrefabOverride(PrefabOverride::Kind::removedEntity, "0123"),
                                                 PrefabOverride(PrefabOverride::Kind::field, lid, "Name", "value",
                                                                JSONValue("hatch"))}));
    auto varied = prefabTemplate(variant, lookup);
    EXPECT_EQ(ids(*varied), ids(*first));
    EXPECT_EQ(varied->world().get<Name>(varied->order()[1])->value, "hatch");
    // A variant counts its base among the nested prefabs, even though the base itself nests
    // nothing.
    EXPECT_EQ(varied->nestedPrefabs(), (std::set<AssetID>{refOf(0).asset}));

    // A prefab saved from an instance: its root is no longer linked.
    auto saved = prefabTemplate(sceneNesting(refOf(0), true), lookup);
    EXPECT_FALSE(saved->world().has<PrefabInstance>(saved->root()));
}

TEST(PrefabTemplateBuild, NestedPrefabsAndNestingThatLoops) {
    Library library;
    library.prefabs[refOf(2)] = nodePrefab({"inner"});
    library.prefabs[refOf(1)] = sceneNesting(refOf(2));
    library.prefabs[refOf(3)] = PrefabAsset(PrefabVariant(refOf(1), {}));
    library.prefabs[refOf(4)] = sceneNesting(refOf(404)); // nests a missing prefab
    PrefabLookup lookup = library.lookup();
    EXPECT_EQ(prefabTemplate(library.prefabs[refOf(1)], lookup)->nestedPrefabs(), (std::set<AssetID>{refOf(2).asset}));
    // Prefab 3 lists its base 1 and also 2, which the base nests, but not itself.
    EXPECT_EQ(prefabTemplate(library.prefabs[refOf(3)], lookup)->nestedPrefabs(),
              (std::set<AssetID>{refOf(1).asset, refOf(2).asset}));
    auto missing = prefabTemplate(library.prefabs[refOf(4)], lookup);
    // With nothing found for 404, the instance stays an unexpanded entity: holder and inner make
    // two, and inner keeps its PrefabInstance.
    EXPECT_EQ(missing->order().size(), 2u);
    EXPECT_TRUE(missing->world().has<PrefabInstance>(missing->order()[1]));

    // A nests B and B nests A: the build stops at the depth limit, building
    // each prefab once per depth.
    library.prefabs[refOf(10)] = sceneNesting(refOf(11));
    library.prefabs[refOf(11)] = sceneNesting(refOf(10));
    // The lookup closure adds to this same counter, so the earlier builds have to be cleared
    // before counting. Prefab 10 is then read straight from the map, which adds no lookup.
    library.lookups = 0;
    auto looped = prefabTemplate(library.prefabs[refOf(10)], lookup);
    EXPECT_EQ(library.lookups, 8);
    // Prefab 10 appears in its own set because prefab 11 nests it.
    EXPECT_EQ(looped->nestedPrefabs(), (std::set<AssetID>{refOf(10).asset, refOf(11).asset}));
}

// The instance's PrefabInstance maps each local ID of the template to the scene entity made from
// it. The test pairs the two by position, as both orders start at the root and run through the
// subtree alike.
TEST(PrefabTemplateBuild, LinkedInstancesGetFreshIDsAndAFullMap) {
    Library library;
    PrefabLookup lookup = library.lookup();
    auto prefab = prefabTemplate(nodePrefab({"crate"}), lookup);
    World scene;
    Entity holder = scene.spawn();
    Entity root = instantiatePrefab(scene, *prefab, refOf(0), holder);
    EXPECT_EQ(scene.parent(root), holder);
    const PrefabInstance* link = scene.find<PrefabInstance>(root);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->prefab, refOf(0));
    ASSERT_EQ(link->entities.size(), prefab->order().size());
    std::vector<Entity> order = subtreeOrder(scene, root);
    for (std::size_t i = 0; i < order.size(); ++i) {
        std::string local = *prefab->localID(prefab->order()[i]);
        EXPECT_EQ(link->entities.at(local), EntityRef(scene.id(order[i])));
        // The scene entity must not reuse the template's local ID; the map on the root is what
        // connects the two.
        EXPECT_NE(scene.id(order[i])->description(), local);
    }
    EXPECT_EQ(link->entities.at(*prefab->localID(prefab->root())), EntityRef(scene.id(root)));
    // Entity 999 was never spawned in this scene, and a parent that doesn't exist makes the call
    // throw.
    EXPECT_THROW(instantiatePrefab(scene, *prefab, refOf(0), Entity{999, 0}), std::exception);
}
