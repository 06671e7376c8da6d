// Bindings of the sort passes: the draw list, the live count, the sort
// arguments (word 0: the padded size this frame) and the entries (key, slot).
#ifndef QUARN_PARTICLE_SORT_GLSL
#define QUARN_PARTICLE_SORT_GLSL
#include "particle_common.glsl"
layout(set = QUARN_COMPUTE_SET, binding = QUARN_STORAGE(1), std430) readonly buffer State { uint words[]; } state;
layout(set = QUARN_COMPUTE_SET, binding = QUARN_STORAGE(6), std430) buffer SortArgs { uint args[]; };
layout(set = QUARN_COMPUTE_SET, binding = QUARN_STORAGE(7), std430) buffer SortKeys { uvec2 entries[]; };
layout(push_constant) uniform SortPush { uvec4 values; } push;

// Ascending keys put the farthest first; padding sorts last.
const uint PARTICLE_SORT_PAD = 0xffffffffu;

void particleSortPair(inout uvec2 a, inout uvec2 b, bool ascending) {
    bool greater = a.x > b.x || (a.x == b.x && a.y > b.y);
    if (greater == ascending) {
        uvec2 t = a;
        a = b;
        b = t;
    }
}
#endif
