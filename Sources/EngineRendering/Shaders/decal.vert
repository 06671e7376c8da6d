#version 450
// The decal's unit box from the vertex index, placed by its world matrix.
// Writes the scene varyings the graph decal templates expect.
#include "../../EngineBackends/Shaders/bindings.glsl"

layout(std140, set = QUARN_VERTEX_SET, binding = QUARN_PASS_UNIFORMS) uniform SceneFrame {
    mat4 viewProj;
} frame;

layout(std140, set = QUARN_VERTEX_SET, binding = QUARN_UNIFORM(2)) uniform SceneDecal {
    mat4 model;
} decal;

layout(location = 0) out vec3 worldPosition;
layout(location = 1) out vec3 worldNormal;
layout(location = 2) out vec2 textureCoordinates;
layout(location = 3) out vec4 vertexColor;
layout(location = 4) out vec4 worldTangent;
layout(location = 5) flat out vec4 surfaceParams;
layout(location = 6) out vec4 currentClip;
layout(location = 7) out vec4 previousClip;

// Twelve triangles, counter-clockwise seen from outside; corner bits are x, y, z.
const int corners[36] = int[36](1, 3, 7, 1, 7, 5, 0, 4, 6, 0, 6, 2, 2, 6, 7, 2, 7, 3,
                                0, 1, 5, 0, 5, 4, 4, 5, 7, 4, 7, 6, 0, 2, 3, 0, 3, 1);

void main() {
    int c = corners[gl_VertexIndex % 36];
    vec3 local = vec3(float(c & 1), float((c >> 1) & 1), float((c >> 2) & 1)) - 0.5;
    vec4 world = decal.model * vec4(local, 1.0);
    gl_Position = frame.viewProj * world;
    worldPosition = world.xyz;
    worldNormal = vec3(0.0, 0.0, 1.0);
    textureCoordinates = local.xy + 0.5;
    vertexColor = vec4(1.0);
    worldTangent = vec4(1.0, 0.0, 0.0, 1.0);
    surfaceParams = vec4(0.0);
    currentClip = gl_Position;
    previousClip = gl_Position;
}
