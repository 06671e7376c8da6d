#pragma once
// A small project for the piece loader: files under Assets with a path
// table, and a test importer for ".piece" files that reads a PrefabAsset
// from its file, or acts on a word ("fail", "self", "reads:<file>") so the
// loader's handling of failures, cycles and dependencies shows.
#include "EngineAssets/Database/AssetSidecar.h"
#include "EngineAssets/Import/AssetImporterRegistry.h"
#include "EngineMeshBuild/GridMaps/PieceLoader.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "Support/TestSupport.h"

#include <map>
#include <memory>
#include <string>

namespace quarn::piecetest {

struct PieceTestSettings {
    double scale = 1.0;

    void encode(Encoder& encoder) const {
        auto c = encoder.container();
        c.encode(scale, "scale");
    }
    static PieceTestSettings decode(Decoder& decoder) {
        auto c = decoder.container();
        PieceTestSettings s;
        s.scale = c.decodeIfPresent<double>("scale").value_or(s.scale);
        return s;
    }
    bool operator==(const PieceTestSettings&) const = default;
};

struct PieceTestState {
    int runs = 0;
    PieceLoader* loader = nullptr;
    std::vector<double> scales;
    /// What a "self" piece got when it asked for itself.
    std::vector<bool> innerAnswers;
    std::vector<std::filesystem::path> artifactFolders;
};

struct PieceTestImporter {
    using Settings = PieceTestSettings;
    std::shared_ptr<PieceTestState> state;

    std::string name() const { return "piece-test"; }
    std::vector<std::string> fileExtensions() const { return {"piece", "gridmap"}; }
    int64_t version() const { return 1; }
    Settings defaultSettings() const { return {}; }
    ImportedAsset importAsset(ImportContext& context, const Settings& settings) const {
        ++state->runs;
        state->scales.push_back(settings.scale);
        state->artifactFolders.push_back(context.artifactsDirectory);
        std::vector<uint8_t> bytes = context.data();
        std::string text(bytes.begin(), bytes.end());
        // Something left behind in the scratch folder, as real importers do.
        test::writeText(context.artifactsDirectory / "artifact.bin", "x");
        if (text == "fail") throw std::runtime_error("no good");
        if (text.starts_with("reads:")) {
            (void)context.readDependency(text.substr(6));
            throw std::runtime_error("failed after reading");
        }
        if (text == "self") state->innerAnswers.push_back(state->loader->imported(context.assetID) != nullptr);
        ImportedAsset asset;
        if (text.starts_with("{")) {
            asset.add("prefab/main", "Main", AssetObject::prefab(AssetJSON::decodeFile<PrefabAsset>(text)));
            asset.main = "prefab/main";
        } else {
            asset.add("mesh/body", "Body", AssetObject::mesh(*MeshGeometry::builtin(MeshHandle("cube"))));
            asset.main = "mesh/body";
        }
        return asset;
    }
};

inline std::string prefabText(const PrefabAsset& prefab) { return AssetJSON::encode(prefab); }

/// A project folder with files by asset path; ids numbered in order of
/// adding. The map itself is Levels/Crypt.gridmap.
struct PieceTestProject {
    test::TemporaryFolder tmp;
    std::filesystem::path assets = tmp.path() / "Game" / "Assets";
    std::map<std::string, AssetID> ids;
    std::shared_ptr<PieceTestState> state = std::make_shared<PieceTestState>();
    AssetID mapID{0xAA, 0xBB};
    std::optional<std::filesystem::path> cacheDirectory;

    PieceTestProject() {
        add("Levels/Crypt.gridmap", "{}");
        std::filesystem::create_directories(tmp.path() / "Game" / "Library");
    }

    AssetID add(const std::string& path, const std::string& text) {
        test::writeText(assets / path, text);
        return listed(path);
    }
    /// In the table without a file.
    AssetID listed(const std::string& path) {
        auto [it, added] = ids.try_emplace(path, AssetID(0x100, uint64_t(ids.size() + 1)));
        return it->second;
    }
    void sidecar(const std::string& path, const std::string& text) { test::writeText(assets / (path + ".meta"), text); }

    ImportContext context() const {
        AssetPathTable::Map table(ids.begin(), ids.end());
        table["Levels/Crypt.gridmap"] = mapID;
        return ImportContext(mapID, assets / "Levels/Crypt.gridmap", "Levels/Crypt.gridmap",
                             tmp.path() / "Game/Library/Artifacts/map", cacheDirectory, AssetPathTable(table));
    }
    AssetImporterRegistry registry() const {
        AssetImporterRegistry r;
        r.registerImporter(PieceTestImporter{state});
        return r;
    }
    std::shared_ptr<PieceLoader> loader() {
        auto made = std::make_shared<PieceLoader>(context(), registry());
        state->loader = made.get();
        return made;
    }
};

} // namespace quarn::piecetest
