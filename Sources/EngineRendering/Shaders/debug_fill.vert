#version 450
// One filled debug triangle per instance, three vertices.
#include "debug_constants.glsl"

layout(location = 0) in vec4 cornerA;
layout(location = 1) in vec4 cornerB;
layout(location = 2) in vec4 cornerC;
layout(location = 3) in vec4 fillColor;

layout(location = 0) out vec4 vertexColor;

void main() {
    int corner = gl_VertexIndex % 3;
    vec3 p = corner == 0 ? cornerA.xyz : (corner == 1 ? cornerB.xyz : cornerC.xyz);
    gl_Position = debugLine.viewProj * vec4(p, 1.0);
    vertexColor = fillColor;
}
