#include "Engine/EngineImporters.h"

#include "EngineAssets/Import/AssetImporterRegistry.h"
#include "EngineAssets/VisualScript/VisualScriptNodes.h"
#include "EngineMeshBuild/Import/RegisterImporters.h"

#include <mutex>

namespace quarn {

void installEngineImporters() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        AssetImporterRegistry::addBuiltInProvider(quarn_engineMeshBuild_registerImporters);
        // A script's import checks its nodes against the catalogue: without
        // the engine's own nodes every UI, dialogue or timeline node would
        // be reported as of unknown type.
        VisualScriptNodes::registerEngineNodes();
    });
}

} // namespace quarn
