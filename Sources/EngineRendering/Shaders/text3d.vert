#version 450
#include "../../EngineBackends/Shaders/bindings.glsl"
// World text quads: the text plane placed by the model matrix, or spanned by
// the camera's axes at the model's origin for a billboard.
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;

layout(std140, set = QUARN_VERTEX_SET, binding = QUARN_PASS_UNIFORMS) uniform TextFrame {
    mat4 viewProj;
    mat4 lightViewProj;
    mat4 currentViewProj;
    mat4 previousViewProj;
    vec4 lightDir;
    vec4 lightColor;
    vec4 cameraPos;
} frame;

layout(std140, set = QUARN_VERTEX_SET, binding = QUARN_UNIFORM(2)) uniform TextDraw {
    mat4 model;
    vec4 right;
    vec4 up;
    vec4 color;
    vec4 emissive;
    vec4 outlineColor;
    vec4 glowColor;
} text;

// A uniform that picks a branch passes through here: lavapipe would fold it
// into the program at every bind and keep each copy. The index is never
// negative, so the value is unchanged.
float textRuntime(float uniformValue) { return gl_VertexIndex < 0 ? 0.0 : uniformValue; }

layout(location = 0) out vec2 outUV;
// Positive on the side the text reads from.
layout(location = 1) out float outFacing;

void main() {
    vec3 world;
    if (textRuntime(text.right.w) > 0.5) {
        vec3 origin = text.model[3].xyz;
        float sx = length(text.model[0].xyz);
        float sy = length(text.model[1].xyz);
        world = origin + text.right.xyz * (position.x * sx) + text.up.xyz * (position.y * sy);
        outFacing = 1.0;
    } else {
        world = (text.model * vec4(position, 0.0, 1.0)).xyz;
        vec3 normal = cross(text.model[0].xyz, text.model[1].xyz);
        outFacing = dot(normal, frame.cameraPos.xyz - world);
    }
    outUV = uv;
    gl_Position = frame.viewProj * vec4(world, 1.0);
}
