#version 450
// Depth only: the caster's position through the pass's view-projection.
#include "../../EngineBackends/Shaders/bindings.glsl"

layout(std140, set = QUARN_VERTEX_SET, binding = QUARN_PASS_UNIFORMS) uniform ShadowPass {
    mat4 viewProj;
    mat4 lightViewProj;
} pass;

layout(location = 0) in vec3 position;
layout(location = 3) in vec4 model0;
layout(location = 4) in vec4 model1;
layout(location = 5) in vec4 model2;
layout(location = 6) in vec4 model3;

void main() {
    gl_Position = pass.viewProj * (mat4(model0, model1, model2, model3) * vec4(position, 1.0));
}
