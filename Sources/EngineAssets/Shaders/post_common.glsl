// Shared by the post-processing passes: every texture is read by integer
// texel (the scene depth has no linear filtering on every device), and
// values that are not finite read as black.
#ifndef QUARN_POST_COMMON_GLSL
#define QUARN_POST_COMMON_GLSL
#extension GL_EXT_samplerless_texture_functions : require
#include "../../EngineBackends/Shaders/bindings.glsl"

// The set the passes' resources live in: the fragment stage's, or a
// dispatch's where a pass runs as one.
#ifndef POST_SET
#define POST_SET QUARN_FRAGMENT_SET
#endif

// One compare per lane: NaN and both infinities fail "at most the largest
// finite float".
vec3 postFinite(vec3 c) {
    return mix(vec3(0.0), c, lessThanEqual(abs(c), vec3(3.4028235e38)));
}

vec3 postFetch(texture2D image, ivec2 p, ivec2 maxTexel) {
    return postFinite(texelFetch(image, clamp(p, ivec2(0), maxTexel), 0).rgb);
}

// Bilinear by hand at a position in texel units (texel centres at k + 0.5).
vec3 postBilinear(texture2D image, vec2 position, ivec2 maxTexel) {
    vec2 q = position - 0.5;
    ivec2 base = ivec2(floor(q));
    vec2 f = q - vec2(base);
    vec3 a = postFetch(image, base, maxTexel);
    vec3 b = postFetch(image, base + ivec2(1, 0), maxTexel);
    vec3 c = postFetch(image, base + ivec2(0, 1), maxTexel);
    vec3 d = postFetch(image, base + ivec2(1, 1), maxTexel);
    return mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
}

#ifdef POST_LINEAR_SAMPLER
// Clamped to the edge, like postFetch: one filtered read is the bilinear
// blend postBilinear makes from four.
layout(set = POST_SET, binding = QUARN_SAMPLER(2)) uniform sampler postLinear;

// At a position in texel units of an image whose last texel is maxTexel.
vec3 postFiltered(texture2D image, vec2 position, ivec2 maxTexel) {
    return postFinite(textureLod(sampler2D(image, postLinear), position / vec2(maxTexel + 1), 0.0).rgb);
}
#endif

float postLuminance(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }

#endif
