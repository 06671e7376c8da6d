#version 450
// How much the shading of each half-resolution pixel changed since last
// frame: the largest relative luma change over the three pyramid levels.
#include "fsr3_common.glsl"
layout(local_size_x = 8, local_size_y = 8) in;
TEXTURE(1) level1;
TEXTURE(2) level2;
TEXTURE(3) level3;
STORAGE(0, r8) writeonly image2D shadingChange;

float change(vec2 v) { return abs(v.x - v.y) / max(max(v.x, v.y), 0.05); }

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(shadingChange)))) return;
    float c = change(texelFetch(level1, clampPixel(p, textureSize(level1, 0)), 0).rg);
    c = max(c, change(texelFetch(level2, clampPixel(p / 2, textureSize(level2, 0)), 0).rg));
    c = max(c, change(texelFetch(level3, clampPixel(p / 4, textureSize(level3, 0)), 0).rg));
    float first = frame.frameIndex == 0.0 ? 0.0 : 1.0;
    imageStore(shadingChange, p, vec4(clamp(c * frame.shadingChangeScale * first, 0.0, 1.0)));
}
