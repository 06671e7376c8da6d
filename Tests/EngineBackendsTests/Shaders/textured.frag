#version 450
#include "bindings.glsl"
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(1)) uniform texture2D image;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_SAMPLER(1)) uniform sampler imageSampler;
void main() { color = texture(sampler2D(image, imageSampler), uv); }
