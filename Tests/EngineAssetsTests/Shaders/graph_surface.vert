#version 450
// A full-screen triangle with the varyings the material-graph templates read
// (the scene renderer's mesh varyings):
// a plane facing +z at z = 0, uv across the screen.
layout(location = 0) out vec3 worldPosition;
layout(location = 1) out vec3 worldNormal;
layout(location = 2) out vec2 textureCoordinates;
layout(location = 3) out vec4 vertexColor;
layout(location = 4) out vec4 worldTangent;
layout(location = 5) flat out vec4 surfaceParams;
layout(location = 6) out vec4 currentClip;
layout(location = 7) out vec4 previousClip;

void main() {
    vec2 corner = vec2((gl_VertexIndex << 1) & 2, gl_VertexIndex & 2);
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
    worldPosition = vec3(corner * 2.0 - 1.0, 0.0);
    worldNormal = vec3(0.0, 0.0, 1.0);
    textureCoordinates = corner;
    vertexColor = vec4(1.0);
    worldTangent = vec4(1.0, 0.0, 0.0, 1.0);
    surfaceParams = vec4(0.0);
    currentClip = gl_Position;
    previousClip = gl_Position;
}
