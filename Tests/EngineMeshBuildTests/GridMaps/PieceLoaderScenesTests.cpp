/*
 * Checks how prefab content turns into scene entities and back: node trees and scene JSON are
 * flattened to entity records, overrides edit those records in place, and sceneFile writes them
 * out as bytes that sceneNodes can read. Most tests call the static functions with literal JSON.
 * The variant tests need a PieceTestProject instead, because a variant names its base by asset and
 * the loader has to import that base first, so the files are added before the loader is made.
 * Entities are matched by uid throughout, and derived uids depend on the path of names from the
 * root.
 */
#include "EngineMeshBuild/GridMaps/PieceLoader.h"

#include "EngineAssets/Prefabs/World+PrefabInstances.h"
#include "EngineScene/Files/SceneFile.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/JSON/JSONValueCoder.h"
#include "EngineMeshBuildTests/GridMaps/PieceTestProject.h"

#include <gtest/gtest.h>

using namespace quarn;
using namespace quarn::piecetest;

namespace {

using Entities = std::vector<PieceLoader::SceneEntity>;
using Kind = PrefabOverride::Kind;

std::vector<uint8_t> sceneBytes(std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// The uid expected for an entity that has none written: the stable ID of its name path, such as
// Root/Door#2/Knob, in text form. Expectations go through the same stableID, so they pin the path
// and not the digits.
std::string uidOf(std::string_view path) { return stableID(path).description(); }

// Goes through PlainJSON so that {"$ref": 4} and {"$entity": [1, 2]} stay ordinary objects, as
// they do in the components under test. The engine's own parse makes an entity value of the
// latter, which would not compare equal.
JSONValue sceneJSON(std::string_view text) { return PieceLoader::PlainJSON::parse(text); }

// The components text has to be a JSON object, since asObject is dereferenced unchecked.
PieceLoader::SceneEntity sceneEntity(std::string uid, std::optional<std::string> parent = std::nullopt,
                                     std::string components = "{}") {
    PieceLoader::SceneEntity e{std::move(uid), std::move(parent), {}};
    const JSONValue parsed = sceneJSON(components);
    for (const auto& member : *parsed.asObject()) e.components.emplace(member.key, member.value);
    return e;
}

// Keeps the order of the list, so comparing the result checks the entities' order as well as their
// uids.
std::vector<std::string> uidsOf(const Entities& entities) {
    std::vector<std::string> out;
    for (const auto& e : entities) out.push_back(e.uid);
    return out;
}

PrefabNode sceneNode(std::string name, std::vector<PrefabNode> children = {}) {
    PrefabNode node(std::move(name), Transform());
    node.children = std::move(children);
    return node;
}

} // namespace

// The odd spacing, the unknown format and the final newline would not survive a parse and rewrite,
// so equality shows that a whole-scene prefab is passed through byte for byte.
TEST(PieceLoaderScenes, WholeScenePrefabBytesComeBackUnchanged) {
    PieceTestProject p;
    auto loader = p.loader();
    const std::vector<uint8_t> scene = sceneBytes("{ \"entities\" :   [ ], \"format\": \"x\" }\n");
    EXPECT_EQ(loader->sceneData(PrefabAsset(scene)), scene);
}

// Entities come out depth first, each parent before its children. Among siblings of one name the
// first keeps the bare name and the second gets #2. The suffix is part of the path handed down, so
// the knob of the second door is Root/Door#2/Knob.
TEST(PieceLoaderScenes, NodeTreesTakeTheUidsOfTheirPaths) {
    PrefabNode root = sceneNode("Root", {sceneNode("Door"), sceneNode("Door", {sceneNode("Knob")}), sceneNode("Window")});
    // Root is copied into the list passed to entities, so its children are filled in before that
    // call.
    root.children[0].mesh = AssetReference(AssetID(1, 2), "mesh/door");
    root.children[0].material = AssetReference(AssetID(1, 2), "material/wood");
    root.children[2].transform.position = vec3(1, 2, 3);
    const Entities entities = PieceLoader::entities(std::vector<PrefabNode>{root, sceneNode("Other")});
    EXPECT_EQ(uidsOf(entities), (std::vector<std::string>{uidOf("Root"), uidOf("Root/Door"), uidOf("Root/Door#2"),
                                                           uidOf("Root/Door#2/Knob"), uidOf("Root/Window"), uidOf("Other")}));
    // Roots are not numbered: two of one name share a uid.
    EXPECT_EQ(PieceLoader::entities(std::vector<PrefabNode>{sceneNode("A"), sceneNode("A")})[1].uid, uidOf("A"));
    EXPECT_FALSE(entities[0].parent);
    // Indices follow the flattened order: 3 is the knob, 4 the window.
    EXPECT_EQ(entities[3].parent, uidOf("Root/Door#2"));
    EXPECT_EQ(entities[4].parent, uidOf("Root"));
    EXPECT_EQ(entities[1].components.at("Name"), sceneJSON(R"({"value": "Door"})"));
    EXPECT_EQ(entities[1].components.at("MeshRenderer"),
              sceneJSON(R"({"mesh": ")" + root.children[0].mesh->description() + R"(", "material": ")" +
                        root.children[0].material->description() + "\"}"));
    // The second door has neither mesh nor material, so it gets no MeshRenderer at all instead of
    // an empty one.
    EXPECT_FALSE(entities[2].components.contains("MeshRenderer"));
    EXPECT_EQ(entities[4].components.at("Transform"), JSONValue::encoding(root.children[2].transform));

    // Written out and read back as nodes, the tree survives.
    const auto bytes = PieceLoader::sceneFile(entities);
    ASSERT_TRUE(bytes);
    // No builtin resolver is given, as the one mesh in this tree is written as an asset reference
    // and not by a builtin name.
    const std::vector<PrefabNode> nodes = PieceLoader::sceneNodes(*bytes, nullptr);
    ASSERT_EQ(nodes.size(), 2u);
    ASSERT_EQ(nodes[0].children.size(), 3u);
    EXPECT_EQ(nodes[0].children[0].mesh, root.children[0].mesh);
    EXPECT_EQ(nodes[0].children[1].children[0].name, "Knob");
    EXPECT_EQ(nodes[0].children[2].transform.position, vec3(1, 2, 3));
}

TEST(PieceLoaderScenes, SceneRecordsKeepWrittenUidsAndDeriveTheOthers) {
    // Paths are built from names even below an entity with a written uid: record 2 becomes
    // Root/Door, not given/Door. Record 3 is the second Door under the same parent, hence #2.
    // Record 4 has no Name, so its last path segment is empty and the path is Root/.
    const std::string text = R"({"format": "ignored", "entities": [
        {"id": 1, "uid": "given", "components": {"Name": {"value": "Root"}}},
        {"id": 2, "parent": 1, "components": {"Name": {"value": "Door"}}},
        {"id": 3, "parent": 1, "components": {"Name": {"value": "Door"}, "Light": {"$ref": 4}}},
        {"id": 4, "parent": 1},
        {"id": 5, "parent": 6},
        {"id": 6, "parent": 5},
        {"id": 7, "parent": 8, "uid": "looped"},
        {"id": 8, "parent": 7}]})";
    const auto entities = PieceLoader::entities(sceneBytes(text));
    ASSERT_TRUE(entities);
    // The uid-less entities on a loop are dropped; the one with a uid stays,
    // without a parent that has none.
    EXPECT_EQ(uidsOf(*entities), (std::vector<std::string>{"given", uidOf("Root/Door"), uidOf("Root/Door#2"),
                                                            uidOf("Root/"), "looped"}));
    // The numeric parent 1 has become the uid of that record, here the written one.
    EXPECT_EQ((*entities)[1].parent, "given");
    EXPECT_FALSE((*entities)[4].parent);
    EXPECT_EQ((*entities)[2].components.at("Light"), sceneJSON(R"({"$ref": 4})"));

    // One bad record makes the whole result absent: a missing, text or fractional id, a uid that
    // is not text, or components that are not an object. This is stricter than sceneNodes, which
    // skips a record without a usable id and keeps the rest.
    for (std::string bad : {"{}", R"({"entities": [{"uid": "x"}]})", R"({"entities": [{"id": "1"}]})",
                            R"({"entities": [{"id": 1.5}]})", R"({"entities": [{"id": 1, "uid": 3}]})",
                            R"({"entities": [{"id": 1, "components": []}]})", "nope"})
        EXPECT_FALSE(PieceLoader::entities(sceneBytes(bad))) << bad;
}

// Record ids are positions in the list, and parent uids are turned into those positions: a is 0,
// so b is written with parent 0. The parent of c is not in the list, so its member is left out and
// c becomes a root instead of failing the file.
TEST(PieceLoaderScenes, SceneFileLeavesOutParentsItDoesNotHold) {
    const Entities entities = {sceneEntity("a"), sceneEntity("b", "a", R"({"Name": {"value": "B"}})"),
                               sceneEntity("c", "gone")};
    const auto bytes = PieceLoader::sceneFile(entities);
    ASSERT_TRUE(bytes);
    const JSONValue file = sceneJSON(std::string(bytes->begin(), bytes->end()));
    EXPECT_EQ(*file.member("format")->asString(), SceneFile::format());
    EXPECT_EQ(*file.member("version")->asInt(), 2);
    const JSONArray& records = *file.member("entities")->asArray();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1], sceneJSON(R"({"id": 1, "uid": "b", "parent": 0, "components": {"Name": {"value": "B"}}})"));
    // An empty component set is still written as an object.
    EXPECT_EQ(records[2], sceneJSON(R"({"id": 2, "uid": "c", "components": {}})"));
    EXPECT_EQ(PieceLoader::entities(*bytes), entities.size() ? std::optional<Entities>(Entities{
                                                                   entities[0], entities[1], sceneEntity("c")})
                                                             : std::nullopt);
}

TEST(PieceLoaderScenes, ComponentOverrides) {
    Entities entities = {
        sceneEntity("root", std::nullopt, R"({"Light": {"list": [0, 1, 2, 3, 4]}, "Tag": {"value": "t"}})"),
        sceneEntity("bare")};
    // Overrides that find no target are skipped without disturbing the others: a field of a
    // component that bare lacks, a path missing inside Light, an unknown entity, and an element
    // removal without a path. Transform is the exception, since bare has none and still receives
    // the position.
    const std::vector<PrefabOverride> overrides = {
        // Listed low index first: the higher one still goes first.
        PrefabOverride(Kind::removedElement, "root", "Light", "list.1"),
        PrefabOverride(Kind::removedElement, "root", "Light", "list.3"),
        PrefabOverride(Kind::field, "bare", "Transform", "position", sceneJSON("[1, 2, 3]")),
        PrefabOverride(Kind::field, "bare", "Light", "intensity", JSONValue(2.0)),
        PrefabOverride(Kind::field, "root", "Light", "missing.deep", JSONValue(1)),
        PrefabOverride(Kind::field, "nobody", "Light", "list", JSONValue(1)),
        PrefabOverride(Kind::addedComponent, "bare", "Sound", std::nullopt, sceneJSON(R"({"volume": 1})")),
        PrefabOverride(Kind::removedComponent, "root", "Tag"),
        PrefabOverride(Kind::removedElement, "root", "Light", std::nullopt),
    };
    PieceLoader::apply(overrides, entities);
    // Index 3 goes first and leaves [0, 1, 2, 4], then index 1 leaves [0, 2, 4]. In the listed
    // order, removing 1 first would shift the rest and index 3 would then hit the 4, giving [0, 2,
    // 3].
    EXPECT_EQ(entities[0].components.at("Light"), sceneJSON(R"({"list": [0, 2, 4]})"));
    EXPECT_FALSE(entities[0].components.contains("Tag"));
    Transform moved;
    moved.position = vec3(1, 2, 3);
    // The missing Transform starts from the default one, so rotation and scale are present beside
    // the overridden position.
    EXPECT_EQ(entities[1].components.at("Transform"), JSONValue::encoding(moved));
    EXPECT_FALSE(entities[1].components.contains("Light"));
    EXPECT_EQ(entities[1].components.at("Sound"), sceneJSON(R"({"volume": 1})"));
}

TEST(PieceLoaderScenes, EntityOverrides) {
    Entities entities = {sceneEntity("root"), sceneEntity("middle", "root"), sceneEntity("leaf", "middle"),
                         sceneEntity("deeper", "leaf"), sceneEntity("side", "root")};
    // A template for added entities. Its root uid templ is replaced by the uid the override names,
    // while bulb keeps its own.
    const JSONValue added = sceneJSON(R"({"entities": [
        {"id": 0, "uid": "templ", "components": {"Name": {"value": "Lamp"}}},
        {"id": 1, "parent": 0, "uid": "bulb"}]})");
    const std::vector<PrefabOverride> overrides = {
        PrefabOverride(Kind::addedEntity, "side", std::nullopt, "root", added),  // uid exists: ignored
        PrefabOverride(Kind::addedEntity, "side", std::nullopt, "lamp", added),
        PrefabOverride(Kind::removedEntity, "middle"),
    };
    PieceLoader::apply(overrides, entities);
    // Added entities run after the removal, whatever the list's order.
    EXPECT_EQ(uidsOf(entities), (std::vector<std::string>{"root", "side", "lamp", "bulb"}));
    EXPECT_EQ(entities[2].parent, "side");
    // The link to templ was rewritten along with the template root's uid.
    EXPECT_EQ(entities[3].parent, "lamp");
    EXPECT_EQ(entities[2].components.at("Name"), sceneJSON(R"({"value": "Lamp"})"));

    // With no entities there is no side to hang the lamp on, so the addition is dropped as well.
    Entities none;
    PieceLoader::apply(overrides, none);
    EXPECT_TRUE(none.empty());
}

TEST(PieceLoaderScenes, VariantChainsResolveUpToSixteen) {
    PieceTestProject p;
    PrefabNode root = sceneNode("Root", {sceneNode("Door")});
    root.children[0].mesh = AssetReference(AssetID(5, 5), "mesh/door");
    std::vector<AssetID> chain{p.add("Prefabs/P0.piece", prefabText(PrefabAsset({root})))};
    // P0 holds the nodes, and each later file is a variant of the one before it, so resolving file
    // i follows i variant links.
    for (int i = 1; i <= 17; ++i) {
        // Every level aims at the uid derived from Root/Door although earlier levels have already
        // renamed the door. It still matches because a uid stays fixed once given and is not
        // derived again from the new name.
        PrefabVariant variant(AssetReference(chain.back(), "prefab/main"),
                              {PrefabOverride(Kind::field, uidOf("Root/Door"), "Name", "value",
                                              JSONValue("Door " + std::to_string(i)))});
        chain.push_back(p.add("Prefabs/P" + std::to_string(i) + ".piece", prefabText(PrefabAsset(variant))));
    }
    auto loader = p.loader();
    auto dataOf = [&](int i) {
        const ImportedAsset* asset = loader->imported(chain[std::size_t(i)]);
        EXPECT_TRUE(asset);
        return loader->sceneData(*asset->object(std::nullopt, AssetKind::prefab)->value.prefab());
    };
    const auto sixteen = dataOf(16);
    ASSERT_TRUE(sixteen);
    const std::vector<PrefabNode> nodes = PieceLoader::sceneNodes(*sixteen, nullptr);
    ASSERT_EQ(nodes.size(), 1u);
    ASSERT_EQ(nodes[0].children.size(), 1u);
    // Overrides apply from the base outwards, so the outermost variant has the last word on the
    // name.
    EXPECT_EQ(nodes[0].children[0].name, "Door 16");
    EXPECT_EQ(nodes[0].children[0].mesh, root.children[0].mesh);
    // The import of file 17 succeeds; it is sceneData that gives up at the seventeenth link, with
    // no data instead of a partly resolved scene.
    EXPECT_FALSE(dataOf(17));
}

TEST(PieceLoaderScenes, VariantsWithoutAResolvableSingleRootAreAbsent) {
    PieceTestProject p;
    const AssetID twoRoots = p.add("Prefabs/Two.piece", prefabText(PrefabAsset({sceneNode("A"), sceneNode("B")})));
    const AssetID broken = p.add("Prefabs/Broken.piece", "fail");
    // A and B name each other.
    const AssetID a = p.listed("Prefabs/A.piece");
    const AssetID b = p.listed("Prefabs/B.piece");
    p.add("Prefabs/A.piece", prefabText(PrefabAsset(PrefabVariant(AssetReference(b), {}))));
    p.add("Prefabs/B.piece", prefabText(PrefabAsset(PrefabVariant(AssetReference(a), {}))));
    const AssetID one = p.add("Prefabs/One.piece", prefabText(PrefabAsset({sceneNode("Only")})));
    auto loader = p.loader();
    // The override lists here are empty, so an absent result comes from the base alone: two roots,
    // a failed import, or a loop that has to end without a result.
    EXPECT_FALSE(loader->sceneData(PrefabAsset(PrefabVariant(AssetReference(twoRoots), {}))));
    EXPECT_FALSE(loader->sceneData(PrefabAsset(PrefabVariant(AssetReference(broken), {}))));
    EXPECT_FALSE(loader->sceneData(PrefabAsset(PrefabVariant(AssetReference(twoRoots, "mesh/none"), {}))));
    EXPECT_FALSE(loader->sceneData(PrefabAsset(PrefabVariant(AssetReference(a), {}))));
    // A single root resolves.
    EXPECT_TRUE(loader->sceneData(PrefabAsset(PrefabVariant(AssetReference(one), {}))));
}

TEST(PieceLoaderScenes, PlainJSONReading) {
    // Numbers keep their kind, "inf" stays text instead of becoming a number, and the last of two
    // equal keys wins.
    const JSONValue v = sceneJSON(R"({"i": 3, "d": 3.5, "ref": {"$ref": 1}, "e": {"$entity": [1, 2]},
                                      "inf": "inf", "k": 1, "k": 2})");
    EXPECT_TRUE(v.member("i")->isInt());
    EXPECT_TRUE(v.member("d")->isDouble());
    EXPECT_TRUE(v.member("ref")->isObject());
    EXPECT_TRUE(v.member("e")->isObject());
    EXPECT_TRUE(v.member("inf")->isString());
    EXPECT_EQ(*v.member("k")->asInt(), 2);

    // From any decoder: entity values read by the engine come back as objects.
    const JSONValue engine = JSONValue::parse(R"({"e": {"$entity": [1, 2]}, "n": [null, true]})");
    // Establishes that the engine's parse really made an entity value, so that the decode below
    // has something to turn back into an object.
    ASSERT_TRUE(engine.member("e")->isEntity());
    const auto plain = engine.decode<PieceLoader::PlainJSON>();
    EXPECT_EQ(plain.value, sceneJSON(R"({"e": {"$entity": [1, 2]}, "n": [null, true]})"));
}
