// Character scene records: path identities and the scene document they make.
#include "EngineMeshBuild/Characters/CharacterScene.h"

#include "EngineScene/Files/SceneFile.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

// An empty path has no bytes to mix in, so its uid shows the two starting values bare:
// cbf29ce484222325, then the same value with its 32-bit halves swapped.
TEST(CharacterSceneTests, UIDsHashUTF8BytesFromBothBases) {
    struct Case {
        std::string path, uid;
    };
    for (const Case& c : {Case{"abc", "e71fa2190541574b7bab84f7414251ac"},
                          Case{"", "cbf29ce48422232584222325cbf29ce4"}})
        EXPECT_EQ(CharacterScene::uid(c.path).description(), c.uid) << c.path;
    // "é" hashes as its two UTF-8 bytes, not as the one code point 0xE9.
    EXPECT_EQ(CharacterScene::uid("\u00e9").description(), "0ac21707b7181e01339aedcb02a0b304");
    // The halves must differ, or the uid would be one 64-bit hash written twice.
    EXPECT_NE(CharacterScene::uid("a").high, CharacterScene::uid("a").low);
}

TEST(CharacterSceneTests, RepeatedPathsTakeNumberedUIDsAndTheFirstKeepsItsOwn) {
    CharacterScene scene;
    EXPECT_EQ(scene.uniquePath("knight/hand.R/Sword"), "knight/hand.R/Sword");
    EXPECT_EQ(scene.uniquePath("knight/hand.R/Sword"), "knight/hand.R/Sword#2");
    EXPECT_EQ(scene.uniquePath("knight/hand.R/Sword"), "knight/hand.R/Sword#3");
    // A name that already reads like a number is taken too, so the next moves on.
    EXPECT_EQ(scene.uniquePath("a#2"), "a#2");
    EXPECT_EQ(scene.uniquePath("a"), "a");
    // "a" and "a#2" are both taken by now, so the search for a free suffix passes 2 and stops at
    // 3.
    EXPECT_EQ(scene.uniquePath("a"), "a#3");
}

TEST(CharacterSceneTests, DataIsASceneDocumentTheReaderLoadsWithTheSameIdentities) {
    // A scene without records must still write its `entities` array and version, not leave the
    // keys out.
    CharacterScene none;
    const std::vector<uint8_t> empty = none.data();
    const JSONValue emptyTree = SceneFile::parse(std::string_view(reinterpret_cast<const char*>(empty.data()), empty.size()));
    ASSERT_TRUE(emptyTree.asObject()->find("entities")->isArray());
    EXPECT_TRUE(emptyTree.asObject()->find("entities")->asArray()->empty());
    EXPECT_EQ(*emptyTree.asObject()->find("version"), JSONValue(int64_t(2)));

    CharacterScene scene;
    const int64_t root = scene.append(std::nullopt, "knight");
    const int64_t bone = scene.append(root, "knight/hips");
    scene.append(bone, "knight/hips/spine");
    // All records get the same name, so only the path uids can tell the loaded entities apart.
    for (CharacterScene::Record& r : scene.records) r.components["Name"] = AssetJSON::value(Name("n"));
    const std::vector<uint8_t> bytes = scene.data();
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const JSONValue tree = SceneFile::parse(text);
    const JSONArray& entities = *tree.asObject()->find("entities")->asArray();
    ASSERT_EQ(entities.size(), 3u);
    // A root leaves the `parent` key out instead of writing a null.
    EXPECT_FALSE(entities[0].asObject()->contains("parent"));
    // Starts at 1 because entity 0 is the root. A parent's id must be lower than its child's.
    for (std::size_t i = 1; i < entities.size(); ++i) {
        const JSONObject& e = *entities[i].asObject();
        ASSERT_TRUE(e.find("parent")->isInt());
        EXPECT_LT(*e.find("parent")->asInt(), *e.find("id")->asInt());
    }

    World world;
    const std::vector<Entity> roots = world.load(text, std::nullopt, EntityIDPolicy::keepUnique());
    // Three entities load but one root comes back, since the hips and spine hang below the knight.
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(world.id(roots[0]), CharacterScene::uid("knight"));
    EXPECT_TRUE(world.entity(CharacterScene::uid("knight/hips/spine")).has_value());
}

} // namespace
} // namespace quarn
