// Real projects on disk for the cook's tests: the landed importers (mesh
// builds included) over a temporary folder, opened by the real database.
#pragma once
#include "Engine/Cooking/AssetCooker.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Import/AssetImporterRegistry.h"
#include "EngineCore/Images/Image.h"
#include "EngineMeshBuild/Import/RegisterImporters.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "Support/GLTFGenerator.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quarn::cooktest {

namespace fs = std::filesystem;

inline constexpr const char* emptyScene = R"({"entities": [], "format": "Quarn.Scene", "version": 2})";

/// A PNG of one shade, `side` pixels square.
inline std::string png(uint8_t shade, int side = 2) {
    const std::vector<uint8_t> bytes =
        Image(side, side, std::vector<uint8_t>(std::size_t(side * side * 4), shade)).pngData();
    return std::string(bytes.begin(), bytes.end());
}

/// One triangle; its buffer in `binName` beside it when given (a file the
/// importer reads as a dependency), else inline.
inline std::string triangleGLTF(const std::string& binName = "", std::string* bin = nullptr) {
    quarn::test::GLTFBuilder b;
    const int positions = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
    const int indices = b.indices({0, 1, 2});
    b.mesh("\"POSITION\": " + std::to_string(positions), "\"indices\": " + std::to_string(indices));
    b.node("\"mesh\": 0");
    b.scenes.push_back("{\"nodes\": [0]}");
    if (binName.empty()) return b.json();
    if (bin) *bin = std::string(b.bin.begin(), b.bin.end());
    return b.text(binName);
}

/// The landed importers with the mesh-build ones.
inline AssetImporterRegistry cookImporters() {
    AssetImporterRegistry registry = AssetImporterRegistry::builtIn();
    quarn_engineMeshBuild_registerImporters(registry);
    return registry;
}

/// A project folder "Game" in a temporary folder.
struct CookProject {
    quarn::test::TemporaryFolder tmp;
    fs::path root = tmp.path() / "Game";
    std::unique_ptr<AssetDatabase> db;

    explicit CookProject(const std::string& name = "Demo") {
        quarn::test::writeText(root / "Project.json",
                               R"({"format": "Quarn.Project", "name": ")" + name + R"(", "version": 1})");
    }

    fs::path assets() const { return root / "Assets"; }
    void write(const std::string& path, const std::string& bytes) const {
        quarn::test::writeText(assets() / path, bytes);
    }
    /// A source with a sidecar of a fixed id and importer settings.
    void write(const std::string& path, const std::string& bytes, AssetID id, const std::string& importer,
               const std::string& settings) const {
        write(path, bytes);
        quarn::test::writeText(assets() / (path + ".meta"), R"({"id": ")" + id.description() + R"(", "importer": ")" +
                                                                importer + R"(", "settings": )" + settings +
                                                                R"(, "version": 1})");
    }
    /// Opens (or scans again) the database; `import` also imports into the
    /// Library, as the editor does.
    AssetDatabase& open(bool import = false) {
        if (!db) db = std::make_unique<AssetDatabase>(Project::open(root), cookImporters());
        if (import) db->refresh();
        else db->scan();
        return *db;
    }
    AssetID id(const std::string& path) const { return db->idForPath(path).value(); }
    CookPlan plan(CookOptions options) {
        if (!db) open();
        return AssetCooker::plan(*db, options);
    }
    fs::path cache(const std::string& family, const std::string& path) const {
        return root / "Library/Cooked" / family / id(path).description();
    }
};

/// Options for one scene, with the given target family and texture mode.
inline CookOptions cookOptions(std::vector<std::string> scenes, std::vector<std::string> include = {},
                               TextureFamily family = TextureFamily::bc,
                               TextureCookMode textures = TextureCookMode::compress) {
    CookOptions options;
    options.scenes = std::move(scenes);
    options.include = std::move(include);
    options.target = CookTarget(CookPlatform::linux, family);
    options.textures = textures;
    return options;
}

inline const CookPlan::Source& sourceOf(const CookPlan& plan, const CookProject& project, const std::string& path) {
    return plan.sources.at(project.id(path));
}

inline std::string bytesText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

} // namespace quarn::cooktest
