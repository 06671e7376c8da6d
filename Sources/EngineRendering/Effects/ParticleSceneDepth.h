#pragma once
#include "EngineCore/Math/Mat4.h"
#include "EngineCore/Math/Vector.h"
#include "EngineGraphics/GPUResources.h"

#include <memory>

namespace quarn {

/// The depth of the opaque scene as a camera saw it before the main pass,
/// for the effects that read it (decals, particles).
struct ParticleSceneDepth {
    std::shared_ptr<GPUTexture> texture;
    /// The view-projection the depth was rendered with.
    Mat4 viewProjection;
    vec3 cameraPosition{0, 0, 0};
    /// (projection column 3 row 2, projection column 2 row 2): linearises depth.
    vec2 linear{0, 0};
};

} // namespace quarn
