#version 450
// The sorted slots become the draw order.
#include "particle_sort.glsl"
layout(local_size_x = 256) in;
layout(set = QUARN_COMPUTE_SET, binding = QUARN_STORAGE(2), std430) writeonly buffer DrawList { uint drawList[]; };

void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i < state.words[1]) drawList[i] = entries[i].y;
}
