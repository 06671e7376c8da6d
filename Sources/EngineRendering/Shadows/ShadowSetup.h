#pragma once
#include "EngineGraphics/RenderQuality.h"
#include "EngineRendering/Lighting/LightClusters.h"
#include "EngineRendering/Prep/RenderPrep.h"
#include "EngineRendering/SceneRenderer/SceneUniforms.h"
#include "EngineRendering/Shadows/ShadowAtlasLayout.h"
#include "EngineRendering/Shadows/ShadowCasterBatches.h"

#include <optional>
#include <vector>

namespace quarn {

struct DirectionalLight;

/// One view rendered into the shadow atlas.
struct ShadowTile {
    ShadowRect rect;
    /// World to atlas clip space.
    Mat4 clip;
    ShadowTileCulling culling;
};

struct ShadowStats {
    int64_t cascades = 0;
    int64_t spotShadows = 0;
    int64_t pointShadows = 0;
    int64_t tiles = 0;
    int64_t atlasWidth = 0;
    int64_t atlasHeight = 0;
    bool operator==(const ShadowStats&) const = default;
};

/// A frame's plan for the shadow atlas: which lights get shadows, their
/// tiles and matrices, and the uniform block the lit passes read.
struct ShadowSetup {
    /// The camera the shadows follow.
    struct Focus {
        Mat4 view;
        /// None: the directional light gets a single shadow box.
        std::optional<Mat4> projection;
        std::optional<Frustum> frustum;
    };
    struct SpotSlot {
        Mat4 matrix;
        vec4 params;
    };
    struct PointSlot {
        vec4 position;
        vec4 params;
    };

    ShadowAtlasLayout layout{1, 1, false};
    /// Cascades, then spot lights, then six faces per point light.
    std::vector<ShadowTile> tiles;
    ShadowUniforms base;
    std::vector<SpotSlot> spotSlots;
    std::vector<PointSlot> pointSlots;
    ShadowStats stats;

    /// None when nothing casts a shadow. Writes each light's shadow slot.
    static std::optional<ShadowSetup> build(const std::optional<DirectionalLight>& light, const vec3& toLight,
                                            const Focus& focus, std::vector<PunctualLight>& lights,
                                            const std::vector<RenderItem>& items, RenderQuality quality,
                                            bool showCascades);
    /// The whole block, with the local shadows in the clusters' light order.
    ShadowUniforms uniforms(const LightClusters& clusters) const;
};

} // namespace quarn
