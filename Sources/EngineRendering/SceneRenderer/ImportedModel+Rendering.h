#pragma once
#include "EngineAssets/Models/ImportedModel+World.h"

#include <memory>
#include <string>
#include <vector>

namespace quarn {

class SceneRenderer;
class GPUTexture;

/// Registers every primitive with indices under "{prefix}/mesh{m}.{p}",
/// every material under "{prefix}/material{i}" (its primary texture's
/// sampler, its references answered from `textures` by index) and the glTF
/// default material under "{prefix}/default"; answers the handles for
/// `instantiate`. Registration errors pass on. Main thread only.
ModelHandles registerWith(const ImportedModel& model, SceneRenderer& renderer, const std::string& keyPrefix,
                          const std::vector<std::shared_ptr<GPUTexture>>& textures);

} // namespace quarn
