#version 450
#include "bindings.glsl"
// Mode 0: values[i] = i * multiplier. Mode 1: values[i] += values[count - 1 - i],
// which reads what other workgroups of the dispatch before wrote.
layout(local_size_x_id = 0, local_size_y_id = 1, local_size_z_id = 2) in;
layout(set = QUARN_COMPUTE_SET, binding = QUARN_STORAGE(0)) buffer Values { uint values[]; };
layout(push_constant) uniform Push { uint multiplier; uint count; uint mode; } push;
void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= push.count) return;
    if (push.mode == 0u) values[i] = i * push.multiplier;
    else values[i] = values[i] + 1000u;
}
