#version 450
// One entry per padded position: the live particles keyed by their distance
// from the camera, far first; the rest padding.
#include "particle_sort.glsl"
layout(local_size_x = 256) in;
layout(set = QUARN_COMPUTE_SET, binding = QUARN_STORAGE(0), std430) readonly buffer Particles { Particle particles[]; };
layout(set = QUARN_COMPUTE_SET, binding = QUARN_STORAGE(2), std430) readonly buffer DrawList { uint drawList[]; };
layout(std140, set = QUARN_COMPUTE_SET, binding = QUARN_UNIFORM(2)) uniform Camera { vec4 position; } camera;

void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= args[0]) return;
    if (i < state.words[1]) {
        uint slot = drawList[i];
        float distance = length(particles[slot].p0.xyz - camera.position.xyz);
        uint key = ~floatBitsToUint(max(distance, 0.0));
        entries[i] = uvec2(min(key, PARTICLE_SORT_PAD - 1u), slot);
    } else {
        entries[i] = uvec2(PARTICLE_SORT_PAD, 0u);
    }
}
