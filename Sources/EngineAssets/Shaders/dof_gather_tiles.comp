#version 450
// Depth of field, before its gather: which 32x32 tiles of the reduced image
// take the spiral's every tap at weight one (red), and which take no tap at
// all (green), so the gather draws them with programs without its loop's
// tests. One thread a tile, eight tiles a group, as dof_tiles.
// Every tap: every texel a tap can land on (the tile and as far round it as
// the last tap inside the largest radius reaches) has a blur of at least
// twice that tap's reach. At half resolution the reduction is two, so the
// weight's difference is exact and never below zero, and each texel's own
// radius, widened from half its blur, reaches that tap too. And every
// colour there is finite, so those taps are summed without a test.
// No tap: each texel's radius falls short of the first tap, with a margin
// for the rounding of its square root. A NaN or negative alpha, ordered
// above every finite one by its bits, fails both.
#define POST_SET QUARN_COMPUTE_SET
#include "dof_common.glsl"
layout(local_size_x = 8) in;

layout(set = POST_SET, binding = QUARN_TEXTURE(1)) uniform texture2D halved;
// Nearest and clamped to the edge.
layout(set = POST_SET, binding = QUARN_SAMPLER(1)) uniform sampler postPoint;
layout(set = POST_SET, binding = QUARN_STORAGE_TEXTURE(0), rgba16f) uniform writeonly image2D tiles;

// A texel's radius in this image's pixels before the largest radius caps it,
// as the gather works it out.
float gatherSpread(float a) {
    float reduction = max(dof.pad, 1.0);
    float widen = reduction > 2.0 ? -16.0 : 5.0;
    return sqrt(max(a * a + widen, 0.0)) / reduction;
}

void main() {
    ivec2 count = imageSize(tiles);
    int index = int(gl_GlobalInvocationID.x);
    if (index >= count.x * count.y) return;
    ivec2 tile = ivec2(index % count.x, index / count.x);
    ivec2 size = dof.maxTexel + 1;
    float unit = sqrt(dof.stepSize);
    // The spiral's last tap inside the largest radius.
    float rFirst = sqrt(2.0) * unit, rLast = 0.0;
    for (int k = 1; k < 96; ++k) {
        float r = sqrt(float(2 * k)) * unit;
        if (r > dof.lens.w) break;
        rLast = r;
    }
    float reduction = max(dof.pad, 1.0);
    float needed = reduction * rLast;
    ivec2 first = tile * 32, end = min(first + 32, size);
    int margin = int(rLast) + 1;
    ivec2 from = max(first - margin, ivec2(0)), to = min(end + margin, size);
    const uint finite = 0x7F800000u;
    uint lowAround = 0xFFFFFFFFu, highAround = 0u, highInside = 0u;
    // Of the colours' magnitudes: NaN and infinity order last.
    uvec4 highColour = uvec4(0u);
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
            highColour = max(highColour, max(max(floatBitsToUint(r), floatBitsToUint(g)), floatBitsToUint(b)));
            bool inside = rowInside && x + 1 >= first.x && x < end.x;
            for (int j = 0; j < 4; ++j) {
                uint bits = floatBitsToUint(a[j]);
                lowAround = min(lowAround, bits);
                highAround = max(highAround, bits);
                if (inside) highInside = max(highInside, bits);
            }
        }
        // Failing both already: the tile takes the full spiral.
        bool every = rLast > 0.0 && highAround <= finite && uintBitsToFloat(lowAround) >= needed &&
                     all(lessThan(highColour, uvec4(finite)));
        bool none = highInside <= finite && (dof.lens.w < rFirst || gatherSpread(uintBitsToFloat(highInside)) < rFirst * 0.999);
        if (!every && !none) break;
    }
    bool every = rLast > 0.0 && highAround <= finite && uintBitsToFloat(lowAround) >= needed &&
                 all(lessThan(highColour, uvec4(finite)));
    bool none = highInside <= finite && (dof.lens.w < rFirst || gatherSpread(uintBitsToFloat(highInside)) < rFirst * 0.999);
    imageStore(tiles, tile, vec4(every ? 1.0 : 0.0, none ? 1.0 : 0.0, 0.0, 0.0));
}
