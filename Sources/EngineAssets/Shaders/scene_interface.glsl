// What every mesh vertex program and every mesh fragment program share: the
// frame block, the material block, the instance inputs and the varyings.
#ifndef QUARN_SCENE_INTERFACE_GLSL
#define QUARN_SCENE_INTERFACE_GLSL
#include "../../EngineBackends/Shaders/bindings.glsl"

// The shadow block: cascades, then the local shadows.
struct SceneShadows {
    mat4 cascadeMatrices[4];  // world to tile-local texture coordinates and depth
    mat4 spotMatrices[8];
    vec4 cascadeSplits;       // far view depth per cascade
    vec4 cascadeBlendStarts;
    vec4 cascadeNormalOffsets;
    vec4 cascadeBiases;
    vec4 depthRow;            // dot with (world position, 1): view depth
    vec4 info;                // cascades, 0, shadowed spots, shadowed points
    vec4 atlas;               // 1 / size, filter radius, cascade colouring
    vec4 tiles;               // cascade tile size, spot tile size (atlas units)
    vec4 faces;               // point face size (atlas units), border scale
    vec4 local;               // normal offset and bias of local shadows, in texels
    vec4 spotParams[8];       // tile origin, texels per distance
    vec4 pointPositions[4];   // position, texels per distance
    vec4 pointParams[4];      // block origin, depth a and b
};

#define SCENE_FRAME_BLOCK                                                                     \
    {                                                                                         \
        mat4 viewProj;                                                                        \
        mat4 lightViewProj;                                                                   \
        mat4 currentViewProj;                                                                 \
        mat4 previousViewProj;                                                                \
        vec4 lightDir;     /* xyz towards the sun, w intensity */                             \
        vec4 lightColor;   /* w: 1 with cascades */                                           \
        vec4 cameraPos;    /* w: fog base height */                                           \
        vec4 fogColor;     /* w: density */                                                   \
        vec4 skyColor;     /* w: ambient intensity */                                         \
        vec4 groundColor;  /* w: fog height falloff */                                        \
        vec4 shadowParams;                                                                    \
        vec4 viewDepth;                                                                       \
        vec4 clusterScale;                                                                    \
        vec4 clusterGrid;                                                                     \
        SceneShadows shadows;                                                                 \
        vec4 environment;                                                                     \
        mat4 reflectionViewProj;                                                              \
        vec4 reflectionPlane;                                                                 \
        vec4 reflectionParams;                                                                \
        vec4 reflectionExtra;                                                                 \
        vec4 probes;                                                                          \
    }

#ifdef SCENE_VERTEX_STAGE
layout(std140, set = QUARN_VERTEX_SET, binding = QUARN_PASS_UNIFORMS) uniform SceneFrame SCENE_FRAME_BLOCK frame;

layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 uv;
layout(location = 13) in vec4 tangent;
layout(location = 3) in vec4 model0;
layout(location = 4) in vec4 model1;
layout(location = 5) in vec4 model2;
layout(location = 6) in vec4 model3;
layout(location = 7) in vec4 previousModel0;
layout(location = 8) in vec4 previousModel1;
layout(location = 9) in vec4 previousModel2;
layout(location = 10) in vec4 previousModel3;
layout(location = 11) in vec4 instanceColor;
layout(location = 12) in vec4 instanceParams;

#define SCENE_VARYING out
#else
layout(std140, set = QUARN_FRAGMENT_SET, binding = QUARN_PASS_UNIFORMS) uniform SceneFrame SCENE_FRAME_BLOCK frame;

// Decal programs hold their own block at uniform 2.
#ifndef SCENE_DECAL_FRAGMENT
// A program whose uniform 2 holds more than these seven vectors defines
// SCENE_MATERIAL_EXTRA as the members that follow them.
layout(std140, set = QUARN_FRAGMENT_SET, binding = QUARN_UNIFORM(2)) uniform SceneMaterial {
    vec4 baseColor;
    vec4 params;   // checker, emissive, translucency or specular, shininess
    vec4 uvRow0;
    vec4 uvRow1;
    vec4 surface;  // metallic, roughness, normal scale, occlusion strength
    vec4 emissive; // w: 1 for physically based shading
    vec4 flags;    // alpha cutoff, has normal map, normal encoding, reflected
#ifdef SCENE_MATERIAL_EXTRA
    SCENE_MATERIAL_EXTRA
#endif
} material;
#endif

layout(set = QUARN_FRAGMENT_SET, binding = QUARN_SAMPLER(1)) uniform sampler materialSampler;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(1)) uniform texture2D baseColorMap;

#define SCENE_VARYING in
#endif

// The varyings, at the locations the material-graph templates read.
layout(location = 0) SCENE_VARYING vec3 worldPosition;
layout(location = 1) SCENE_VARYING vec3 worldNormal;
layout(location = 2) SCENE_VARYING vec2 textureCoordinates;
layout(location = 3) SCENE_VARYING vec4 vertexColor;
layout(location = 4) SCENE_VARYING vec4 worldTangent;
layout(location = 5) flat SCENE_VARYING vec4 surfaceParams;
layout(location = 6) SCENE_VARYING vec4 currentClip;
layout(location = 7) SCENE_VARYING vec4 previousClip;

#ifndef SCENE_VERTEX_STAGE
// Previous minus current position in texture coordinates (y down).
vec2 sceneMotion() {
    vec2 current = currentClip.xy / currentClip.w;
    vec2 previous = previousClip.xy / previousClip.w;
    return (previous - current) * vec2(0.5, -0.5);
}
#endif

#endif
