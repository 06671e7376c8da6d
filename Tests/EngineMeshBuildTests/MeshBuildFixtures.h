#pragma once
// Mesh builds read from the fixtures folder, as the importer reads them.
#include "EngineAssets/MeshBuilds/MeshBuild.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <fstream>
#include <sstream>
#include <string>

namespace quarn::meshbuildtest {

inline MeshBuild meshBuildFixture(const std::string& name) {
    std::ifstream file(std::string(QUARN_FIXTURES_DIR) + "/MeshBuild/" + name, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return AssetJSON::decodeFile<MeshBuild>(bytes.str());
}

} // namespace quarn::meshbuildtest
