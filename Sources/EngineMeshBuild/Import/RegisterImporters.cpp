#include "EngineMeshBuild/Import/RegisterImporters.h"

#include "EngineMeshBuild/GridMaps/GridMapImporter.h"
#include "EngineMeshBuild/Import/MeshBuildImporter.h"

// The order is fixed: "proctex", "meshbuild", "terrain", "gridmap", "path",
// "character", "groom"; each importer takes its place as it arrives.
extern "C" void quarn_engineMeshBuild_registerImporters(quarn::AssetImporterRegistry& registry) {
    registry.registerImporter(quarn::MeshBuildImporter{});
    registry.registerImporter(quarn::GridMapImporter{});
}
