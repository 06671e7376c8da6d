#include "Engine/EngineImporters.h"

#include "EngineAssets/Import/AssetImporterRegistry.h"
#include "EngineMeshBuild/Import/RegisterImporters.h"

#include <mutex>

namespace quarn {

void installEngineImporters() {
    static std::once_flag installed;
    std::call_once(installed, [] { AssetImporterRegistry::addBuiltInProvider(quarn_engineMeshBuild_registerImporters); });
}

} // namespace quarn
