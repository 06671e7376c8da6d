#version 450
#extension GL_EXT_samplerless_texture_functions : require
#include "../../EngineBackends/Shaders/bindings.glsl"
// Temporal anti-aliasing upscaling: the jittered input samples near each
// output pixel, weighted by distance, blended into the previous output
// reprojected by the motion of the nearest surface and clamped to the samples'
// neighbourhood. Alpha keeps the accumulated weight, scaled to 0...1.
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(1)) uniform texture2D colorInput;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(2)) uniform texture2D depthInput;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(3)) uniform texture2D motionInput;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(4)) uniform texture2D previousOutput;
layout(push_constant) uniform Taau {
    vec2 inputPerOutput;
    vec2 outputPerInput;
    vec2 jitter;
    vec2 outputSize;
    ivec2 inputMax;
    ivec2 outputMax;
    float reset;
    float reversedDepth;
} taau;
layout(location = 0) out vec4 color;

const float maxWeight = 32.0;

vec3 toYCoCg(vec3 c) { return vec3(0.25 * c.r + 0.5 * c.g + 0.25 * c.b, 0.5 * c.r - 0.5 * c.b, -0.25 * c.r + 0.5 * c.g - 0.25 * c.b); }
vec3 toRgb(vec3 c) { return vec3(c.x + c.y - c.z, c.x + c.z, c.x - c.y - c.z); }

vec4 history(vec2 uv) {
    vec2 p = uv * taau.outputSize - 0.5;
    ivec2 b = ivec2(floor(p));
    vec2 f = p - vec2(b);
    vec4 a = texelFetch(previousOutput, clamp(b, ivec2(0), taau.outputMax), 0);
    vec4 c = texelFetch(previousOutput, clamp(b + ivec2(1, 0), ivec2(0), taau.outputMax), 0);
    vec4 d = texelFetch(previousOutput, clamp(b + ivec2(0, 1), ivec2(0), taau.outputMax), 0);
    vec4 e = texelFetch(previousOutput, clamp(b + ivec2(1, 1), ivec2(0), taau.outputMax), 0);
    return mix(mix(a, c, f.x), mix(d, e, f.x), f.y);
}

void main() {
    vec2 uv = gl_FragCoord.xy / taau.outputSize;
    vec2 centre = gl_FragCoord.xy * taau.inputPerOutput;
    ivec2 nearest = clamp(ivec2(floor(centre + taau.jitter)), ivec2(0), taau.inputMax);
    float sigma = max(0.6 * max(taau.inputPerOutput.x, taau.inputPerOutput.y), 0.3);
    float k = 0.5 / (sigma * sigma);

    vec3 sum = vec3(0.0), lo = vec3(1e9), hi = vec3(-1e9), closest = vec3(0.0);
    float weight = 0.0, closestDistance = 1e9;
    float nearestDepth = taau.reversedDepth > 0.5 ? -1.0 : 2.0;
    ivec2 nearestSurface = nearest;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x) {
            ivec2 q = clamp(nearest + ivec2(x, y), ivec2(0), taau.inputMax);
            vec3 c = texelFetch(colorInput, q, 0).rgb;
            vec2 d = vec2(q) + 0.5 - taau.jitter - centre;
            float dd = dot(d, d), w = exp(-k * dd);
            sum += c * w;
            weight += w;
            if (dd < closestDistance) { closestDistance = dd; closest = c; }
            vec3 ycc = toYCoCg(c);
            lo = min(lo, ycc);
            hi = max(hi, ycc);
            float z = texelFetch(depthInput, q, 0).r;
            bool nearer = taau.reversedDepth > 0.5 ? z > nearestDepth : z < nearestDepth;
            if (nearer) { nearestDepth = z; nearestSurface = q; }
        }
    vec3 current = weight > 1e-4 ? sum / weight : closest;

    vec2 previousUV = uv + texelFetch(motionInput, nearestSurface, 0).rg;
    bool inside = all(greaterThanEqual(previousUV, vec2(0.0))) && all(lessThanEqual(previousUV, vec2(1.0)));
    float pastWeight = 0.0;
    vec3 past = current;
    if (taau.reset < 0.5 && inside) {
        vec4 h = history(previousUV);
        past = toRgb(clamp(toYCoCg(h.rgb), lo, hi));
        pastWeight = h.a * maxWeight;
    }
    float total = pastWeight + weight;
    vec3 result = (past * pastWeight + current * weight) / max(total, 1e-5);
    color = vec4(result, min(total, maxWeight) / maxWeight);
}
