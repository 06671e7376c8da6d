#version 450
#extension GL_EXT_samplerless_texture_functions : require
#include "../../EngineBackends/Shaders/bindings.glsl"
// Edge-adaptive spatial upsampling: a 4x4 windowed-sinc filter whose footprint
// is stretched along the local edge, with the result kept inside the range of
// the four nearest texels so edges do not ring.
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(0)) uniform texture2D image;
layout(push_constant) uniform Easu {
    vec2 scale;
    ivec2 inputMax;
} easu;
layout(location = 0) out vec4 color;

vec3 fetch(ivec2 p) { return texelFetch(image, clamp(p, ivec2(0), easu.inputMax), 0).rgb; }
float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

// A polynomial stand-in for Lanczos 2 over the squared distance (0 beyond 4).
float kernel(float x) {
    x = min(x, 4.0);
    float a = 0.4 * x - 1.0, b = 0.25 * x - 1.0;
    return (1.5625 * a * a - 0.5625) * b * b;
}

void main() {
    vec2 position = gl_FragCoord.xy * easu.scale - 0.5;
    ivec2 base = ivec2(floor(position));
    vec2 f = position - vec2(base);

    vec3 taps[16];
    float l[16];
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            taps[y * 4 + x] = fetch(base + ivec2(x - 1, y - 1));
            l[y * 4 + x] = luma(taps[y * 4 + x]);
        }

    // The luma gradient of the central 2x2, weighted towards the sample.
    vec2 gradient = vec2(0.0);
    float edge = 0.0;
    for (int y = 1; y <= 2; ++y)
        for (int x = 1; x <= 2; ++x) {
            float w = (x == 1 ? 1.0 - f.x : f.x) * (y == 1 ? 1.0 - f.y : f.y);
            vec2 g = vec2(l[y * 4 + x + 1] - l[y * 4 + x - 1], l[(y + 1) * 4 + x] - l[(y - 1) * 4 + x]);
            gradient += g * w;
            float span = max(max(abs(g.x), abs(g.y)), 1e-5);
            edge += w * clamp(length(g) / (span + 0.05), 0.0, 1.0);
        }
    float strength = length(gradient);
    vec2 across = strength > 1e-5 ? gradient / strength : vec2(1.0, 0.0);
    vec2 along = vec2(-across.y, across.x);
    // Up to twice as long along an edge, to follow it rather than step across it.
    float stretch = 1.0 / (1.0 + edge);

    vec3 sum = vec3(0.0);
    float weight = 0.0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            vec2 d = vec2(x - 1, y - 1) - f;
            vec2 r = vec2(dot(d, across), dot(d, along) * stretch);
            float w = kernel(dot(r, r));
            sum += taps[y * 4 + x] * w;
            weight += w;
        }
    vec3 c = weight > 1e-5 ? sum / weight : taps[5];
    vec3 lo = min(min(taps[5], taps[6]), min(taps[9], taps[10]));
    vec3 hi = max(max(taps[5], taps[6]), max(taps[9], taps[10]));
    color = vec4(clamp(c, lo, hi), 1.0);
}
