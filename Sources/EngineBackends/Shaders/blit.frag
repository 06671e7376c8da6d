#version 450
#include "bindings.glsl"
// Copies the scene image into its letterbox rectangle; outside it is black.
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(0)) uniform texture2D image;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_SAMPLER(0)) uniform sampler linearSampler;
layout(push_constant) uniform Blit {
    vec2 scale;
    ivec2 origin;
    ivec2 outputSize;
    ivec2 imageSize;
} blit;
layout(location = 0) out vec4 color;
void main() {
    vec2 pixel = gl_FragCoord.xy - vec2(blit.origin);
    vec2 uv = pixel / vec2(max(blit.outputSize, ivec2(1)));
    if (any(lessThan(uv, vec2(0.0))) || any(greaterThanEqual(uv, vec2(1.0)))) {
        color = vec4(0.0, 0.0, 0.0, 1.0);
        return;
    }
    color = texture(sampler2D(image, linearSampler), uv);
}
