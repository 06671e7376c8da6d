#version 450
// The selection outline's mask for skinned meshes: posed by this frame's
// palette from the skin block the scene renderer binds, then placed as the
// unskinned mask places it.
#include "../../EngineRendering/Shaders/scene_skin.glsl"

layout(push_constant) uniform OutlineMask {
    mat4 viewProj;
    vec4 color;
} outline;

layout(location = 0) in vec3 position;
layout(location = 3) in vec4 model0;
layout(location = 4) in vec4 model1;
layout(location = 5) in vec4 model2;
layout(location = 6) in vec4 model3;

void main() {
    vec3 posed = skinApply(skinCurrent, joints, weights, vec4(position, 1.0));
    gl_Position = outline.viewProj * (mat4(model0, model1, model2, model3) * vec4(posed, 1.0));
}
