// The frame's exposure in EV, made by one workgroup of any size: each cell
// of the 16x16 grid the average log2 luminance of at most 8x8 evenly spread
// texels, the cells dealt out to the group's threads in turn; then the first
// thread maps the grid's average to middle grey, raises it to the lower
// bound and then lowers it to the upper one, and moves it from the previous
// exposure by this frame's rate. Every cell and the sum are worked out as
// the group of 16x16 threads works them out, whatever the group's size, so
// a dispatch can take this group beside its own.
// The includer names the slots: EXPOSURE_SCENE and EXPOSURE_PREVIOUS
// (sampled) and EXPOSURE_ADAPTED (storage).
#ifndef QUARN_EXPOSURE_METER_GLSL
#define QUARN_EXPOSURE_METER_GLSL
#include "post_common.glsl"

// The exposure's part of a push record; 8-byte aligned, 40 bytes.
struct ExposureRecord {
    ivec2 sceneSize;
    ivec2 gridSize;
    ivec2 adaptGridSize;
    float rate;
    float key;
    float minEV;
    float maxEV;
};

layout(set = POST_SET, binding = QUARN_TEXTURE(EXPOSURE_SCENE)) uniform texture2D exposureScene;
layout(set = POST_SET, binding = QUARN_TEXTURE(EXPOSURE_PREVIOUS)) uniform texture2D exposurePrevious;
layout(set = POST_SET, binding = QUARN_STORAGE_TEXTURE(EXPOSURE_ADAPTED)) uniform writeonly image2D exposureAdapted;

shared float exposureCells[16 * 16];

// A cell as the half-float grid it stands for holds it: rounded towards zero,
// as a software device stores half floats, subnormals included.
float halfTowardZero(float x) {
    float subnormal = sign(x) * floor(abs(x) * 16777216.0) / 16777216.0;
    float normal = uintBitsToFloat(floatBitsToUint(x) & 0xFFFFE000u);
    return abs(x) < 6.103515625e-05 ? subnormal : normal;
}

// Called by every thread of the group, `thread` of `threads`.
void meterExposure(uint thread, uint threads, ExposureRecord e) {
    vec2 cellSize = vec2(e.sceneSize) / vec2(e.gridSize);
    ivec2 maxTexel = max(e.sceneSize - 1, ivec2(0));
    for (uint index = thread; index < 256u; index += threads) {
        ivec2 cell = ivec2(index % 16u, index / 16u);
        float sum = 0.0;
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                vec2 at = (vec2(cell) + (vec2(x, y) + 0.5) / 8.0) * cellSize;
                float l = postLuminance(postFetch(exposureScene, ivec2(at), maxTexel));
                sum += log2(max(l, 1e-5));
            }
        }
        exposureCells[index] = halfTowardZero(sum / 64.0);
    }
    memoryBarrierShared();
    barrier();
    if (thread != 0u) return;
    // The grid is 16x16; the record's grid size says the same.
    float total = 0.0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) total += exposureCells[y * 16 + x];
    float average = total / 256.0;
    float target = e.key - average;
    if (target <= e.minEV) target = e.minEV;
    if (e.maxEV < target) target = e.maxEV;
    float before = texelFetch(exposurePrevious, ivec2(0), 0).r;
    bool usable = !(isnan(before) || isinf(before));
    float ev = e.rate >= 1.0 || !usable ? target : before + (target - before) * e.rate;
    imageStore(exposureAdapted, ivec2(0), vec4(ev, 0.0, 0.0, 1.0));
}

#endif
