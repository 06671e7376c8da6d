#version 450
// Depth of field, before its gather: which 32x32 tiles of the reduced image
// take the spiral's every tap at weight one (red), and which take no tap at
// all (green), so the gather draws them with programs without its loop's
// tests (dof_gather_tests). One thread a tile, eight tiles a group, as
// dof_tiles. The high tier's first step finds them in its own dispatch
// where it stores its image; this one serves where it does not.
#define POST_SET QUARN_COMPUTE_SET
#include "dof_common.glsl"
#include "dof_gather_tests.glsl"
layout(local_size_x = 8) in;

layout(set = POST_SET, binding = QUARN_TEXTURE(1)) uniform texture2D halved;
// Nearest and clamped to the edge.
layout(set = POST_SET, binding = QUARN_SAMPLER(1)) uniform sampler postPoint;
layout(set = POST_SET, binding = QUARN_STORAGE_TEXTURE(0), rgba16f) uniform writeonly image2D tiles;

void main() {
    ivec2 count = imageSize(tiles);
    int index = int(gl_GlobalInvocationID.x);
    if (index >= count.x * count.y) return;
    ivec2 tile = ivec2(index % count.x, index / count.x);
    ivec2 size = dof.maxTexel + 1;
    vec2 reach = gatherReach(dof.lens.w, dof.stepSize);
    float reduction = max(dof.pad, 1.0);
    ivec2 first = tile * 32, end = min(first + 32, size);
    int margin = int(reach.y) + 1;
    ivec2 from = max(first - margin, ivec2(0)), to = min(end + margin, size);
    uint lowAround = 0xFFFFFFFFu, highAround = 0u, highInside = 0u;
    // Of the colours' magnitudes: NaN and infinity order last.
    uint highColour = 0u;
    // Each 2x2 in one read at its shared corner; past the edge the read
    // takes the edge's texels, already counted. A row of an odd start may
    // read one texel before the tile, which only makes the test stricter.
    for (int y = from.y; y < to.y; y += 2) {
        bool rowInside = y + 1 >= first.y && y < end.y;
        for (int x = from.x; x < to.x; x += 2) {
            vec2 at = vec2(x + 1, y + 1) / vec2(size);
            vec4 a = textureGather(sampler2D(halved, postPoint), at, 3);
            vec4 r = abs(textureGather(sampler2D(halved, postPoint), at, 0));
            vec4 g = abs(textureGather(sampler2D(halved, postPoint), at, 1));
            vec4 b = abs(textureGather(sampler2D(halved, postPoint), at, 2));
            uvec4 c = max(max(floatBitsToUint(r), floatBitsToUint(g)), floatBitsToUint(b));
            highColour = max(highColour, max(max(c.x, c.y), max(c.z, c.w)));
            bool inside = rowInside && x + 1 >= first.x && x < end.x;
            for (int j = 0; j < 4; ++j) {
                uint bits = floatBitsToUint(a[j]);
                lowAround = min(lowAround, bits);
                highAround = max(highAround, bits);
                if (inside) highInside = max(highInside, bits);
            }
        }
        // Failing both already: the tile takes the full spiral.
        bool every = gatherTakesEvery(reach, reduction, lowAround, highAround, highColour);
        bool none = gatherTakesNone(reach, dof.lens.w, reduction, highInside);
        if (!every && !none) break;
    }
    bool every = gatherTakesEvery(reach, reduction, lowAround, highAround, highColour);
    bool none = gatherTakesNone(reach, dof.lens.w, reduction, highInside);
    imageStore(tiles, tile, vec4(every ? 1.0 : 0.0, none ? 1.0 : 0.0, 0.0, 0.0));
}
