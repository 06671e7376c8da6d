#version 450
// Position (clip space, y up) and colour per vertex.
layout(location = 0) in vec2 position;
layout(location = 1) in vec4 color;
layout(location = 0) out vec4 vColor;
void main() {
    vColor = color;
    gl_Position = vec4(position, 0.5, 1.0);
}
