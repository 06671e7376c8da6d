#version 450
// Screen text: pixel positions (origin top left, y down) into the device's
// y-up clip space.
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 color;

layout(push_constant) uniform Screen {
    vec2 size;
} screen;

layout(location = 0) out vec2 outUV;
layout(location = 1) out vec4 outColor;

void main() {
    gl_Position = vec4(2.0 * position.x / screen.size.x - 1.0, 1.0 - 2.0 * position.y / screen.size.y, 0.0, 1.0);
    outUV = uv;
    outColor = color;
}
