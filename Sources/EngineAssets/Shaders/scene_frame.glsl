// The frame block every scene pass reads as its pass uniforms, with the
// shadow block inside it.
#ifndef QUARN_SCENE_FRAME_GLSL
#define QUARN_SCENE_FRAME_GLSL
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

#endif
