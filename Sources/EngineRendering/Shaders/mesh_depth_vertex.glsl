// The depth programs' vertex stage: the pass's view-projection, and the
// varyings a cut-out fragment reads. A program may define DEPTH_OFFSET(p,
// model) to displace model-space positions.
#include "../../EngineBackends/Shaders/bindings.glsl"

layout(std140, set = QUARN_VERTEX_SET, binding = QUARN_PASS_UNIFORMS) uniform ShadowPass {
    mat4 viewProj;
    mat4 lightViewProj;
} pass;

layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 uv;
layout(location = 13) in vec4 tangent;
layout(location = 3) in vec4 model0;
layout(location = 4) in vec4 model1;
layout(location = 5) in vec4 model2;
layout(location = 6) in vec4 model3;
layout(location = 11) in vec4 instanceColor;

layout(location = 0) out vec3 worldPosition;
layout(location = 1) out vec3 worldNormal;
layout(location = 2) out vec2 textureCoordinates;
layout(location = 3) out vec4 vertexColor;
layout(location = 4) out vec4 worldTangent;

#ifndef DEPTH_OFFSET
#define DEPTH_OFFSET(p, model) vec3(0.0)
#endif

void main() {
    mat4 model = mat4(model0, model1, model2, model3);
    vec4 world = model * vec4(position + DEPTH_OFFSET(position, model), 1.0);
    mat3 linear = mat3(model);
    worldPosition = world.xyz;
    worldNormal = transpose(inverse(linear)) * normal;
    worldTangent = vec4(linear * tangent.xyz, tangent.w);
    textureCoordinates = uv;
    vertexColor = instanceColor;
    gl_Position = pass.viewProj * world;
}
