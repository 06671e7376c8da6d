#version 450
#include "../../EngineBackends/Shaders/bindings.glsl"
// The atlas texel tinted by the vertex colour.
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(1)) uniform texture2D atlas;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_SAMPLER(1)) uniform sampler atlasSampler;

layout(location = 0) in vec2 uv;
layout(location = 1) in vec4 color;

layout(location = 0) out vec4 outColor;

void main() { outColor = texture(sampler2D(atlas, atlasSampler), uv) * color; }
