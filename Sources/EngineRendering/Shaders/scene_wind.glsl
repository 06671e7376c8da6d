// The wind block's vertex-stage view: the material's constants come first
// (the fragment stage reads them as its material block), then the plant,
// the scene's wind and the two wind times.
#ifndef QUARN_SCENE_WIND_GLSL
#define QUARN_SCENE_WIND_GLSL
#include "../../EngineBackends/Shaders/bindings.glsl"
#include "wind_sway.glsl"

layout(std140, set = QUARN_VERTEX_SET, binding = QUARN_UNIFORM(2)) uniform SceneWind {
    vec4 materialConstants[8];
    vec4 plant;
    vec4 axis;
    vec4 wind;
    vec4 times;
} windBlock;

vec3 windOffset(vec3 p, mat4 model, float t) {
    return windSwayOffset(p, windBlock.plant, windBlock.axis, windBlock.wind, model, t);
}

#endif
