#version 450
#extension GL_EXT_samplerless_texture_functions : require
#include "../../EngineBackends/Shaders/bindings.glsl"
// Robust contrast-adaptive sharpening of the enlarged image into its
// rectangle of the target: a negative lobe on the four neighbours, limited so
// that no channel leaves the range its neighbourhood spans. Sharpness 0 copies.
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(0)) uniform texture2D image;
layout(push_constant) uniform Rcas {
    ivec2 origin;
    ivec2 inputMax;
    float sharpness;
    float padding;
} rcas;
layout(location = 0) out vec4 color;

vec3 fetch(ivec2 p) { return texelFetch(image, clamp(p, ivec2(0), rcas.inputMax), 0).rgb; }

void main() {
    ivec2 p = ivec2(floor(gl_FragCoord.xy)) - rcas.origin;
    vec3 c = fetch(p);
    vec3 n = fetch(p + ivec2(0, -1)), s = fetch(p + ivec2(0, 1));
    vec3 e = fetch(p + ivec2(1, 0)), w = fetch(p + ivec2(-1, 0));
    vec3 lo = min(min(n, s), min(e, w)), hi = max(max(n, s), max(e, w));
    vec3 hitLo = min(lo, c) / max(4.0 * hi, vec3(1e-5));
    vec3 hitHi = (1.0 - max(hi, c)) / min(4.0 * lo - 4.0, vec3(-1e-5));
    vec3 lobes = max(-hitLo, hitHi);
    float lobe = max(-0.1875, min(max(lobes.r, max(lobes.g, lobes.b)), 0.0)) * rcas.sharpness;
    color = vec4((lobe * (n + s + e + w) + c) / (4.0 * lobe + 1.0), 1.0);
}
