/*
 * Checks that prefab node trees and the assets holding them keep their content through JSON
 * coding, copying and piecewise rebuilding. Small helpers build a node with its fields filled and
 * wrap JSON fragments into node objects; the tests decode these, encode them again and compare by
 * value. Failing input is judged by error kind and by a dotted path to the offending key. Later
 * tests cover very deep chains, a builder that assembles trees from a depth-first node sequence,
 * and the independence of copies.
 */
#include "EngineAssets/Prefabs/PrefabAsset.h"
#include "EngineAssetsTests/RenderComponentTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace quarn;
using test::decodingFailure;
using test::fromJSON;
using test::roundTrip;
using test::writtenKeys;

namespace {

// One reference names a sub-asset and the other does not, so both text forms occur: the name
// follows the ID after a "#", and without a name the text ends at the ID.
const AssetReference prefabBodyMesh(AssetID(1, 2), "Body"), prefabStone(AssetID(3, 4));

// Copies the characters as they are, without checking the encoding, so a test can pass in bytes
// that are not UTF-8.
std::vector<uint8_t> prefabBytes(std::string_view text) { return {text.begin(), text.end()}; }

// A node of every field, with a child and a grandchild.
PrefabNode fullNode() {
    // The parts are built from the innermost outwards, because a node holds its children by value:
    // leaf goes into arm, and arm into node.
    PrefabNode leaf("tip", Transform(vec3(0, 0.5f, 0)));
    // The rotation is a unit quaternion, as 0.6 squared plus 0.8 squared is 1. The nullopt
    // arguments leave this middle node sparse, so the tree mixes nodes with and without optional
    // fields.
    PrefabNode arm("arm", Transform(vec3(1, 0, 0), Quat(0, 0.6f, 0, 0.8f), vec3(2, 1, 1)), prefabBodyMesh, std::nullopt,
                   std::nullopt, std::nullopt, {leaf});
    PostProcessSettings look;
    look.gain = vec3(1.1f, 1, 0.9f);
    look.bloom = true;
    look.exposure = 0.5f;
    // Arguments in the constructor's order, which puts children after the animator.
    PrefabNode node("hero", Transform(vec3(0, 1, 2)), prefabBodyMesh, prefabStone,
                    PrefabSkin({1, 2, -1, 40}, {Mat4::translation({0, -1, 0}), Mat4::identity, Mat4::identity,
                                                Mat4::translation({3, 0, 0})}),
                    FieldAnimator({AnimationTrack::makeWave("Transform.position.y", AnimationWave::sine, 0.5f, 2, 0, 0, true)}, true, 2),
                    {arm},
                    [] {
                        // The emitter is filled in by a lambda called on the spot, since these
                        // fields are set by name and the constructor call needs one finished
                        // expression.
                        ParticleEmitter e;
                        e.rate = 40;
                        // Uses an identity reference to an entity that no test creates; coding has
                        // to carry the reference without resolving it.
                        e.subEmitters = {ParticleSubEmitter(ParticleSubEmitterTrigger::collision,
                                                            EntityRef(EntityID(1, 2)), 3, 0.25f)};
                        return e;
                    }(),
                    look, ColliderShape::capsule(0.3f, 0.9f),
                    Collider2D(ColliderShape2D::circle(0.5f), {0, 1}, 0.25f, 0.3f, 0.1f, 2, true, false, 4, 6),
                    std::vector<int64_t>{2, -7},
                    TilemapMotion({0.5f, 1}, {0, 0, -1}, TilemapAnimation{{3, 4}, 6, "pingPong"},
                                  {MeshHandle("frame-a"), MeshHandle("frame-b")}),
                    MeshLOD({MeshHandle("hero-1")}, {20}, 0.2f, std::nullopt, {}, std::nullopt));
    // Groom and physics surface are assigned after construction. Any field added to PrefabNode
    // must be set in this function as well, or the tests that rely on a full node will pass
    // without covering it.
    node.groom = GroomRenderer(MaterialHandle("asset:0000000000000003000000000000000a#material/fur"), vec3(1, 0.5f, 1));
    node.physicsSurface = PhysicsSurface("metal");
    return node;
}

// Spliced into a node as the value of its required transform key, so that a failing case fails for
// its own reason and not for a missing transform.
const char* const identity = R"({"position": [0, 0, 0], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1]})";

// Takes extra as bare members without outer braces. Children are deliberately not supplied: a
// caller that wants a valid node has to pass the key itself, and nodeJSON("") is the ready-made
// text for a node that lacks it.
std::string nodeJSON(const std::string& extra) {
    return std::string(R"({"name": "n", "transform": )") + identity + (extra.empty() ? "" : ", " + extra) + "}";
}

} // namespace

TEST(PrefabAsset, SceneBytesThatAreNotUTF8AreStoredRepaired) {
    // A stray continuation byte, a lead byte cut short, and a valid "é".
    std::vector<uint8_t> bytes = prefabBytes("{\x80\"a\xc3\": \"\xc3\xa9\"}");
    PrefabAsset prefab(bytes);
    JSONValue tree = AssetJSON::value(prefab);
    const JSONValue* scene = tree.asObject()->find("scene");
    ASSERT_NE(scene, nullptr);
    // EF BF BD is U+FFFD in UTF-8. Each of the two bad bytes becomes one such character, and the
    // quote right after the cut-short C3 survives, so repair does not swallow the valid byte that
    // follows. The valid C3 A9 pair is untouched.
    EXPECT_EQ(*scene->asString(), "{\xef\xbf\xbd\"a\xef\xbf\xbd\": \"\xc3\xa9\"}");

    PrefabAsset back = AssetJSON::decode<PrefabAsset>(tree);
    EXPECT_EQ(back.scene, prefabBytes(*scene->asString()));
    // Repair changes the bytes, so a prefab whose scene is not valid UTF-8 does not compare equal
    // to itself after one trip through JSON.
    EXPECT_NE(back, prefab);
    // Valid text goes through unchanged.
    PrefabAsset valid(prefabBytes("{\"entities\": []}"));
    EXPECT_EQ(roundTrip(valid), valid);
}

TEST(PrefabAsset, EveryAssetKeyIsOptionalAndOnlyRootsIsAlwaysWritten) {
    // Three ways of giving nothing: absent keys, null values, and only unknown keys. All must
    // decode to the same empty prefab.
    for (const char* text : {"{}", R"({"roots": null, "scene": null})",
                             R"({"editorNote": "unused", "other": [1]})"}) {
        PrefabAsset prefab = fromJSON<PrefabAsset>(text);
        EXPECT_TRUE(prefab.roots.empty()) << text;
        EXPECT_EQ(prefab.scene, std::nullopt) << text;
    }
    // An empty prefab still writes roots as an empty array, while the absent scene leaves no key
    // at all, not even a null.
    EXPECT_EQ(AssetJSON::value(PrefabAsset()), JSONValue(JSONObject({{"roots", JSONArray()}})));
    // A node without optional fields writes its three required keys only.
    EXPECT_EQ(writtenKeys(PrefabNode("n", Transform())), (std::vector<std::string>{"children", "name", "transform"}));
    // A leaf writes an empty array here because the decoder refuses a node without the children
    // key.
    EXPECT_EQ(AssetJSON::value(PrefabNode("n", Transform())).asObject()->find("children")->asArray()->size(), 0u);
}

TEST(PrefabAsset, NullOptionalNodeKeysReadAsAbsentAndUnknownKeysAreIgnored) {
    // Children is the one key with a real value, since null is accepted only for the optional
    // ones. The two unknown keys hold an object and an array, so skipping has to work for nested
    // values too.
    PrefabNode node = fromJSON<PrefabNode>(nodeJSON(R"("mesh": null, "material": null, "skin": null,
        "subEmitterNodes": null, "collider": null, "lod": null, "groom": null, "physicsSurface": null,
        "animator": null, "particles": null, "postFX": null, "collider2D": null, "tilemapMotion": null,
        "comment": {"rate": 3}, "extra": [], "children": [])"));
    EXPECT_EQ(node, PrefabNode("n", Transform()));
}

TEST(PrefabAsset, NodesAndSkinsFailWithoutTheirRequiredKeys) {
    using Kind = DecodingError::Kind;
    // Kept as a bare member so that it can be joined with the children key further down.
    const char* const skin = R"("skin": {"joints": [0], "inverseBindMatrices": []})";
    struct Case {
        std::string json;
        Kind kind;
        std::string path;
    };
    // Expected paths join object keys and array positions with dots, counted from the value being
    // decoded. For example children.0.children.0.transform is the transform of the first child's
    // first child.
    const Case cases[] = {
        // Even a leaf must say it has no children.
        {nodeJSON(""), Kind::keyNotFound, "children"},
        {std::string(R"({"transform": )") + identity + R"(, "children": []})", Kind::keyNotFound, "name"},
        {R"({"name": "n", "children": []})", Kind::keyNotFound, "transform"},
        {nodeJSON(R"("skin": {"joints": [0]}, "children": [])"), Kind::keyNotFound, "skin.inverseBindMatrices"},
        {nodeJSON(R"("skin": {"inverseBindMatrices": []}, "children": [])"), Kind::keyNotFound, "skin.joints"},
        {nodeJSON(R"("mesh": 5, "children": [])"), Kind::typeMismatch, "mesh"},
        {nodeJSON(R"("mesh": "asset:nothex", "children": [])"), Kind::dataCorrupted, "mesh"},
        {nodeJSON(R"("subEmitterNodes": [1.5], "children": [])"), Kind::dataCorrupted, "subEmitterNodes.0"},
        // One bad grandchild fails the whole node.
        {nodeJSON(std::string(R"("children": [)") + nodeJSON(R"("children": [{"name": "x", "children": []}])") +
                  "]"),
         Kind::keyNotFound, "children.0.children.0.transform"},
    };
    // The JSON text is streamed with the checks, because the loop would otherwise not tell which
    // case failed.
    for (const Case& c : cases) {
        auto [kind, path] = decodingFailure<PrefabNode>(c.json);
        EXPECT_EQ(kind, c.kind) << c.json;
        EXPECT_EQ(path, c.path) << c.json;
    }
    // One joint with no matrices decodes: the two arrays must both be present, but their lengths
    // are not compared.
    EXPECT_EQ(fromJSON<PrefabNode>(nodeJSON(std::string(skin) + R"(, "children": [])")).skin,
              PrefabSkin({0}, {}));
    // A prefab with one failing root fails.
    auto [kind, path] = decodingFailure<PrefabAsset>(R"({"roots": [{"name": "r"}]})");
    EXPECT_EQ(kind, Kind::keyNotFound);
    // The root lacks both transform and children, and the error names transform. The expected path
    // therefore also depends on the order in which the decoder reports missing keys.
    EXPECT_EQ(path, "roots.0.transform");
}

TEST(PrefabAsset, PrefabsOfEveryFieldSurviveEncodingAndDecoding) {
    // The second root is nearly empty, so a field leaking from the full root into the next one
    // would break the equality.
    PrefabAsset prefab({fullNode(), PrefabNode("second", Transform(vec3(-1, 0, 0)))});
    EXPECT_EQ(roundTrip(prefab), prefab);
    PrefabAsset both = prefab;
    // The scene bytes are plain ASCII, hence valid UTF-8, and come back exactly; roots and scene
    // can be present together.
    both.scene = prefabBytes("{}");
    EXPECT_EQ(roundTrip(both), both);

    // References are written in their text form; out-of-range indices stay as given.
    JSONValue tree = AssetJSON::value(fullNode());
    // The two halves of an AssetID are written as 16 hex digits apiece, so AssetID(1, 2) gives
    // fifteen zeros and a 1, then fifteen zeros and a 2.
    EXPECT_EQ(*tree.asObject()->find("mesh")->asString(), "asset:00000000000000010000000000000002#Body");
    EXPECT_EQ(*tree.asObject()->find("material")->asString(), "asset:00000000000000030000000000000004");
    // The sixteen keys a node can write here, in sorted order. A new node field changes this list,
    // and fullNode has to set it for the key to appear.
    EXPECT_EQ(writtenKeys(fullNode()),
              (std::vector<std::string>{"animator", "children", "collider", "collider2D", "groom", "lod", "material",
                                        "mesh", "name", "particles", "physicsSurface", "postFX", "skin",
                                        "subEmitterNodes", "tilemapMotion", "transform"}));
    EXPECT_EQ(fullNode().children[0].children[0].name, "tip");
    EXPECT_EQ(fullNode().animator->speed, 2);
}

TEST(PrefabAsset, StoredComponentsKeepTheirJSONAndRefuseWrongTypes) {
    using Kind = DecodingError::Kind;
    // The animator and tilemap motion read every key as optional.
    const char* const text =
        R"({"animator": {"tracks": [{"a": null}]}, "tilemapMotion": {},
            "particles": {"rate": 3, "subEmitters": null},
            "postFX": {"gamma": [1, 0.5, 1], "vignette": 0.2, "depthOfField": null}, "children": []})";
    // Cuts off the first and last character, the outer braces, because nodeJSON expects bare
    // members. The literal must therefore start and end exactly with its braces.
    PrefabNode node = fromJSON<PrefabNode>(nodeJSON(std::string(text).substr(1, std::string(text).size() - 2)));
    EXPECT_EQ(roundTrip(node), node);
    // A null list reads as an empty one, not as an error.
    EXPECT_TRUE(node.particles->subEmitters.empty());
    EXPECT_EQ(node.postFX->gamma, vec3(1, 0.5f, 1));
    EXPECT_FALSE(node.postFX->depthOfField);
    EXPECT_EQ(node.postFX->vignette, 0.2f);
    // A track object whose only key holds null still counts as a track: the result is one default
    // track, not an empty list.
    EXPECT_EQ(node.animator->tracks, std::vector<AnimationTrack>{AnimationTrack()});

    struct Case {
        std::string json;
        Kind kind;
        std::string path;
    };
    // These cases separate three kinds of failure: a value of the wrong JSON type, a string of the
    // right type with an unknown word such as "wobble", and a key that is missing. A null inside
    // children is a fourth, valueNotFound, because array elements are not optional.
    const Case cases[] = {
        {nodeJSON(R"("animator": [1], "children": [])"), Kind::typeMismatch, "animator"},
        {nodeJSON(R"("animator": {"tracks": [1]}, "children": [])"), Kind::typeMismatch, "animator.tracks.0"},
        {nodeJSON(R"("animator": {"tracks": [{"easing": "wobble"}]}, "children": [])"), Kind::dataCorrupted,
         "animator.tracks.0.easing"},
        {nodeJSON(R"("collider2D": "box", "children": [])"), Kind::typeMismatch, "collider2D"},
        {nodeJSON(R"("collider2D": {"shape": "circle"}, "children": [])"), Kind::typeMismatch, "collider2D.shape"},
        {nodeJSON(R"("tilemapMotion": {"meshes": [1]}, "children": [])"), Kind::typeMismatch, "tilemapMotion.meshes.0"},
        {nodeJSON(R"("postFX": {"lift": "dark"}, "children": [])"), Kind::typeMismatch, "postFX.lift"},
        {nodeJSON(R"("particles": {"subEmitters": [{"trigger": "birth", "emitter": null, "count": 1}]},
                     "children": [])"),
         Kind::keyNotFound, "particles.subEmitters.0.inheritVelocity"},
        {nodeJSON(R"("particles": {"subEmitters": [{"trigger": "spawn", "emitter": null, "count": 1,
                     "inheritVelocity": 0}]}, "children": [])"),
         Kind::dataCorrupted, "particles.subEmitters.0.trigger"},
        {R"({"variant": {"overrides": []}})", Kind::keyNotFound, "variant.base"},
        // Failures below the first node name their place in the tree.
        {nodeJSON(R"("children": [)" + nodeJSON(R"("children": [])") + "," +
                  nodeJSON(R"("children": [)" + nodeJSON(R"("lod": 1, "children": [])") + "]") + "]"),
         Kind::typeMismatch, "children.1.children.0.lod"},
        {nodeJSON(R"("children": [)" + nodeJSON(R"("children": {})") + "]"), Kind::typeMismatch, "children.0.children"},
        {nodeJSON(R"("children": [)" + nodeJSON("") + "]"), Kind::keyNotFound, "children.0.children"},
        {nodeJSON(R"("children": [null])"), Kind::valueNotFound, "children.0"},
        {R"({"roots": [)" + nodeJSON(R"("children": [{"name": 1}])") + "]}", Kind::typeMismatch, "roots.0.children.0.name"},
    };
    for (const Case& c : cases) {
        // The type to decode is chosen by how the text begins. Texts from nodeJSON begin with the
        // name key and decode as nodes; an asset case must begin with variant or roots, or it
        // would be read as a node.
        auto [kind, path] = c.json.starts_with(R"({"variant")") || c.json.starts_with(R"({"roots")")
                                ? decodingFailure<PrefabAsset>(c.json)
                                                                 : decodingFailure<PrefabNode>(c.json);
        EXPECT_EQ(kind, c.kind) << c.json;
        EXPECT_EQ(path, c.path) << c.json;
    }
}

TEST(PrefabAsset, ChainsOfAnyDepthGoThroughJSONText) {
    // The JSON tree's reader and writer use explicit stacks like the node
    // coding: a 100,000-deep chain survives its compact text.
    constexpr int depth = 100000;
    // The chain is built from its deepest node upwards. Only that leaf has a distinctive transform
    // and a material, so losing or altering the far end shows in the comparison.
    PrefabNode node("leaf", Transform(vec3(1, 2, 3)), prefabStone);
    // Starts at 1 because the leaf is already one node: 99,999 parents plus the leaf make 100,000.
    for (int i = 1; i < depth; ++i) {
        PrefabNode parent("n", Transform());
        // Moving keeps each step cheap. Copying here would duplicate the whole chain built so far
        // at every level, and the total work would grow with the square of the depth.
        parent.children.push_back(std::move(node));
        node = std::move(parent);
    }
    // Elements of an initializer list are const, so the vector copies the chain even though node
    // is moved into the list. Copying, comparing and destroying thus run at full depth too, and
    // none of them may use a call per level.
    PrefabAsset prefab(std::vector<PrefabNode>{std::move(node)});
    EXPECT_EQ(AssetJSON::decodeFile<PrefabAsset>(JSONWriter::compact(AssetJSON::value(prefab))), prefab);
}

TEST(PrefabAsset, CollidersAndTilemapMotionSavedWholeReadTypedAndWriteTheSameText) {
    // A node as prefabs stored the two components while each was kept as its
    // JSON object: complete objects, written in sorted key order.
    const std::string text = nodeJSON(R"("children": [],
        "collider2D": {"density": 1, "friction": 0.5, "isOneWay": true, "isTrigger": false, "layer": 1,
                       "mask": 4294967295, "offset": [0, 0], "restitution": 0, "rotation": 0,
                       "shape": {"box": {"halfExtents": [2, 0.125]}}},
        "tilemapMotion": {"animation": {"fps": 6, "frames": [3, 4], "mode": "loop"},
                          "meshes": ["asset:0000000000000001000000000000000a#frame0"], "origin": [0, 0, -1],
                          "parallax": [0.5, 1]})");
    const PrefabNode node = fromJSON<PrefabNode>(text);
    // The two flags go in as isTrigger, then isOneWay, the reverse of their sorted order in the
    // JSON. Since they differ here, swapping them would be noticed. The mask 4294967295 is
    // 0xFFFFFFFF, which needs the full unsigned 32-bit range.
    EXPECT_EQ(node.collider2D, Collider2D(ColliderShape2D::box({2, 0.125f}), {0, 0}, 0, 0.5f, 0, 1, false, true, 1,
                                          0xFFFFFFFF));
    EXPECT_EQ(node.tilemapMotion,
              TilemapMotion({0.5f, 1}, {0, 0, -1}, TilemapAnimation{{3, 4}, 6, "loop"},
                            {MeshHandle("asset:0000000000000001000000000000000a#frame0")}));
    // Both sides are put in canonical form first, so spaces and line breaks in the literal do not
    // matter, but a missing, extra or changed value does.
    EXPECT_EQ(AssetJSON::canonical(AssetJSON::value(node)), AssetJSON::canonical(JSONValue::parse(text)));
    // One missing a key, which the old form took, now fails.
    auto [kind, path] = decodingFailure<PrefabNode>(nodeJSON(R"("children": [], "collider2D": {"density": 1,
        "friction": 0.5, "isOneWay": true, "isTrigger": false, "layer": 1, "offset": [0, 0], "restitution": 0,
        "rotation": 0, "shape": {"box": {"halfExtents": [2, 0.125]}}})"));
    EXPECT_EQ(kind, DecodingError::Kind::keyNotFound);
    // Mask is the only collider key left out of the text, so the path can name no other.
    EXPECT_EQ(path, "collider2D.mask");
}

TEST(PrefabTreeBuilder, RebuildsDepthFirstTreesAndTakesNoMemoryFromClaimedCounts) {
    // hero(arm(tip), shield), then a second root.
    PrefabTreeBuilder tree;
    // The count is the number of direct children still to come. The builder returns nothing until
    // a root and all its descendants have arrived, so nodes must be added in depth-first order,
    // parents first.
    EXPECT_FALSE(tree.add(PrefabNode("hero", Transform()), 2));
    EXPECT_FALSE(tree.add(PrefabNode("arm", Transform()), 1));
    EXPECT_FALSE(tree.finished());
    // Completes tip and, with it, arm, whose single child this was. Hero has claimed two children
    // and has one, so the tree stays open.
    EXPECT_FALSE(tree.add(PrefabNode("tip", Transform()), 0));
    // Fills hero's last place, which closes the root and hands the whole tree back.
    const std::optional<PrefabNode> hero = tree.add(PrefabNode("shield", Transform()), 0);
    ASSERT_TRUE(hero);
    EXPECT_TRUE(tree.finished());
    ASSERT_EQ(hero->children.size(), 2u);
    EXPECT_EQ(hero->children[0].name, "arm");
    ASSERT_EQ(hero->children[0].children.size(), 1u);
    EXPECT_EQ(hero->children[0].children[0].name, "tip");
    EXPECT_EQ(hero->children[1].name, "shield");
    // After returning a tree the builder is empty again and takes the next root; with no children
    // claimed, it comes back at once.
    const std::optional<PrefabNode> lone = tree.add(PrefabNode("lone", Transform()), 0);
    ASSERT_TRUE(lone);
    EXPECT_EQ(lone->name, "lone");

    // Counts come from files: nodes claiming more children than could ever
    // follow stay open and cost only what was given.
    PrefabTreeBuilder damaged;
    // Each node becomes a child of the one before, giving a thousand open levels that claim 2 to
    // the 62nd children apiece. Reserving space by the claimed count could not succeed.
    for (int i = 0; i < 1000; ++i) EXPECT_FALSE(damaged.add(PrefabNode("n", Transform()), uint64_t(1) << 62));
    EXPECT_FALSE(damaged.add(PrefabNode("leaf", Transform()), 0));
    EXPECT_FALSE(damaged.finished());
}

TEST(PrefabAsset, CopiesOfEveryTreeShapeAreEqualAndIndependent) {
    // Leaves alone, leaves only below the top, and deeper levels: copying
    // and destroying take different ways for each.
    const PrefabNode full = fullNode();
    PrefabNode leaves("row", Transform(vec3(1, 0, 0)), prefabStone);
    // The second child is a copy of the full node's grandchild, tip, which has no children, so
    // this tree has exactly one level below its top.
    leaves.children = {PrefabNode("a", Transform(vec3(0, 1, 0)), prefabBodyMesh), full.children.front().children.front()};
    leaves.children.back().physicsSurface = full.physicsSurface;
    PrefabNode mixed("mixed", Transform());
    // Puts a leaf, a tree two levels deep and a tree one level deep side by side under one parent.
    mixed.children = {PrefabNode("plain", Transform()), full, leaves};
    const std::vector<std::pair<const char*, const PrefabNode*>> cases = {
        {"a leaf", &full.children.front().children.front()}, {"leaf children", &leaves}, {"mixed depths", &mixed}};
    for (const auto& [name, source] : cases) {
        // Held in an optional so that the original can be destroyed in the middle of the loop
        // while its copies live on.
        std::optional<PrefabNode> original = *source;
        PrefabNode copy = *original;
        EXPECT_EQ(copy, *source) << name;
        // Assignment is tested over a node that already has a different name, apart from copy
        // construction into a new one.
        PrefabNode assigned("other", Transform());
        assigned = *original;
        EXPECT_EQ(assigned, *source) << name;
        // The copy owns its tree: changing or dropping the original leaves it.
        PrefabNode* deepest = &*original;
        while (!deepest->children.empty()) deepest = &deepest->children.back();
        // The loop follows the last child down: in mixed that is row and then its tip. For a lone
        // leaf it does not run, and the top node itself is renamed.
        deepest->name = "changed";
        EXPECT_NE(*original, copy) << name;
        original.reset();
        // Reads the copy after the original tree is gone; any storage shared between them would
        // show up here, above all under a memory checker.
        EXPECT_EQ(copy, *source) << name;
    }
}

TEST(PrefabAsset, CopiesOwnTheirOptionalFieldsAndCompareTheirContents) {
    // Changed through the copy, or swapped or dropped there: the original
    // keeps its own value and the two no longer compare equal.
    const PrefabNode full = fullNode();
    // One function per field, each touching only that field. The comparison must then look into
    // its contents: checking merely whether the field is present would miss most of these edits.
    const std::vector<std::pair<const char*, std::function<void(PrefabNode&)>>> changes = {
        {"skin", [](PrefabNode& n) { n.skin->joints.push_back(3); }},
        {"animator", [](PrefabNode& n) { n.animator = FieldAnimator({}, false, 1); }},
        {"particles", [](PrefabNode& n) { n.particles->rate = 41; }},
        {"postFX", [](PrefabNode& n) { n.postFX->exposure = 1; }},
        {"collider2D",
         [](PrefabNode& n) {
             // Only the circle's radius differs, 0.7 instead of 0.5, so equality has to reach into
             // the shape.
             n.collider2D = Collider2D(ColliderShape2D::circle(0.7f), {0, 1}, 0.25f, 0.3f, 0.1f, 2, true, false, 4, 6);
         }},
        {"tilemapMotion", [](PrefabNode& n) { n.tilemapMotion.reset(); }},
        {"lod", [](PrefabNode& n) { n.lod = MeshLOD({MeshHandle("hero-2")}, {20}, 0.2f, std::nullopt, {}, std::nullopt); }},
        {"groom", [](PrefabNode& n) { n.groom = std::nullopt; }},
    };
    for (const auto& [field, change] : changes) {
        PrefabNode copy = full;
        change(copy);
        EXPECT_NE(copy, full) << field;
        EXPECT_NE(full, copy) << field;
        // Compares against a newly built node, because comparing full with another copy of it
        // could miss a change that reached both.
        EXPECT_EQ(full, fullNode()) << field;
        PrefabNode back = copy;
        // Assigns over a node whose field was altered or emptied, so an empty field has to be
        // filled again and a filled one replaced.
        back = full;
        EXPECT_EQ(back, full) << field;
    }
}
