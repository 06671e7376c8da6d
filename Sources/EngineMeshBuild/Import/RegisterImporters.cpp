#include "EngineMeshBuild/Import/RegisterImporters.h"

#include "EngineMeshBuild/Grooms/GroomImporter.h"
#include "EngineMeshBuild/Import/MeshBuildImporter.h"
#include "EngineMeshBuild/Import/PathBuildImporter.h"
#include "EngineMeshBuild/Textures/ProceduralTextureImporter.h"

// The order is fixed: "proctex", "meshbuild", "terrain", "gridmap", "path",
// "character", "groom"; each importer takes its place as it arrives.
extern "C" void quarn_engineMeshBuild_registerImporters(quarn::AssetImporterRegistry& registry) {
    registry.registerImporter(quarn::ProceduralTextureImporter{});
    registry.registerImporter(quarn::MeshBuildImporter{});
    registry.registerImporter(quarn::PathBuildImporter{});
    registry.registerImporter(quarn::GroomImporter{});
}
