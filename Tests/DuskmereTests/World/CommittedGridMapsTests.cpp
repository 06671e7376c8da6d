// The project's baked grid maps, imported with the committed tile builds.
#include "DuskmereTests/Shell/ShellTestSupport.h"
#include "EngineAssets/Import/ImportedAsset.h"
#include "EngineAssets/Prefabs/PrefabAsset.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace duskmere {
namespace {

// Searches depth first and stops at the first mesh, so a tile counts as drawn even when its mesh
// hangs on a descendant and not on the placed node itself.
bool gridTileDraws(const quarn::PrefabNode& node) {
    if (node.mesh) return true;
    for (const quarn::PrefabNode& child : node.children)
        if (gridTileDraws(child)) return true;
    return false;
}

// Returns 1 at a node whose name has a comma without going below it, so each placed tile counts
// once. withoutMesh is only added to, never cleared, so the caller must start it at zero.
int64_t placedTileNodes(const quarn::PrefabNode& node, int64_t& withoutMesh) {
    // A placed node is named "<piece> x,y,z"; chunks and floors are not.
    if (node.name.find(',') != std::string::npos) {
        if (!gridTileDraws(node)) ++withoutMesh;
        return 1;
    }
    int64_t count = 0;
    for (const quarn::PrefabNode& child : node.children) count += placedTileNodes(child, withoutMesh);
    return count;
}

TEST(CommittedGridMaps, TheFiveMapsImportWithoutWarningsAndPlaceEveryTile) {
    namespace fs = std::filesystem;
    test::GameProject project;
    const fs::path from = fs::path(DUSKMERE_PROJECT_DIR) / "Assets";
    // The copy below creates Tiles itself but not its parent, so Models has to exist first.
    fs::create_directories(project.assets() / "Models");
    fs::copy(from / "Models" / "Tiles", project.assets() / "Models" / "Tiles", fs::copy_options::recursive);
    // Without overwrite_existing the copy would throw on the first level file the fixture project
    // already holds.
    fs::copy(from / "Levels", project.assets() / "Levels",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    auto db = std::make_shared<quarn::AssetDatabase>(quarn::Project::open(project.root()));
    const quarn::AssetScanReport report = db->refresh();
    for (const quarn::AssetScanReport::Failure& f : report.errors)
        ADD_FAILURE() << "import of " << f.path << " failed: " << f.message;
    // Only warnings about the two copied folders count; the fixture's other assets may warn
    // freely.
    for (const std::string& warning : report.warnings)
        EXPECT_FALSE(warning.starts_with("Levels/") || warning.starts_with("Models/")) << warning;
    for (std::string_view name : GameData::mapNames) {
        const std::string map(name), path = "Levels/" + map + ".gridmap";
        const std::optional<quarn::AssetID> id = db->idForPath(path);
        ASSERT_TRUE(id) << path;
        EXPECT_EQ(db->record(*id)->importer, std::optional<std::string>("gridmap")) << path;
        const std::shared_ptr<const quarn::ImportedAsset> asset = db->asset(*id);
        ASSERT_TRUE(asset) << path;
        EXPECT_EQ(asset->main, "prefab/" + map);
        const quarn::PrefabAsset* prefab = asset->object(asset->main, quarn::AssetKind::prefab)->value.prefab();
        ASSERT_TRUE(prefab && prefab->roots.size() == 1) << path;

        // Every cell of the file is one drawn tile.
        const std::string text = quarn::test::readText(from / path);
        int64_t cells = 0;
        // Counts the key in the committed file's raw text, independently of the importer. The
        // space before the colon is part of the pattern, so the count relies on that spacing.
        for (std::size_t at = text.find("\"piece\" :"); at != std::string::npos; at = text.find("\"piece\" :", at + 1))
            ++cells;
        int64_t withoutMesh = 0;
        EXPECT_EQ(placedTileNodes(prefab->roots[0], withoutMesh), cells) << path;
        EXPECT_EQ(withoutMesh, 0) << path;
    }
}

} // namespace
} // namespace duskmere
