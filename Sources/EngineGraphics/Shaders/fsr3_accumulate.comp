#version 450
// Per output pixel: this frame's jittered samples near the pixel centre,
// weighted by distance, blended into the reprojected history clamped to the
// samples' neighbourhood. History keeps its accumulated weight in alpha.
#include "fsr3_common.glsl"
layout(local_size_x = 8, local_size_y = 8) in;
TEXTURE(1) dilatedReactive;
TEXTURE(2) dilatedMotion;
TEXTURE(3) previousHistory;
TEXTURE(4) farthestDepthMip1;
TEXTURE(5) lumaInstability;
TEXTURE(6) colorInput;
STORAGE(0, rgba16f) writeonly image2D history;
STORAGE(1, r8) coherent image2D newLocks;

void main() {
    ivec2 outSize = frame.upscaleSize;
    ivec2 o = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(o, outSize))) return;
    ivec2 size = frame.renderSize;

    vec2 uv = (vec2(o) + 0.5) / vec2(outSize);
    vec2 centre = uv * vec2(size);
    ivec2 nearest = clampPixel(ivec2(floor(centre + frame.jitter)), size);
    float sigma = max(0.6 * max(frame.downscaleFactor.x, frame.downscaleFactor.y), 0.3);
    float k = 0.5 / (sigma * sigma);

    vec3 sum = vec3(0.0);
    float weight = 0.0;
    vec3 lo = vec3(1e9), hi = vec3(-1e9);
    vec3 closest = vec3(0.0);
    float closestDistance = 1e9;
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) {
            ivec2 q = clampPixel(nearest + ivec2(x, y), size);
            vec3 c = texelFetch(colorInput, q, 0).rgb * frame.exposure;
            vec2 d = vec2(q) + 0.5 - frame.jitter - centre;
            float dd = dot(d, d);
            float w = exp(-k * dd);
            sum += c * w;
            weight += w;
            if (dd < closestDistance) { closestDistance = dd; closest = c; }
            vec3 ycc = rgbToYCoCg(c);
            lo = min(lo, ycc);
            hi = max(hi, ycc);
        }
    }
    vec3 current = weight > 1e-4 ? sum / weight : closest;

    vec4 reactivity = texelFetch(dilatedReactive, nearest, 0);
    float instability = texelFetch(lumaInstability, nearest, 0).r;
    vec2 motion = texelFetch(dilatedMotion, nearest, 0).rg;
    vec2 previousUV = uv + motion;
    bool inside = all(greaterThanEqual(previousUV, vec2(0.0))) && all(lessThanEqual(previousUV, vec2(1.0)));
    vec4 past = textureLod(sampler2D(previousHistory, linearClamp), previousUV, 0.0);
    float pastWeight = past.a;
    if (frame.frameIndex == 0.0 || !inside || reactivity.g > 0.5) pastWeight = 0.0;

    // A lock keeps a thin feature from being clamped away while it is stable.
    float lock = imageLoad(newLocks, o).r;
    imageStore(newLocks, o, vec4(0.0));
    vec3 margin = (hi - lo) * 0.25 * lock;
    vec3 clamped = yCoCgToRgb(clamp(rgbToYCoCg(past.rgb), lo - margin, hi + margin));

    float cap = 32.0 * (1.0 - reactivity.r) * (1.0 - 0.5 * instability) * (1.0 - reactivity.b);
    pastWeight = min(pastWeight, max(cap, 0.0));
    float total = pastWeight + weight;
    vec3 color = total > 0.0 ? (clamped * pastWeight + current * weight) / total : current;
    imageStore(history, o, vec4(color, total));
}
