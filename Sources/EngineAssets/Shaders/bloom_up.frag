#version 450
// One step up the bloom chain: the smaller level, filtered up, averaged with
// this level's own down-sample, so the result stays in the scene's range.
#include "post_common.glsl"

layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(1)) uniform texture2D lower;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(2)) uniform texture2D level;
layout(push_constant) uniform BloomUp {
    ivec2 lowerMax;
} bloom;

layout(location = 0) in vec2 screenCoordinates;
layout(location = 0) out vec4 color;

void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    ivec2 levelMax = textureSize(level, 0) - 1;
    vec2 at = gl_FragCoord.xy * 0.5;
    // A 3x3 tent of bilinear taps one lower texel apart.
    vec3 up = vec3(0.0);
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
            up += postBilinear(lower, at + vec2(x, y), bloom.lowerMax) * float((2 - abs(x)) * (2 - abs(y)));
    up /= 16.0;
    color = vec4((postFetch(level, p, levelMax) + up) * 0.5, 1.0);
}
