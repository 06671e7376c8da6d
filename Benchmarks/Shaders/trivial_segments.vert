#version 450
// The reference for debug segments: the same instances and vertex count,
// each vertex placed by the view-projection alone, with no widening.
layout(push_constant) uniform Constants {
    mat4 viewProj;
    vec4 viewport;
} constants;

layout(location = 0) in vec4 segmentStart;
layout(location = 1) in vec4 segmentEnd;
layout(location = 2) in vec4 segmentColor;

layout(location = 0) out vec4 vertexColor;

void main() {
    int corner = gl_VertexIndex % 6;
    vec3 p = (corner == 2 || corner == 4 || corner == 5) ? segmentEnd.xyz : segmentStart.xyz;
    p.y += (corner == 1 || corner == 2 || corner == 4) ? 0.002 : -0.002;
    gl_Position = constants.viewProj * vec4(p, 1.0);
    vertexColor = segmentColor;
}
