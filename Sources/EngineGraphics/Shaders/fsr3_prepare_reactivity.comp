#version 450
// Per render pixel: reactivity, disocclusion (the surface was hidden last
// frame: a nearer one was reprojected to the same spot), shading change, the
// accumulation of this frame, and locks on thin bright or dark features.
#include "fsr3_common.glsl"
layout(local_size_x = 8, local_size_y = 8) in;
TEXTURE(1) dilatedMotion;
TEXTURE(2) dilatedDepth;
TEXTURE(3) reactiveMask;
TEXTURE(4) previousAccumulation;
TEXTURE(5) shadingChange;
TEXTURE(6) luma;
STORAGE(0, rgba8) writeonly image2D dilatedReactive;
STORAGE(1, r8) writeonly image2D newLocks;
STORAGE(2, r8) writeonly image2D accumulation;
layout(set = QUARN_COMPUTE_SET, binding = QUARN_STORAGE(0), std430) readonly buffer Reconstructed { uint reconstructed[]; };

void main() {
    ivec2 size = frame.renderSize;
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, size))) return;

    vec2 motion = texelFetch(dilatedMotion, p, 0).rg;
    vec2 uv = (vec2(p) + 0.5) / vec2(size);
    vec2 previousUV = uv + motion;
    ivec2 previous = ivec2(floor(previousUV * vec2(size)));
    float disocclusion = 1.0;
    if (frame.frameIndex > 0.0 && all(greaterThanEqual(previous, ivec2(0))) && all(lessThan(previous, size))) {
        float current = viewDepth(texelFetch(dilatedDepth, p, 0).r);
        float occluder = viewDepth(uintBitsToFloat(reconstructed[previous.y * size.x + previous.x]));
        disocclusion = smoothstep(0.01, 0.05, (current - occluder) / max(occluder, 1e-6));
    }

    ivec2 maskSize = textureSize(reactiveMask, 0);
    float reactive = texelFetch(reactiveMask, clampPixel(p * maskSize / size, maskSize), 0).r;
    reactive = clamp(reactive * frame.reactivenessScale, 0.0, 1.0);
    ivec2 halfSize = textureSize(shadingChange, 0);
    float shading = texelFetch(shadingChange, clampPixel(p * halfSize / size, halfSize), 0).r;
    imageStore(dilatedReactive, p, vec4(reactive, disocclusion, shading, 0.0));

    float last = textureLod(sampler2D(previousAccumulation, linearClamp), previousUV, 0.0).r;
    float added = frame.accumulationAddedPerFrame * (1.0 - shading);
    float next = disocclusion > 0.5 ? max(0.0, frame.minDisocclusionAccumulation + added) : last + added;
    imageStore(accumulation, p, vec4(clamp(next, 0.0, 1.0)));

    float c = texelFetch(luma, p, 0).r;
    float n = texelFetch(luma, clampPixel(p + ivec2(0, -1), size), 0).r;
    float s = texelFetch(luma, clampPixel(p + ivec2(0, 1), size), 0).r;
    float e = texelFetch(luma, clampPixel(p + ivec2(1, 0), size), 0).r;
    float w = texelFetch(luma, clampPixel(p + ivec2(-1, 0), size), 0).r;
    float margin = 0.1;
    bool ridge = c > max(max(n, s), max(e, w)) + margin || c < min(min(n, s), min(e, w)) - margin;
    if (ridge && disocclusion < 0.5) {
        vec2 unjittered = vec2(p) + 0.5 - frame.jitter;
        ivec2 o = ivec2(floor(unjittered / frame.downscaleFactor));
        if (all(greaterThanEqual(o, ivec2(0))) && all(lessThan(o, frame.upscaleSize))) imageStore(newLocks, o, vec4(1.0));
    }
}
