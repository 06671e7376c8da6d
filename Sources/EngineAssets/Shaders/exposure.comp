#version 450
// The frame's exposure in EV, in one workgroup: each thread the average log2
// luminance over one cell of the 16x16 grid, from at most 8x8 evenly spread
// texels of the cell; then the first thread maps the grid's average to
// middle grey, raises it to the lower bound and then lowers it to the upper
// one, and moves it from the previous exposure by this frame's rate. One
// group: on a software device a pass, or a dispatch of many groups, wakes
// its threads for work this small.
#define POST_SET QUARN_COMPUTE_SET
#include "post_common.glsl"
layout(local_size_x = 16, local_size_y = 16) in;

layout(set = POST_SET, binding = QUARN_TEXTURE(1)) uniform texture2D scene;
layout(set = POST_SET, binding = QUARN_TEXTURE(2)) uniform texture2D previous;
layout(set = POST_SET, binding = QUARN_STORAGE_TEXTURE(0)) uniform writeonly image2D adapted;
layout(push_constant) uniform Exposure {
    ivec2 sceneSize;
    ivec2 gridSize;
    ivec2 adaptGridSize;
    float rate;
    float key;
    float minEV;
    float maxEV;
} exposure;

shared float cells[16 * 16];

// A cell as the half-float grid it stands for holds it: rounded towards zero,
// as a software device stores half floats, subnormals included.
float halfTowardZero(float x) {
    float subnormal = sign(x) * floor(abs(x) * 16777216.0) / 16777216.0;
    float normal = uintBitsToFloat(floatBitsToUint(x) & 0xFFFFE000u);
    return abs(x) < 6.103515625e-05 ? subnormal : normal;
}

void main() {
    ivec2 cell = ivec2(gl_LocalInvocationID.xy);
    vec2 cellSize = vec2(exposure.sceneSize) / vec2(exposure.gridSize);
    ivec2 maxTexel = max(exposure.sceneSize - 1, ivec2(0));
    float sum = 0.0;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            vec2 at = (vec2(cell) + (vec2(x, y) + 0.5) / 8.0) * cellSize;
            float l = postLuminance(postFetch(scene, ivec2(at), maxTexel));
            sum += log2(max(l, 1e-5));
        }
    }
    cells[cell.y * 16 + cell.x] = halfTowardZero(sum / 64.0);
    barrier();
    if (gl_LocalInvocationIndex != 0u) return;
    // The grid is the workgroup; the record's grid size says the same.
    float total = 0.0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) total += cells[y * 16 + x];
    float average = total / 256.0;
    float target = exposure.key - average;
    if (target <= exposure.minEV) target = exposure.minEV;
    if (exposure.maxEV < target) target = exposure.maxEV;
    float before = texelFetch(previous, ivec2(0), 0).r;
    bool usable = !(isnan(before) || isinf(before));
    float ev = exposure.rate >= 1.0 || !usable ? target : before + (target - before) * exposure.rate;
    imageStore(adapted, ivec2(0), vec4(ev, 0.0, 0.0, 1.0));
}
