#extension GL_EXT_control_flow_attributes : require
// Depth of field, before its blend: which 32x32 tiles of the frame take only
// the plain bilinear read of the quarter-resolution blur (red), so the output
// draws them with a program that has no blend at all, and which take only
// the half-resolution one (green), for the blend's own pass.
// One thread a tile, eight tiles a group: no barrier, which a software
// device pays for by switching between its threads. A tile qualifies when
// every pixel's blur reaches past the near gather and every bilinear read's
// alpha lies within half a pixel of every pixel's blur: the blur range of its
// pixels against the alpha range of the quarter texels its reads can touch
// (its own and one more on each side), with a margin for the rounding of the
// filtered read. Tiles that fail take the full blend. With DOF_TILES_EXPOSURE
// a first group meters the frame's exposure (exposure_meter), which would
// otherwise be a dispatch of its own.
#ifndef QUARN_DOF_TILES_GLSL
#define QUARN_DOF_TILES_GLSL
#define POST_SET QUARN_COMPUTE_SET
#ifdef DOF_TILES_EXPOSURE
#define EXPOSURE_SCENE 3
#define EXPOSURE_PREVIOUS 4
#define EXPOSURE_ADAPTED 1
#include "exposure_meter.glsl"
// The exposure's record after depth of field's in the push record.
#define DOF_RECORD_EXPOSURE
#endif
#include "dof_common.glsl"
layout(local_size_x = 8) in;

layout(set = POST_SET, binding = QUARN_TEXTURE(7)) uniform texture2D gathered;
// Nearest and clamped to the edge, as blurAt's reads are.
layout(set = POST_SET, binding = QUARN_SAMPLER(1)) uniform sampler postPoint;
layout(set = POST_SET, binding = QUARN_STORAGE_TEXTURE(0), rgba16f) uniform writeonly image2D tiles;

void main() {
    ivec2 count = imageSize(tiles);
#ifdef DOF_TILES_EXPOSURE
    // First, so that its one thread's work overlaps the tiles'.
    if (gl_WorkGroupID.x == 0u) {
        meterExposure(gl_LocalInvocationIndex, 8u, dof.exposure);
        return;
    }
    int index = int(gl_GlobalInvocationID.x) - 8;
#else
    int index = int(gl_GlobalInvocationID.x);
#endif
    if (index >= count.x * count.y) return;
    ivec2 tile = ivec2(index % count.x, index / count.x);
    ivec2 size = dof.maxTexel + 1;
    ivec2 first = tile * 32, end = min(first + 32, size);
    // Non-negative floats order as their bits; NaN and negative values
    // order above every finite one.
    uint lowBlur = 0xFFFFFFFFu, highBlur = 0u;
    // Each 2x2 in one read at its shared corner; past the frame's edge the
    // read takes the edge's pixels, already counted.
    for (int y = first.y; y < end.y; y += 2) {
        for (int x = first.x; x < end.x; x += 2) {
            vec4 d = textureGather(sampler2D(depth, postPoint), vec2(x + 1, y + 1) / vec2(size), 0);
            [[unroll]] for (int j = 0; j < 4; ++j) {
                uint bits = floatBitsToUint(blurOfDepth(d[j]));
                lowBlur = min(lowBlur, bits);
                highBlur = max(highBlur, bits);
            }
        }
        // A pixel the near gather reaches fails both kinds: a frame in
        // focus stops at its tiles' first row.
        if (uintBitsToFloat(lowBlur) < 2.5 + 0.01) break;
    }
    if (uintBitsToFloat(lowBlur) < 2.5 + 0.01) {
        imageStore(tiles, tile, vec4(0.0));
        return;
    }
    // The tile's quarter texels and one on each side.
    ivec2 last = textureSize(gathered, 0) - 1;
    ivec2 from = max(tile * 8 - 1, ivec2(0)), to = min(tile * 8 + 8, last);
    uint lowAlpha = 0xFFFFFFFFu, highAlpha = 0u;
    for (int y = from.y; y <= to.y; ++y) {
        for (int x = from.x; x <= to.x; ++x) {
            uint bits = floatBitsToUint(texelFetch(gathered, ivec2(x, y), 0).a);
            lowAlpha = min(lowAlpha, bits);
            highAlpha = max(highAlpha, bits);
        }
    }
    float rLow = uintBitsToFloat(lowBlur), rHigh = uintBitsToFloat(highBlur);
    float aLow = uintBitsToFloat(lowAlpha), aHigh = uintBitsToFloat(highAlpha);
    // Far weight 1 needs a blur of 2.5 pixels; the plain read needs
    // |alpha - blur| under 0.5. A NaN or a negative value, ordered last by
    // its bits, leaves a high end not above the low one.
    bool plain = rLow >= 2.5 + 0.01 && rHigh - aLow < 0.49 && aHigh - rLow < 0.49 && rHigh >= rLow &&
                 aHigh >= aLow;
    // Over a half-resolution blur (the high tier) a blur past the near
    // gather alone takes only the reduced read: green.
    bool far = rLow >= 2.5 + 0.01 && rHigh >= rLow;
    imageStore(tiles, tile, vec4(plain ? 1.0 : 0.0, far ? 1.0 : 0.0, 0.0, 0.0));
}

#endif
