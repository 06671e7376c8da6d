#version 450
// Mask channels: red selected, green visible, blue primary; occluders
// write no colour at all.
layout(push_constant) uniform OutlineMask {
    mat4 viewProj;
    vec4 color;
} outline;

layout(location = 0) out vec4 outColor;

void main() {
    outColor = outline.color;
}
