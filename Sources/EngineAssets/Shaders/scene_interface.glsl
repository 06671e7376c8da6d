// What every mesh vertex program and every mesh fragment program share: the
// frame block, the material block, the instance inputs and the varyings.
#ifndef QUARN_SCENE_INTERFACE_GLSL
#define QUARN_SCENE_INTERFACE_GLSL
#include "scene_frame.glsl"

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
// Uniform values that decide a branch or a loop's count reach it through
// here. Lavapipe folds such values into the program each time a pipeline is
// bound and builds it anew, never freeing the copy it replaces: memory grows
// by megabytes with every draw. No fragment has a negative w, so the value
// is unchanged, but the driver can no longer trace it to a buffer.
float sceneRuntime(float uniformValue) { return gl_FragCoord.w < 0.0 ? 0.0 : uniformValue; }
int sceneRuntime(int uniformValue) { return gl_FragCoord.w < 0.0 ? 0 : uniformValue; }
bool sceneRuntime(bool uniformValue) { return gl_FragCoord.w < 0.0 ? false : uniformValue; }

// Previous minus current position in texture coordinates (y down).
vec2 sceneMotion() {
    vec2 current = currentClip.xy / currentClip.w;
    vec2 previous = previousClip.xy / previousClip.w;
    return (previous - current) * vec2(0.5, -0.5);
}
#endif

#endif
