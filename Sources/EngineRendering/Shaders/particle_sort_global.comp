#version 450
// One stride of a merge whose pairs lie in different blocks of 2048.
#include "particle_sort.glsl"
layout(local_size_x = 256) in;

void main() {
    uint pair = gl_GlobalInvocationID.x;
    uint size = push.values.x, stride = push.values.y;
    if (pair >= args[0] / 2u) return;
    uint i = (pair / stride) * 2u * stride + pair % stride;
    uvec2 a = entries[i], b = entries[i + stride];
    particleSortPair(a, b, (i & size) == 0u);
    entries[i] = a;
    entries[i + stride] = b;
}
