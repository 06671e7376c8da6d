#version 450
// Framebuffer pixels (origin top left, y down) to clip space; the device
// flips the viewport, so clip y points up.
layout(push_constant) uniform Overlay {
    vec2 framebufferSize;
} overlay;
layout(location = 0) in vec2 position;
layout(location = 1) in vec4 color;
layout(location = 0) out vec4 vertexColor;
void main() {
    vec2 unit = position / max(overlay.framebufferSize, vec2(1.0));
    gl_Position = vec4(unit.x * 2.0 - 1.0, 1.0 - unit.y * 2.0, 0.0, 1.0);
    vertexColor = color;
}
