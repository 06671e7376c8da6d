#version 450
// The reference for one step up the bloom chain: every texel of the tent read on its own,
// as the engine drew it before it read them in filtered pairs.
#include "../../../Sources/EngineAssets/Shaders/post_common.glsl"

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
    // axis: sixteen reads in place of thirty-six.
    vec2 q = gl_FragCoord.xy * 0.5 - 0.5;
    ivec2 base = ivec2(floor(q)) - 1;
    vec2 f = q - floor(q);
    vec4 wx = vec4(1.0 - f.x, 2.0 - f.x, 1.0 + f.x, f.x);
    vec4 wy = vec4(1.0 - f.y, 2.0 - f.y, 1.0 + f.y, f.y);
    vec3 up = vec3(0.0);
    for (int y = 0; y < 4; ++y) {
        vec3 row = vec3(0.0);
        for (int x = 0; x < 4; ++x) row += postFetch(lower, base + ivec2(x, y), bloom.lowerMax) * wx[x];
        up += row * wy[y];
    }
    up /= 16.0;
    color = vec4((postFetch(level, p, levelMax) + up) * 0.5, 1.0);
}
