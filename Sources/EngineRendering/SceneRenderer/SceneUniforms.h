#pragma once
#include "EngineCore/Math/Mat4.h"

#include <array>
#include <cstddef>

namespace quarn {

/// The shadow constants every lit pass reads: cascades, then the local
/// shadows. Matrices start as the identity, everything else as zero.
struct ShadowUniforms {
    std::array<Mat4, 4> cascadeMatrices{};
    std::array<Mat4, 8> spotMatrices{};
    vec4 cascadeSplits{0, 0, 0, 0};
    vec4 cascadeBlendStarts{0, 0, 0, 0};
    vec4 cascadeNormalOffsets{0, 0, 0, 0};
    vec4 cascadeBiases{0, 0, 0, 0};
    /// Dotted with (world position, 1): the view depth that picks a cascade.
    vec4 depthRow{0, 0, 0, 0};
    /// (cascades, 0, shadowed spots, shadowed points).
    vec4 info{0, 0, 0, 0};
    /// (1 / width, 1 / height, filter radius, cascade colouring).
    vec4 atlas{0, 0, 0, 0};
    vec4 tiles{0, 0, 0, 0};
    vec4 faces{0, 0, 0, 0};
    vec4 local{0, 0, 0, 0};
    std::array<vec4, 8> spotParams{};
    std::array<vec4, 4> pointPositions{};
    std::array<vec4, 4> pointParams{};
};
static_assert(sizeof(ShadowUniforms) == 1184);
static_assert(offsetof(ShadowUniforms, spotMatrices) == 256 && offsetof(ShadowUniforms, cascadeSplits) == 768);
static_assert(offsetof(ShadowUniforms, depthRow) == 832 && offsetof(ShadowUniforms, atlas) == 864);
static_assert(offsetof(ShadowUniforms, local) == 912 && offsetof(ShadowUniforms, spotParams) == 928);
static_assert(offsetof(ShadowUniforms, pointPositions) == 1056 && offsetof(ShadowUniforms, pointParams) == 1120);

struct ReflectionPass;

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

    /// The four reflection constants of a mirrored view.
    void setReflection(const ReflectionPass& pass);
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
    /// The UV transform rows; w: the packed edge wear (0 without).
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
