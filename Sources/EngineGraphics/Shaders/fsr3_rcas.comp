#version 450
// Robust contrast-adaptive sharpening of the accumulated image: a negative
// lobe on the four neighbours, limited so that no channel leaves the range
// its neighbourhood spans. The factor is 2^-sharpness (passConfig.x as a float).
#include "fsr3_common.glsl"
layout(local_size_x = 16, local_size_y = 16) in;
TEXTURE(1) image;
STORAGE(0, rgba16f) writeonly image2D result;

vec3 fetch(ivec2 p, ivec2 size) { return texelFetch(image, clampPixel(p, size), 0).rgb; }

void main() {
    ivec2 size = frame.upscaleSize;
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, size))) return;
    float sharpness = uintBitsToFloat(frame.passConfig.x);
    vec3 c = fetch(p, size);
    vec3 n = fetch(p + ivec2(0, -1), size), s = fetch(p + ivec2(0, 1), size);
    vec3 e = fetch(p + ivec2(1, 0), size), w = fetch(p + ivec2(-1, 0), size);
    vec3 lo = min(min(n, s), min(e, w)), hi = max(max(n, s), max(e, w));
    vec3 hitLo = min(lo, c) / max(4.0 * hi, vec3(1e-5));
    vec3 hitHi = (1.0 - max(hi, c)) / min(4.0 * lo - 4.0, vec3(-1e-5));
    vec3 lobes = max(-hitLo, hitHi);
    float lobe = max(-0.1875, min(max(lobes.r, max(lobes.g, lobes.b)), 0.0)) * sharpness;
    vec3 sharpened = (lobe * (n + s + e + w) + c) / (4.0 * lobe + 1.0);
    imageStore(result, p, vec4(sharpened, 1.0));
}
