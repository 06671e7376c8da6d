/*
 * Creates and rewrites character assets in a fixture project and reads them back through the asset
 * database. The first test follows a build into its file and out again, and then tries files that
 * must not count as characters. The second asks for a character's skeleton and checks that it
 * comes straight from the rig.
 */
#include "EngineAssetsTests/AssetTestProject.h"
#include "EngineAssets/Characters/CharacterRig.h"
#include "EngineAssetsTests/KindImporter.h"

#include <gtest/gtest.h>

using namespace quarn;

TEST(CharacterAuthoring, BuildsRoundTripThroughTheirFiles) {
    test::Fixture p;
    p.db->importers.registerImporter(test::KindImporter{"character"});
    p.db->importers.registerImporter(test::KindImporter{"other"});
    CharacterBuild build;
    build.template_ = CharacterTemplate::quadruped;
    build.proportions.tail = 2;
    build.clips = {"walk"};
    build.externalClips = {{"Wag", "asset:0123456789abcdef0123456789abcdef#animation/Wag", {}, true}};
    AssetID id = p.db->createCharacter(build, "Characters/dog.character");
    // The file holds exactly the text of fileData(), so comparing texts also catches a change in
    // key order or formatting.
    EXPECT_EQ(test::readText(p.assets / "Characters/dog.character"), build.fileData());
    EXPECT_EQ(p.db->character(id), build);

    // Sets optional parts that the first version left out, so the rewrite has to add them. An
    // empty list of messages means that the build was written.
    build.combat = CharacterCombat();
    build.grooms = {{"body", "Grooms/fur.groom"}};
    EXPECT_EQ(p.db->writeCharacter(build, id), std::vector<std::string>());
    EXPECT_EQ(p.db->character(id), build);
    EXPECT_EQ(test::readText(p.assets / "Characters/dog.character"), build.fileData());

    // The same text under another importer, or a broken build, is none.
    p.write("Characters/dog.other", build.fileData());
    p.write("Characters/robot.character", R"({"template": "robot"})");
    p.db->refresh();
    EXPECT_EQ(p.db->character(p.id("Characters/dog.other")), std::nullopt);
    EXPECT_EQ(p.db->character(p.id("Characters/robot.character")), std::nullopt);
}

TEST(CharacterAuthoring, CharacterSkeletonsComeFromTheRigWithoutImporting) {
    test::Fixture p;
    p.db->importers.registerImporter(test::KindImporter{"character"});
    CharacterBuild build;
    build.template_ = CharacterTemplate::bird;
    build.proportions.height = 1.5f;
    AssetID id = p.db->createCharacter(build, "Characters/owl.character");
    // The counter is shared by the tests, so only its change across the call says anything.
    int importsBefore = test::imports;
    std::optional<AnimationSkeleton> skeleton = p.db->animationSkeleton(AssetReference(id));
    // Stops here on failure, since the next lines dereference the optional.
    ASSERT_TRUE(skeleton);
    EXPECT_EQ(*skeleton, build.rig().animationSkeleton());
    EXPECT_EQ(skeleton->count(), 14);
    EXPECT_EQ(test::imports, importsBefore);
    // A sub-asset plays no part.
    EXPECT_EQ(p.db->animationSkeleton(AssetReference(id, "animation/idle")), skeleton);
    // Other assets still answer from their prefabs: a note has no root node.
    p.write("plain.note", "hello");
    p.db->refresh();
    EXPECT_EQ(p.db->animationSkeleton(AssetReference(p.id("plain.note"))), std::nullopt);
}
