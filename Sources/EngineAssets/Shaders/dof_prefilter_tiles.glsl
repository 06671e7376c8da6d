#extension GL_EXT_control_flow_attributes : require
// Depth of field's first step at half resolution and its blend's tiles in
// one dispatch: the texels of dof_prefilter, made as it makes them, and
// for each 32x32 tile of the frame whether every pixel's blur reaches past
// the near gather (green), the one kind the high tier's blend pass reads.
// The tiles' test takes the very blurs of the texels' four depths, which a
// dispatch of its own would read and work out again. Red, the plain read of
// a quarter-resolution blur, stays 0. One thread a tile, eight tiles a
// group, as dof_tiles.
// With DOF_GATHER_TILES it also finds the gather's tiles (dof_gather_tests),
// which would otherwise be a dispatch of their own: each thread keeps the
// bits of its texels' alphas and colours as stored, the group that finishes
// last reads them for every gather tile and all that its taps reach, whole
// 16x16 tiles at a time (a wider reach, so a test as strict or stricter).
// Where every tile of either image is of one kind, it says so in the first
// tile's alpha (post_tiles), for a pass drawn as one triangle.
#ifndef QUARN_DOF_PREFILTER_TILES_GLSL
#define QUARN_DOF_PREFILTER_TILES_GLSL
#define POST_SET QUARN_COMPUTE_SET
#define POST_LINEAR_SAMPLER
#ifdef DOF_GATHER_TILES
#define DOF_RECORD_GATHER
#endif
#include "dof_common.glsl"
layout(local_size_x = 8) in;

layout(set = POST_SET, binding = QUARN_TEXTURE(1)) uniform texture2D scene;
// Nearest and clamped to the edge, as blurAt's reads are.
layout(set = POST_SET, binding = QUARN_SAMPLER(1)) uniform sampler postPoint;
#ifdef DOF_GATHER_TILES
#include "dof_gather_tests.glsl"
// Read back where stored: the gather reads the half floats, not the floats.
layout(set = POST_SET, binding = QUARN_STORAGE_TEXTURE(0), rgba16f) uniform image2D halved;
layout(set = POST_SET, binding = QUARN_STORAGE_TEXTURE(2), rgba16f) uniform writeonly image2D gatherTiles;
// Word 0 counts the groups done, word 1 gathers the blend tiles' kinds (bit
// 0 the blend, bit 1 the reduced read alone); the last group leaves both at
// zero for the next frame. Then three words a tile: its alphas' low and
// high bits and its colours' highest magnitude's.
layout(set = POST_SET, binding = QUARN_STORAGE(0), std430) coherent buffer GatherBits { uint words[]; } gatherBits;
shared bool lastGroup;
// The gather tiles' kinds (post_tiles' order: the spiral, every tap, none).
shared uint gatherKinds;
#else
layout(set = POST_SET, binding = QUARN_STORAGE_TEXTURE(0), rgba16f) uniform writeonly image2D halved;
#endif
layout(set = POST_SET, binding = QUARN_STORAGE_TEXTURE(1), rgba16f) uniform coherent writeonly image2D tiles;

void prefilterTile(int index, ivec2 count) {
    ivec2 tile = ivec2(index % count.x, index / count.x);
    ivec2 first = tile * 16, end = min(first + 16, imageSize(halved));
    // Non-negative floats order as their bits; NaN and negative values
    // order above every finite one.
    uint lowBlur = 0xFFFFFFFFu, highBlur = 0u;
#ifdef DOF_GATHER_TILES
    uint lowAlpha = 0xFFFFFFFFu, highAlpha = 0u, highColour = 0u;
#endif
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
#ifdef DOF_GATHER_TILES
            vec4 stored = imageLoad(halved, ivec2(x, y));
            uvec3 c = floatBitsToUint(abs(stored.rgb));
            highColour = max(highColour, max(max(c.r, c.g), c.b));
            uint a = floatBitsToUint(stored.a);
            lowAlpha = min(lowAlpha, a);
            highAlpha = max(highAlpha, a);
#endif
        }
    }
    // As dof_tiles' green: a blur past the near gather alone takes only the
    // reduced read. A NaN or a negative blur, ordered last by its bits,
    // leaves a high end not above the low one.
    float rLow = uintBitsToFloat(lowBlur), rHigh = uintBitsToFloat(highBlur);
    bool far = rLow >= 2.5 + 0.01 && rHigh >= rLow;
    imageStore(tiles, tile, vec4(0.0, far ? 1.0 : 0.0, 0.0, 0.0));
#ifdef DOF_GATHER_TILES
    atomicOr(gatherBits.words[1], far ? 2u : 1u);
    gatherBits.words[2 + 3 * index] = lowAlpha;
    gatherBits.words[3 + 3 * index] = highAlpha;
    gatherBits.words[4 + 3 * index] = highColour;
#endif
}

#ifdef DOF_GATHER_TILES
// The group that finishes last, each thread a gather tile in turn; it leaves
// the count at zero for the next frame.
void findGatherTiles(ivec2 count) {
    // The tiles' stores too: the last group may write the first one again.
    memoryBarrier();
    barrier();
    if (gl_LocalInvocationIndex == 0u) {
        lastGroup = atomicAdd(gatherBits.words[0], 1u) + 1u == gl_NumWorkGroups.x;
        if (lastGroup) atomicExchange(gatherBits.words[0], 0u);
        gatherKinds = 0u;
    }
    barrier();
    if (!lastGroup) return;
    memoryBarrier();
    if (gl_LocalInvocationIndex == 0u) {
        uint blendKinds = atomicExchange(gatherBits.words[1], 0u);
        if (blendKinds == 1u || blendKinds == 2u)
            imageStore(tiles, ivec2(0), vec4(0.0, blendKinds == 2u ? 1.0 : 0.0, 0.0, 1.0));
    }
    ivec2 size = imageSize(halved), gathers = imageSize(gatherTiles);
    float largest = dof.gather.x, reduction = max(dof.gather.z, 1.0);
    vec2 reach = gatherReach(largest, dof.gather.y);
    int margin = int(reach.y) + 1;
    vec4 firstKind = vec4(0.0);
    for (int t = int(gl_LocalInvocationIndex); t < gathers.x * gathers.y; t += int(gl_WorkGroupSize.x)) {
        ivec2 tile = ivec2(t % gathers.x, t / gathers.x);
        ivec2 first = tile * 32, end = min(first + 32, size);
        // The first step's tiles the taps reach, first and last, and those inside.
        ivec2 from = max(first - margin, ivec2(0)) / 16, to = (min(end + margin, size) - 1) / 16;
        ivec2 insideFrom = first / 16, insideTo = (end - 1) / 16;
        uint lowAround = 0xFFFFFFFFu, highAround = 0u, highColour = 0u, highInside = 0u;
        for (int y = from.y; y <= to.y; ++y) {
            for (int x = from.x; x <= to.x; ++x) {
                int at = 2 + 3 * (y * count.x + x);
                uint alphaHigh = gatherBits.words[at + 1];
                lowAround = min(lowAround, gatherBits.words[at]);
                highAround = max(highAround, alphaHigh);
                highColour = max(highColour, gatherBits.words[at + 2]);
                if (all(greaterThanEqual(ivec2(x, y), insideFrom)) && all(lessThanEqual(ivec2(x, y), insideTo)))
                    highInside = max(highInside, alphaHigh);
            }
        }
        bool every = gatherTakesEvery(reach, reduction, lowAround, highAround, highColour);
        bool none = gatherTakesNone(reach, largest, reduction, highInside);
        vec4 kind = vec4(every ? 1.0 : 0.0, none ? 1.0 : 0.0, 0.0, 0.0);
        imageStore(gatherTiles, tile, kind);
        atomicOr(gatherKinds, every ? 2u : none ? 4u : 1u);
        if (t == 0) firstKind = kind;
    }
    barrier();
    // Thread 0 made the first tile.
    if (gl_LocalInvocationIndex == 0u && bitCount(gatherKinds) == 1)
        imageStore(gatherTiles, ivec2(0), vec4(firstKind.rg, 0.0, 1.0));
}
#endif

void main() {
    ivec2 count = imageSize(tiles);
    int index = int(gl_GlobalInvocationID.x);
#ifdef DOF_GATHER_TILES
    // Every thread reaches the group's barriers.
    if (index < count.x * count.y) prefilterTile(index, count);
    findGatherTiles(count);
#else
    if (index >= count.x * count.y) return;
    prefilterTile(index, count);
#endif
}

#endif
