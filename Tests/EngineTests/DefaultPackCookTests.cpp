// The default pack's maker from outside, on a small project of its own.
#include "EngineAssets/Packs/AssetPack.h"
#include "EngineCore/Images/Image.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace quarn;

#ifdef QUARN_MAKE_PACK_PATH
namespace {

constexpr const char* emptyScene = R"({"entities": [], "format": "Quarn.Scene", "version": 2})";

/// Runs the maker on a project; answers its status, its errors in `errors`.
int cookDefaultPack(const std::filesystem::path& project, const std::filesystem::path& pack, std::string& errors) {
    const std::filesystem::path log = pack.string() + ".log";
    const std::string command = std::string(QUARN_MAKE_PACK_PATH) + " '" + project.string() + "' '" + pack.string() +
                                "' 2> '" + log.string() + "'";
    const int status = std::system(command.c_str());
    errors = quarn::test::readText(log);
    std::filesystem::remove(log);
    return status;
}

/// Every path under a folder, sorted.
std::vector<std::string> treeOf(const std::filesystem::path& folder) {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        paths.push_back(entry.path().lexically_relative(folder).generic_string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

} // namespace

TEST(DefaultPackCook, StoresArtifactsAndRawSourcesStartsInTheHubAndLeavesTheProjectAlone) {
    quarn::test::TemporaryFolder folder;
    const std::filesystem::path project = folder.path() / "Game";
    const std::filesystem::path assets = project / "Assets";
    std::filesystem::create_directories(assets / "Scenes");
    std::filesystem::create_directories(assets / "Data");
    std::filesystem::create_directories(assets / "UI");
    quarn::test::writeText(project / "Project.json", R"({"format": "Quarn.Project", "name": "Game", "version": 1})");
    quarn::test::writeText(assets / "Scenes" / "Alpha.scene", emptyScene);
    quarn::test::writeText(assets / "Scenes" / "hub.scene", emptyScene);
    const std::string data = R"({"speed": 3})";
    quarn::test::writeText(assets / "Data" / "tuning.json", data);
    std::vector<uint8_t> png = Image(2, 2, std::vector<uint8_t>(16, 200)).pngData();
    quarn::test::writeText(assets / "UI" / "dot.png", std::string(png.begin(), png.end()));
    quarn::test::writeText(assets / "UI" / "broken.png", "not an image");
    const std::vector<std::string> before = treeOf(project);

    const std::filesystem::path first = folder.path() / "first.pack", second = folder.path() / "second.pack";
    std::string errors;
    ASSERT_EQ(cookDefaultPack(project, first, errors), 0) << errors;
    // The image that does not import is named and left out; the pack is still made.
    EXPECT_NE(errors.find("warning: UI/broken.png"), std::string::npos) << errors;
    ASSERT_EQ(cookDefaultPack(project, second, errors), 0) << errors;
    EXPECT_EQ(quarn::test::readText(first), quarn::test::readText(second)) << "a second cook differs";
    // No sidecar, Library or work folder is left in the project or beside the pack.
    EXPECT_EQ(treeOf(project), before);
    EXPECT_EQ(treeOf(folder.path()), (std::vector<std::string>{"Game", "Game/Assets", "Game/Assets/Data",
                                                               "Game/Assets/Data/tuning.json", "Game/Assets/Scenes",
                                                               "Game/Assets/Scenes/Alpha.scene",
                                                               "Game/Assets/Scenes/hub.scene", "Game/Assets/UI",
                                                               "Game/Assets/UI/broken.png", "Game/Assets/UI/dot.png",
                                                               "Game/Project.json", "first.pack", "second.pack"}));

    AssetPack pack(first, true);
    const AssetPackManifest& manifest = pack.manifest();
    ASSERT_EQ(manifest.scenes.size(), 2u);
    EXPECT_EQ(manifest.scenes[0].path, "Scenes/hub.scene");
    EXPECT_EQ(manifest.scenes[1].path, "Scenes/Alpha.scene");
    std::vector<std::string> paths;
    for (const AssetPackManifest::Asset& a : manifest.assets) paths.push_back(a.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"Data/tuning.json", "UI/dot.png"}));
    ASSERT_EQ(manifest.assets.size(), 2u);
    const AssetPackManifest::Asset& raw = manifest.assets[0];
    EXPECT_FALSE(raw.importer);
    EXPECT_EQ(pack.data(raw.id).vector(), std::vector<uint8_t>(data.begin(), data.end()));
    const AssetPackManifest::Asset& image = manifest.assets[1];
    EXPECT_EQ(image.importer, "texture");
    EXPECT_FALSE(image.data);
    EXPECT_EQ(image.files.size(), 1u);
    EXPECT_EQ(pack.asset(image.id).objects.size(), 1u);
}
// The cooker is its own process: a mesh build imports only if its start-up
// installed the mesh-build importer.
TEST(DefaultPackCook, ImportsMeshBuildsInItsOwnProcess) {
    quarn::test::TemporaryFolder folder;
    const std::filesystem::path project = folder.path() / "Game";
    std::filesystem::create_directories(project / "Assets" / "Scenes");
    std::filesystem::create_directories(project / "Assets" / "Models");
    quarn::test::writeText(project / "Project.json", R"({"format": "Quarn.Project", "name": "Game", "version": 1})");
    quarn::test::writeText(project / "Assets" / "Scenes" / "hub.scene", emptyScene);
    quarn::test::writeText(project / "Assets" / "Models" / "crate.meshbuild",
                           R"({"parts": [{"name": "lid", "shape": "box", "size": [1, 0.2, 1]}]})");
    const std::filesystem::path packPath = folder.path() / "game.pack";
    std::string errors;
    ASSERT_EQ(cookDefaultPack(project, packPath, errors), 0) << errors;
    EXPECT_EQ(errors, "");
    AssetPack pack(packPath, true);
    ASSERT_EQ(pack.manifest().assets.size(), 1u);
    const AssetPackManifest::Asset& crate = pack.manifest().assets[0];
    EXPECT_EQ(crate.path, "Models/crate.meshbuild");
    ASSERT_EQ(crate.importer, "meshbuild");
    EXPECT_FALSE(pack.asset(crate.id).objects.empty());
}
#endif
