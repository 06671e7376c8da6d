// The clustered point and spot lights at uniforms 3 to 7, as the renderer
// binds them: in the fragment stage for meshes, the vertex stage for particles.
#ifndef QUARN_SCENE_LIGHTS_GLSL
#define QUARN_SCENE_LIGHTS_GLSL
#include "../../EngineBackends/Shaders/bindings.glsl"
// Lit particles read the same bindings in the vertex stage.
#ifndef SCENE_LIGHTING_SET
#define SCENE_LIGHTING_SET QUARN_FRAGMENT_SET
#endif

layout(std140, set = SCENE_LIGHTING_SET, binding = QUARN_UNIFORM(3)) uniform SceneLightPositions {
    vec4 lightPositions[1024]; // xyz, 1 / range²
};
layout(std140, set = SCENE_LIGHTING_SET, binding = QUARN_UNIFORM(4)) uniform SceneLightColors {
    vec4 lightColors[1024]; // rgb, cone scale
};
layout(std140, set = SCENE_LIGHTING_SET, binding = QUARN_UNIFORM(5)) uniform SceneLightDirections {
    vec4 lightDirections[1024]; // xyz, cone offset
};
layout(std140, set = SCENE_LIGHTING_SET, binding = QUARN_UNIFORM(6)) uniform SceneLightCells {
    uvec4 cellWords[1024]; // count << 16 | first
};
layout(std140, set = SCENE_LIGHTING_SET, binding = QUARN_UNIFORM(7)) uniform SceneLightIndices {
    uvec4 indexWords[1024]; // three 10-bit light indices per word
};

#endif
