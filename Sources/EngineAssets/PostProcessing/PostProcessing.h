#pragma once
#include "EngineCore/Math/Mat4.h"
#include "EngineGraphics/GPUResources.h"

#include <functional>
#include <memory>
#include <optional>

namespace quarn {

class AssetDatabase;

/// The host's post-processing chain, as far as the scene renderer touches
/// it. Made by the host, never by the renderer; the passes come with
/// post-processing.
class PostProcessor {
public:
    /// The scene depth that depth of field reads, with its projection.
    struct Depth {
        std::shared_ptr<GPUTexture> texture;
        Mat4 projection = Mat4::identity;
    };

    /// Cleared by the renderer at the start of every frame.
    std::optional<Depth> sceneDepth;
    /// Where assets are resolved from; not kept alive by the chain.
    std::weak_ptr<AssetDatabase> assets;
    /// Runs first on the scene texture; a texture it returns replaces the
    /// scene for every later pass.
    std::function<std::shared_ptr<GPUTexture>(const std::shared_ptr<GPUTexture>&)> sceneEffect;
};

} // namespace quarn
