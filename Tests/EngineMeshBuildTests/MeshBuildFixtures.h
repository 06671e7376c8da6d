#pragma once
// Mesh builds read from the fixtures folder, as the importer reads them.
#include "EngineAssets/Import/AssetImporterRegistry.h"
#include "EngineAssets/MeshBuilds/MeshBuild.h"
#include "EngineMeshBuild/Import/RegisterImporters.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <fstream>
#include <sstream>
#include <string>

namespace quarn::meshbuildtest {

/// The built-in importers with this module's, as a project's database has them.
inline AssetImporterRegistry meshBuildRegistry() {
    AssetImporterRegistry registry = AssetImporterRegistry::builtIn();
    quarn_engineMeshBuild_registerImporters(registry);
    return registry;
}

inline MeshBuild meshBuildFixture(const std::string& name) {
    std::ifstream file(std::string(QUARN_FIXTURES_DIR) + "/MeshBuild/" + name, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return AssetJSON::decodeFile<MeshBuild>(bytes.str());
}

} // namespace quarn::meshbuildtest
