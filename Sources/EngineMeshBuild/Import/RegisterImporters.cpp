#include "EngineMeshBuild/Import/RegisterImporters.h"

#include "EngineMeshBuild/Characters/CharacterImporter.h"
#include "EngineMeshBuild/GridMaps/GridMapImporter.h"
#include "EngineMeshBuild/Grooms/GroomImporter.h"
#include "EngineMeshBuild/Import/MeshBuildImporter.h"
#include "EngineMeshBuild/Import/TerrainImporter.h"
#include "EngineMeshBuild/Textures/ProceduralTextureImporter.h"

// The order is fixed: "proctex", "meshbuild", "terrain", "gridmap", "path",
// "character", "groom"; each importer takes its place as it arrives.
extern "C" void quarn_engineMeshBuild_registerImporters(quarn::AssetImporterRegistry& registry) {
    registry.registerImporter(quarn::ProceduralTextureImporter{});
    registry.registerImporter(quarn::MeshBuildImporter{});
    registry.registerImporter(quarn::TerrainImporter{});
    registry.registerImporter(quarn::GridMapImporter{});
    registry.registerImporter(quarn::CharacterImporter{});
    registry.registerImporter(quarn::GroomImporter{});
}
