#version 450
#extension GL_EXT_control_flow_attributes : require
// Depth of field's first step at half resolution and its blend's tiles in
// one dispatch: the texels of dof_prefilter, made as it makes them, and
// for each 32x32 tile of the frame whether every pixel's blur reaches past
// the near gather (green), the one kind the high tier's blend pass reads.
// The tiles' test takes the very blurs of the texels' four depths, which a
// dispatch of its own would read and work out again. Red, the plain read of
// a quarter-resolution blur, stays 0. One thread a tile, eight tiles a
// group, as dof_tiles.
#define POST_SET QUARN_COMPUTE_SET
#define POST_LINEAR_SAMPLER
#include "dof_common.glsl"
layout(local_size_x = 8) in;

layout(set = POST_SET, binding = QUARN_TEXTURE(1)) uniform texture2D scene;
// Nearest and clamped to the edge, as blurAt's reads are.
layout(set = POST_SET, binding = QUARN_SAMPLER(1)) uniform sampler postPoint;
layout(set = POST_SET, binding = QUARN_STORAGE_TEXTURE(0), rgba16f) uniform writeonly image2D halved;
layout(set = POST_SET, binding = QUARN_STORAGE_TEXTURE(1), rgba16f) uniform writeonly image2D tiles;

void main() {
    ivec2 count = imageSize(tiles);
    int index = int(gl_GlobalInvocationID.x);
    if (index >= count.x * count.y) return;
    ivec2 tile = ivec2(index % count.x, index / count.x);
    ivec2 first = tile * 16, end = min(first + 16, imageSize(halved));
    // Non-negative floats order as their bits; NaN and negative values
    // order above every finite one.
    uint lowBlur = 0xFFFFFFFFu, highBlur = 0u;
    for (int y = first.y; y < end.y; ++y) {
        for (int x = first.x; x < end.x; ++x) {
            // Past the frame's edge the reads take the edge's pixels, which
            // the tile holds already.
            vec4 b;
            imageStore(halved, ivec2(x, y), dofHalfTexel(scene, postPoint, ivec2(x, y) * 2, b));
            [[unroll]] for (int j = 0; j < 4; ++j) {
                uint bits = floatBitsToUint(b[j]);
                lowBlur = min(lowBlur, bits);
                highBlur = max(highBlur, bits);
            }
        }
    }
    // As dof_tiles' green: a blur past the near gather alone takes only the
    // reduced read. A NaN or a negative blur, ordered last by its bits,
    // leaves a high end not above the low one.
    float rLow = uintBitsToFloat(lowBlur), rHigh = uintBitsToFloat(highBlur);
    bool far = rLow >= 2.5 + 0.01 && rHigh >= rLow;
    imageStore(tiles, tile, vec4(0.0, far ? 1.0 : 0.0, 0.0, 0.0));
}
