/*
 * Exercises how a JSON package description becomes the ordered list of library targets a game
 * needs, with a folder for each. The tests build their input through one helper, which fixes the
 * package root at "/p", so relative paths in the results begin there. The set of host targets cuts
 * branches out of the dependency walk. The last part of each round trip encodes a value to JSON
 * and decodes it again, which is the form the cache uses.
 */
#include "Engine/GameModule/GameModuleError.h"
#include "Engine/GameModule/GamePackageTargets.h"
#include "EngineScene/JSON/JSONValueCoder.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

using Folders = std::map<std::string, std::string>;
using Names = std::vector<std::string>;

GamePackageTargets targets(const std::string& description, const std::string& target = "Game",
                           std::set<std::string> hosts = {"Engine"}) {
    return GamePackageTargets::from(description, target, "/p", hosts);
}

TEST(GamePackageTargets, LibraryTargetsComeAfterTheirDependenciesWithoutTheHosts) {
    std::string description = R"({"targets": [
        {"name": "Game", "path": "Sources/Game", "target_dependencies": ["Tools", "Engine", "Tools"]},
        {"name": "Tools", "path": "Sources/../Tools", "target_dependencies": ["Core", "Engine"]},
        {"name": "Core", "path": "/abs/./Core/x/..", "target_dependencies": ["Foundation"]},
        {"name": "Engine", "path": "Engine", "target_dependencies": ["EngineCore"]},
        {"name": "EngineCore", "path": "EngineCore"},
        {"name": "Game", "path": "ignored: the first of a name wins"}]})";
    // The walk goes Game, Tools, Core and lists a target once its own dependencies are done, hence
    // Core before Tools. The repeated "Tools" adds nothing, "Engine" is cut as a host target
    // together with EngineCore behind it, and "Foundation" has no entry, so it is passed over.
    GamePackageTargets result = targets(description);
    EXPECT_EQ(result.target, "Game");
    EXPECT_EQ(result.libraryTargets, (Names{"Core", "Tools"}));
    // Unlike the library list, the folders include the game target itself. Relative paths are
    // joined to the root and normalised, so "Sources/../Tools" gives "/p/Tools", while an absolute
    // path keeps its own root.
    EXPECT_EQ(result.folders, (Folders{{"Game", "/p/Sources/Game"}, {"Tools", "/p/Tools"}, {"Core", "/abs/Core"}}));

    // The host closure leaves out what the host's targets depend on.
    EXPECT_EQ(targets(description, "Game", {"Engine", "Tools"}).libraryTargets, Names{});
    // A game target that the host has gives nothing at all.
    EXPECT_EQ(targets(description, "Engine"), (GamePackageTargets{"Engine", {}, {}}));
}

TEST(GamePackageTargets, CyclesEndAndMissingDependenciesAreFine) {
    EXPECT_EQ(targets(R"({"targets": [{"name": "Game", "path": "G"}]})"),
              (GamePackageTargets{"Game", {}, {{"Game", "/p/G"}}}));
    GamePackageTargets cycle = targets(R"({"targets": [
        {"name": "Game", "path": "G", "target_dependencies": ["A"]},
        {"name": "A", "path": "A", "target_dependencies": ["B"]},
        {"name": "B", "path": "B", "target_dependencies": ["A", "Game"]}]})");
    // From A the walk reaches B, whose edges back to A and Game are already visited, so B is
    // finished first. The game target stays out of the list even though B depends on it.
    EXPECT_EQ(cycle.libraryTargets, (Names{"B", "A"}));
}

TEST(GamePackageTargets, ErrorsAndTheCacheForm) {
    try {
        targets(R"({"targets": [{"name": "Tools", "path": "T"}]})");
        // Without this, a call that throws nothing would pass the test.
        ADD_FAILURE();
    } catch (const GameModuleError& error) {
        EXPECT_STREQ(error.what(), "Build failed:\nNo target 'Game' in /p");
    }
    EXPECT_THROW(targets(R"({"targets": [{"name": "Game"}]})"), DecodingError);
    EXPECT_THROW(targets(R"({"targets": [{"name": "Game", "path": 3}]})"), DecodingError);
    // Broken JSON text fails in the parser with its own error type, whereas readable JSON with a
    // missing or mistyped path fails in decoding.
    EXPECT_THROW(targets("{"), JSONValueParser::ParseError);

    GamePackageTargets value{"Game", {"Core", "Tools"}, {{"Game", "/p/G"}, {"Core", "/c"}, {"Tools", "/t"}}};
    EXPECT_EQ(JSONValue::encoding(value).decode<GamePackageTargets>(), value);
    EXPECT_THROW(JSONValue::parse(R"({"target": "Game", "folders": {}})").decode<GamePackageTargets>(), DecodingError);
}

// The build folder's object folders: only one inside the build folder is
// taken, since the objects found there are linked into the module.
TEST(GamePackageTargets, ObjectFoldersStayInsideTheBuildFolder) {
    // Folders are judged after normalising. "Up" climbs out of the build folder, "Far" is
    // absolute, and "Dot" reduces to the build folder itself, so these are dropped along with the
    // empty one. The targets themselves still count.
    GamePackageTargets result = targets(R"({"targets": [
        {"name": "Game", "path": "Game", "target_dependencies": ["Tools", "Up", "Far", "Dot", "Empty"],
         "object_folder": "Game/./CMakeFiles/Game.dir/"},
        {"name": "Tools", "path": "Tools", "object_folder": "CMakeFiles/Tools.dir"},
        {"name": "Up", "path": "Up", "object_folder": "Game/../../CMakeFiles/Up.dir"},
        {"name": "Far", "path": "Far", "object_folder": "/etc/CMakeFiles/Far.dir"},
        {"name": "Dot", "path": "Dot", "object_folder": "Game/.."},
        {"name": "Empty", "path": "Empty", "object_folder": ""}]})");
    EXPECT_EQ(result.objectFolders, (Folders{{"Game", "Game/CMakeFiles/Game.dir"}, {"Tools", "CMakeFiles/Tools.dir"}}));
    EXPECT_EQ(JSONValue::encoding(result).decode<GamePackageTargets>(), result);
    // A cache written before object folders were recorded still reads.
    EXPECT_EQ(JSONValue::parse(R"({"target": "Game", "libraryTargets": [], "folders": {}})").decode<GamePackageTargets>(),
              (GamePackageTargets{"Game", {}, {}}));
}

} // namespace
} // namespace quarn
