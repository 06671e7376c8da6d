#version 450
// Sprite quads: world position and depth through the view-projection.
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 color;

layout(push_constant) uniform SpriteConstants {
    mat4 viewProj;
} sprite;

layout(location = 0) out vec2 outUV;
layout(location = 1) out vec4 outColor;

void main() {
    gl_Position = sprite.viewProj * vec4(position, 1.0);
    outUV = uv;
    outColor = color;
}
