#version 450
layout(location = 0) in vec3 position;
layout(location = 0) out vec4 color;
layout(push_constant) uniform Push { vec4 tint; } push;
void main() {
    color = push.tint;
    gl_Position = vec4(position, 1.0);
}
