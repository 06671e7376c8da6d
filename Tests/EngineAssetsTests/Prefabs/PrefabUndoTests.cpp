/*
 * Runs one editing session through a single undo stack: a prefab is spawned, moved and renamed,
 * then its file is overwritten and moved in the project. World edits use the scene commands, while
 * the database changes are closures that carry their own reverse step. Two checking lambdas
 * compare the project and the world with the expected state after undo and redo.
 */
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineScene/UndoCommands/ComponentCommands.h"
#include "EngineScene/UndoCommands/EntityCommands.h"
#include "EngineScene/UndoStack/UndoStack.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

namespace fs = std::filesystem;

// The crate starts at x = 1, so a later check can tell the spawned position from the edited one at
// x = 4.
std::vector<uint8_t> undoCrateScene() {
    World source;
    Entity crate = source.spawn(Name("crate"), Transform(vec3(1, 0, 0)));
    Entity lid = source.spawn(Name("lid"), Transform(vec3(0, 1, 0)));
    source.setParent(lid, crate);
    std::string text = source.save();
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Editing a spawned prefab and applying it back to its file, moved on the
// way, is one history: undo and redo carry the world and the project along.
TEST(PrefabUndo, ASpawnedPrefabItsEditsAndItsFileChangesUndoAndRedoTogether) {
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    auto db = std::make_shared<AssetDatabase>(project, AssetImporterRegistry::builtIn());
    const std::vector<uint8_t> original = undoCrateScene();
    const AssetID crate = db->createPrefab(original, "Props/crate.prefab");

    World world;
    world.setAssignsEntityIDs(true);
    UndoStack stack(world, 100);
    const PackBytes file = db->fileData(crate);
    SpawnCommand spawn = SpawnCommand::subtree(std::string_view(reinterpret_cast<const char*>(file.data()), file.size()),
                                               std::nullopt, std::nullopt, true, world, "Spawn crate");
    // The ID is taken before the spawn runs and is the lasting name of the root. Undo removes the
    // entity and redo brings it back, so later checks look it up by this ID and not by a kept
    // Entity handle.
    const EntityID rootID = spawn.rootIDs().at(0);
    stack.perform(spawn);
    Entity root = world.resolve(rootID);
    stack.perform(SetComponentCommand(root, Transform(vec3(4, 0, 0)), world, std::nullopt));
    stack.perform(RenameCommand(root, "big crate", world));
    // Saves just the crate's subtree, after both edits and before the file is touched, so these
    // bytes are what the prefab should hold once applied.
    const std::string editedText = world.save(std::vector<Entity>{root});
    const std::vector<uint8_t> edited(editedText.begin(), editedText.end());

    const std::string from = "Props/crate.prefab";
    const std::string to = "Props/big crate.prefab";
    // The group makes both closures one history entry. They capture the database, byte vectors and
    // paths by reference, so those must stay alive for as long as the stack may undo or redo.
    stack.group("Apply to prefab", [&] {
        stack.perform(ClosureCommand(
            "Write prefab", [&](World&) { db->writePrefab(edited, crate); },
            [&](World&) { db->writePrefab(original, crate); }));
        stack.perform(ClosureCommand(
            "Rename prefab", [&](World&) { db->move(from, to); }, [&](World&) { db->move(to, from); }));
    });
    // Compares the path and ID mapping in both directions, the bytes from the database and on
    // disk, the absence of the other path, and the imported asset. A stale import would fail here
    // even with the right file in place.
    auto expectProject = [&](const std::string& path, const std::vector<uint8_t>& bytes) {
        EXPECT_EQ(db->path(crate), path);
        EXPECT_EQ(db->idForPath(path), crate);
        EXPECT_EQ(db->fileData(crate).vector(), bytes);
        EXPECT_EQ(test::readText(project.root / "Assets" / path), std::string(bytes.begin(), bytes.end()));
        EXPECT_FALSE(fs::exists(project.root / "Assets" / (path == from ? to : from)));
        std::shared_ptr<const PrefabAsset> imported = db->prefab(AssetReference(crate));
        ASSERT_TRUE(imported && imported->scene);
        EXPECT_EQ(std::vector<uint8_t>(imported->scene->begin(), imported->scene->end()), bytes);
    };
    auto expectCrate = [&](const char* name, float x) {
        std::optional<Entity> live = world.entity(rootID);
        ASSERT_TRUE(live);
        EXPECT_EQ(world.get<Name>(*live)->value, name);
        EXPECT_EQ(world.get<Transform>(*live)->position.x, x);
        EXPECT_EQ(world.children(*live).size(), 1u);
    };
    expectProject(to, edited);
    expectCrate("big crate", 4);
    // The newest entry comes first, and the two file steps show up as a single name.
    EXPECT_EQ(stack.undoHistory(),
              (std::vector<std::string>{"Apply to prefab", "Rename", "Edit Transform", "Spawn crate"}));

    // One undo reverts the file's content and its path together and leaves the world edited.
    ASSERT_TRUE(stack.undo());
    expectProject(from, original);
    expectCrate("big crate", 4);
    // These two undos take back the rename and then the move, so the crate has its spawned name
    // and x = 1 again.
    ASSERT_TRUE(stack.undo());
    ASSERT_TRUE(stack.undo());
    expectCrate("crate", 1);
    ASSERT_TRUE(stack.undo());
    EXPECT_FALSE(world.entity(rootID));
    EXPECT_EQ(world.entityCount(), 0);

    // Redoes all four entries, until redo reports that nothing is left.
    while (stack.redo()) {}
    expectCrate("big crate", 4);
    expectProject(to, edited);
    ASSERT_TRUE(stack.undo());
    expectProject(from, original);
}

} // namespace
} // namespace quarn
