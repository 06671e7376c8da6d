#pragma once
#include "EngineCore/Mat4.h"

#include <array>
#include <cstddef>

namespace quarn {

/// The shadow constants the lit passes read; zero until a frame has a plan.
struct ShadowUniforms {
    std::array<vec4, 74> lanes{};
};
static_assert(sizeof(ShadowUniforms) == 1184);

/// The frame constants every mesh shader reads (the pass's uniform block).
struct FrameUniforms {
    Mat4 viewProj = Mat4::identity;
    Mat4 lightViewProj = Mat4::identity;
    Mat4 currentViewProj = Mat4::identity;
    Mat4 previousViewProj = Mat4::identity;
    vec4 lightDir{0, 0, 0, 0};
    vec4 lightColor{0, 0, 0, 0};
    vec4 cameraPos{0, 0, 0, 0};
    vec4 fogColor{0, 0, 0, 0};
    vec4 skyColor{0, 0, 0, 0};
    vec4 groundColor{0, 0, 0, 0};
    vec4 shadowParams{0, 0, 0, 0};
    vec4 viewDepth{0, 0, 0, 0};
    vec4 clusterScale{0, 0, 0, 0};
    vec4 clusterGrid{0, 0, 0, 0};
    ShadowUniforms shadows;
    vec4 environment{0, 0, 0, 0};
    Mat4 reflectionViewProj = Mat4::identity;
    vec4 reflectionPlane{0, 0, 0, 0};
    vec4 reflectionParams{0, 0, 0, 0};
    vec4 reflectionExtra{0, 0, 0, 0};
    vec4 probes{0, 0, 0, 0};
};
static_assert(sizeof(FrameUniforms) == 1744);
static_assert(offsetof(FrameUniforms, lightDir) == 256 && offsetof(FrameUniforms, shadowParams) == 352);
static_assert(offsetof(FrameUniforms, clusterGrid) == 400 && offsetof(FrameUniforms, shadows) == 416);
static_assert(offsetof(FrameUniforms, environment) == 1600 && offsetof(FrameUniforms, reflectionViewProj) == 1616);
static_assert(offsetof(FrameUniforms, reflectionExtra) == 1712 && offsetof(FrameUniforms, probes) == 1728);

struct Material;

/// The material constants of the "mesh" fragment programs (uniform 2).
struct MaterialUniforms {
    vec4 baseColor{1, 1, 1, 1};
    /// (checker, emissive, translucency or specular, shininess).
    vec4 params{0, 0, 0, 0};
    vec4 uvRow0{1, 0, 0, 0};
    vec4 uvRow1{0, 1, 0, 0};
    /// (metallic, roughness, normal scale, occlusion strength).
    vec4 surface{0, 0, 0, 0};
    /// xyz emission; w 1 for physically based shading.
    vec4 emissive{0, 0, 0, 0};
    /// (alpha cutoff, has normal map, normal encoding, reflected).
    vec4 flags{0, 0, 0, 0};

    MaterialUniforms() = default;
    MaterialUniforms(const Material& material, bool reflected);
};
static_assert(sizeof(MaterialUniforms) == 112 && offsetof(MaterialUniforms, flags) == 96);

} // namespace quarn
