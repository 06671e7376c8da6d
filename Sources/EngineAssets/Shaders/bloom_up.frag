#version 450
// One step up the bloom chain: the smaller level, filtered up, averaged with
// this level's own down-sample, so the result stays in the scene's range.
#define POST_LINEAR_SAMPLER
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
    // A 3x3 tent of bilinear taps one lower texel apart, centred half this
    // texel's position. The nine taps share one fraction, so together they
    // weigh a 4x4 block of lower texels by (1 - f, 2 - f, 1 + f, f) / 4 per
    // axis: sixteen texels, read as four filtered pairs.
    // Each pair of lower texels per axis is one filtered read placed by its
    // two weights: (1 - f, 2 - f) and (1 + f, f), summing to 3 - 2f and 1 + 2f.
    // Half this texel's centre is p / 2 - 1/4: by p's parity its fraction f
    // is 3/4 (even) or 1/4 (odd), so the weights and the reads' places past
    // the block's first texel are constants, the quotients as floats round
    // them: (2 - f) / (3 - 2f) and f / (1 + 2f).
    bvec2 odd = equal(p & 1, ivec2(1));
    vec2 base = vec2((p >> 1) - 1 - ivec2(not(odd)));
    vec2 nearWeight = mix(vec2(1.5), vec2(2.5), odd), farWeight = mix(vec2(2.5), vec2(1.5), odd);
    vec2 nearAt = base + 0.5 + mix(vec2(uintBitsToFloat(0x3F555555u)), vec2(uintBitsToFloat(0x3F333333u)), odd);
    vec2 farAt = base + 2.5 + mix(vec2(uintBitsToFloat(0x3E99999Au)), vec2(uintBitsToFloat(0x3E2AAAABu)), odd);
    vec3 up = (postFiltered(lower, vec2(nearAt.x, nearAt.y), bloom.lowerMax) * nearWeight.x +
               postFiltered(lower, vec2(farAt.x, nearAt.y), bloom.lowerMax) * farWeight.x) * nearWeight.y +
              (postFiltered(lower, vec2(nearAt.x, farAt.y), bloom.lowerMax) * nearWeight.x +
               postFiltered(lower, vec2(farAt.x, farAt.y), bloom.lowerMax) * farWeight.x) * farWeight.y;
    up /= 16.0;
    color = vec4((postFetch(level, p, levelMax) + up) * 0.5, 1.0);
}
