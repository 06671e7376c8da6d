#version 450
// The frame's exposure in EV: the grid's average log2 luminance mapped to
// middle grey, raised to the lower bound and then lowered to the upper one,
// then moved from the previous exposure by this frame's rate.
#include "post_common.glsl"

layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(1)) uniform texture2D grid;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(2)) uniform texture2D previous;
layout(push_constant) uniform ExposureAdapt {
    ivec2 gridSize;
    float rate;
    float key;
    float minEV;
    float maxEV;
} adapt;

layout(location = 0) in vec2 screenCoordinates;
layout(location = 0) out vec4 color;

void main() {
    float sum = 0.0;
    for (int y = 0; y < adapt.gridSize.y; ++y)
        for (int x = 0; x < adapt.gridSize.x; ++x) sum += texelFetch(grid, ivec2(x, y), 0).r;
    float average = sum / float(max(adapt.gridSize.x * adapt.gridSize.y, 1));
    float target = adapt.key - average;
    if (target <= adapt.minEV) target = adapt.minEV;
    if (adapt.maxEV < target) target = adapt.maxEV;
    float before = texelFetch(previous, ivec2(0), 0).r;
    bool usable = !(isnan(before) || isinf(before));
    float ev = adapt.rate >= 1.0 || !usable ? target : before + (target - before) * adapt.rate;
    color = vec4(ev, 0.0, 0.0, 1.0);
}
