#version 450
// Sorts a block of 2048 entries in shared memory (push x 0: every size up to
// 2048), or finishes the strides below 2048 of the merge of size push x.
#include "particle_sort.glsl"
layout(local_size_x = 256) in;

shared uvec2 block[2048];

void main() {
    uint base = gl_WorkGroupID.x * 2048u;
    uint lane = gl_LocalInvocationIndex;
    for (uint k = 0u; k < 8u; ++k) block[lane + 256u * k] = entries[base + lane + 256u * k];
    barrier();
    uint merge = push.values.x;
    uint firstSize = merge == 0u ? 2u : merge;
    uint lastSize = merge == 0u ? 2048u : merge;
    for (uint size = firstSize; size <= lastSize; size *= 2u) {
        for (uint stride = min(size / 2u, 1024u); stride > 0u; stride /= 2u) {
            for (uint k = 0u; k < 4u; ++k) {
                uint pair = lane + 256u * k;
                uint i = (pair / stride) * 2u * stride + pair % stride;
                uvec2 a = block[i], b = block[i + stride];
                particleSortPair(a, b, ((base + i) & size) == 0u);
                block[i] = a;
                block[i + stride] = b;
            }
            barrier();
        }
    }
    for (uint k = 0u; k < 8u; ++k) entries[base + lane + 256u * k] = block[lane + 256u * k];
}
