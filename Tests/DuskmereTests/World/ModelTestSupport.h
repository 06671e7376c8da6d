#pragma once
// Models for the game's tests: the shipped mesh builds with their sidecars,
// imported by the real importer; or, where a hand-made tree shows a case more
// simply, a ".meshbuild" file holding a prefab in its stored JSON form (or,
// with "{}" or "[]", an empty one), made into the asset's main object by a
// test importer; and a booted game whose database knows both.
#include "Duskmere/World/Level.h"
#include "Duskmere/World/Player.h"
#include "DuskmereTests/Shell/ShellTestSupport.h"
#include "EngineAssets/Import/AssetImporter.h"
#include "EngineAssets/Import/AssetImporterRegistry.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>

namespace duskmere::test {

struct MeshBuildImporter {
    using Settings = quarn::NoImportSettings;
    std::string name() const { return "meshbuild-test"; }
    std::vector<std::string> fileExtensions() const { return {"meshbuild"}; }
    int64_t version() const { return 1; }

    quarn::ImportedAsset importAsset(quarn::ImportContext& context, const Settings&) const {
        const std::vector<uint8_t> bytes = context.data();
        quarn::ImportedAsset asset;
        asset.add("prefab", std::nullopt,
                  quarn::AssetObject::prefab(quarn::AssetJSON::decodeFile<quarn::PrefabAsset>(
                      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))));
        asset.main = "prefab";
        return asset;
    }
};

/// The shipped models at those asset paths ("Models/..."), each with its
/// sidecar, as files for a test project: the sidecars name the real importer.
inline std::map<std::string, std::string> shippedModels(std::initializer_list<std::string> paths) {
    std::map<std::string, std::string> files;
    const fs::path assets = fs::path(DUSKMERE_PROJECT_DIR) / "Assets";
    for (const std::string& path : paths) {
        files.emplace(path, quarn::test::readText(assets / path));
        files.emplace(path + ".meta", quarn::test::readText(assets / (path + ".meta")));
    }
    return files;
}

/// Whether every renderer at or below the entity is shown (true) or every
/// one hidden (false); a mix, or none at all, fails the test.
inline bool shownBelow(const quarn::World& world, quarn::Entity entity) {
    int64_t shown = 0, hidden = 0;
    std::vector<quarn::Entity> stack = {entity};
    while (!stack.empty()) {
        const quarn::Entity e = stack.back();
        stack.pop_back();
        if (const quarn::MeshRenderer* r = world.find<quarn::MeshRenderer>(e)) ++(r->isVisible ? shown : hidden);
        const std::vector<quarn::Entity>& children = world.children(e);
        stack.insert(stack.end(), children.begin(), children.end());
    }
    if (shown + hidden == 0 || (shown > 0 && hidden > 0))
        ADD_FAILURE() << shown << " renderers shown and " << hidden << " hidden below the node";
    return shown > 0;
}

/// The renderers at or below the entity.
inline std::vector<const quarn::MeshRenderer*> renderersBelow(const quarn::World& world, quarn::Entity entity) {
    std::vector<const quarn::MeshRenderer*> out;
    std::vector<quarn::Entity> stack = {entity};
    while (!stack.empty()) {
        const quarn::Entity e = stack.back();
        stack.pop_back();
        if (const quarn::MeshRenderer* r = world.find<quarn::MeshRenderer>(e)) out.push_back(r);
        const std::vector<quarn::Entity>& children = world.children(e);
        stack.insert(stack.end(), children.begin(), children.end());
    }
    return out;
}

/// A database over the project with the test importer beside the standard
/// ones.
inline std::shared_ptr<quarn::AssetDatabase> openWithModels(const GameProject& project) {
    quarn::AssetImporterRegistry importers = quarn::AssetImporterRegistry::standard();
    importers.registerImporter(MeshBuildImporter{});
    auto db = std::make_shared<quarn::AssetDatabase>(quarn::Project::open(project.root()), importers);
    const quarn::AssetScanReport report = db->refresh();
    for (const quarn::AssetScanReport::Failure& f : report.errors)
        ADD_FAILURE() << "import of " << f.path << " failed: " << f.message;
    return db;
}

/// A prefab node in the stored JSON form; with `drawn`, it has a mesh.
inline std::string prefabNode(const std::string& name, bool drawn, const std::string& children = "",
                              const std::string& position = "[0, 0, 0]") {
    std::string node = "{\"name\": \"" + name + "\", \"transform\": {\"position\": " + position +
                       ", \"rotation\": [0, 0, 0, 1], \"scale\": [1, 1, 1]}";
    if (drawn)
        node += ", \"mesh\": \"asset:000000000000000000000000000000aa\", "
                "\"material\": \"asset:000000000000000000000000000000bb\"";
    node += ", \"children\": [" + children + "]";
    return node + "}";
}

inline std::string prefabFile(const std::string& roots) { return "{\"roots\": [" + roots + "]}"; }

/// The knight with every joint the game turns, each drawn.
inline std::string knightPrefab() {
    auto n = [](const std::string& name, const std::string& children = "") { return prefabNode(name, true, children); };
    const std::string armR = n("shoulderR", n("elbowR", n("sword")));
    const std::string armL = n("shoulderL", n("elbowL", n("shield", n("shieldEmblem"))));
    const std::string legs = n("hipL", n("kneeL")) + ", " + n("hipR", n("kneeR"));
    const std::string torso = n("torso", n("head") + ", " + armR + ", " + armL + ", " + n("vineCharm"));
    return prefabFile(n("body", n("pelvis", torso + ", " + legs)));
}

/// A booted game on the hub scene whose database serves the given models
/// (asset path to file text).
struct ModelBench {
    GameProject project;
    std::unique_ptr<Session> session;
    DuskmereGame* game = nullptr;

    explicit ModelBench(const std::map<std::string, std::string>& models = {}) {
        for (const auto& [path, text] : models) project.write(path, text);
        session = std::make_unique<Session>(openWithModels(project));
        session->load("Scenes/hub.scene");
        session->frame();
        game = session->game();
    }
};

/// Swaps the booted game's level for one built from `grid` under the hub's
/// entry, and its player for a fresh one standing on `start`.
inline Player& standOnMap(DuskmereGame& game, const std::string& grid, Tile start) {
    if (game.level) game.level->teardown(game);
    game.level = std::make_unique<Level>("hub", LevelGrid("hub", grid), game, false);
    game.player = std::make_unique<Player>(game);
    game.player->place(start, game);
    return *game.player;
}

} // namespace duskmere::test
