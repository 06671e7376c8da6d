// The pack the build cooks for the player, held against the project it was
// cooked from: its scenes are the project's bytes with the hub first and
// load knowing every component, it holds every asset of the project, and
// the game starts in it without an error.
#include "DuskmereTests/Shell/ShellTestSupport.h"
#include "Engine/GamePlayer.h"
#include "EngineAssets/Packs/AssetPack.h"

#include <gtest/gtest.h>

#ifdef DUSKMERE_PACK_PATH
namespace duskmere {
namespace {

namespace fs = std::filesystem;

const fs::path packProject = DUSKMERE_PROJECT_DIR;

std::vector<uint8_t> projectBytes(const std::string& path) {
    const std::string text = quarn::test::readText(packProject / "Assets" / path);
    return {text.begin(), text.end()};
}

/// Every asset of the project by path: its sources, sidecars left out.
std::vector<std::string> projectAssets() {
    const fs::path assets = packProject / "Assets";
    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(assets))
        if (entry.is_regular_file() && entry.path().extension() != ".meta")
            paths.push_back(entry.path().lexically_relative(assets).generic_string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::shared_ptr<const quarn::AssetPack> openPack() {
    return std::make_shared<const quarn::AssetPack>(fs::path(DUSKMERE_PACK_PATH), true);
}

} // namespace

TEST(DuskmerePack, ScenesAreTheProjectsBytesHubFirstAndLoadKnowingEveryComponent) {
    const std::shared_ptr<const quarn::AssetPack> pack = openPack();
    std::vector<std::string> scenes;
    for (const std::string& path : projectAssets())
        if (path.ends_with(".scene")) scenes.push_back(path);
    ASSERT_FALSE(scenes.empty());
    std::rotate(scenes.begin(), std::find(scenes.begin(), scenes.end(), "Scenes/hub.scene"),
                std::find(scenes.begin(), scenes.end(), "Scenes/hub.scene") + 1);
    std::vector<std::string> packed;
    for (const quarn::AssetPackManifest::Scene& scene : pack->manifest().scenes) packed.push_back(scene.path);
    EXPECT_EQ(packed, scenes);
    EXPECT_EQ(pack->manifest().startScene(), "Scenes/hub.scene");

    // The player's components and the game's, as the player knows them.
    quarn::GamePlayer::registerEngineComponents();
    quarn::GameModule game;
    quarn_module_v1(&game);
    for (const quarn::GameComponent& component : game.components())
        quarn::ComponentRegistry::registerType(*component.type);
    for (const std::string& path : scenes) {
        const quarn::PackBytes bytes = pack->scene(path);
        EXPECT_EQ(bytes.vector(), projectBytes(path)) << path;
        quarn::World world;
        testing::internal::CaptureStdout();
        world.load(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(said.find("unknown components"), std::string::npos) << path << ": " << said;
    }
}

TEST(DuskmerePack, HoldsEveryAssetOfTheProjectWithTheSourcesItShips) {
    const std::shared_ptr<const quarn::AssetPack> pack = openPack();
    std::vector<std::string> expected;
    for (const std::string& path : projectAssets())
        if (!path.ends_with(".scene")) expected.push_back(path);
    std::vector<std::string> packed;
    int64_t withData = 0;
    for (const quarn::AssetPackManifest::Asset& asset : pack->manifest().assets) {
        packed.push_back(asset.path);
        // Imports ship their objects; what ships as written is the file.
        if (asset.data) {
            ++withData;
            EXPECT_EQ(pack->data(asset.id).vector(), projectBytes(asset.path)) << asset.path;
        } else {
            EXPECT_FALSE(asset.objects.empty()) << asset.path;
            EXPECT_FALSE(pack->asset(asset.id).objects.empty()) << asset.path;
        }
    }
    std::sort(packed.begin(), packed.end());
    EXPECT_EQ(packed, expected);
    EXPECT_GT(withData, 0);
}

TEST(DuskmerePack, TheGameStartsInItsHubWithoutAnError) {
    quarn::GamePlayer::registerEngineComponents();
    const auto db = std::make_shared<quarn::AssetDatabase>(openPack());
    test::Session s(db);
    s.load("Scenes/hub.scene");
    s.frames(3);
    ASSERT_TRUE(s.game());
    EXPECT_EQ(s.game()->state, AppState::title);
    EXPECT_EQ(s.logCount("Duskmere: ERROR"), 0) << ::testing::PrintToString(s.logged);
    EXPECT_EQ(s.logCount("Duskmere: Levels/levels_build.json missing"), 0) << ::testing::PrintToString(s.logged);
    EXPECT_EQ(s.logCount("Duskmere: data failed"), 0) << ::testing::PrintToString(s.logged);
}

} // namespace duskmere
#endif
