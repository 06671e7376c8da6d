#version 450
#include "bindings.glsl"
// Compares the depth map against 0.6 through the device's comparison sampler.
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(0)) uniform texture2D depthMap;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_SAMPLER(0)) uniform sampler compareSampler;
void main() {
    float lit = texture(sampler2DShadow(depthMap, compareSampler), vec3(uv, 0.6));
    color = vec4(lit, 0.0, 0.0, 1.0);
}
