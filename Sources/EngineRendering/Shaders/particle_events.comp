#version 450
// Lists the parent particles that raised the link's event this step and
// sizes the child's spawn dispatch (spawner words 0-2) from their number.
// Spawner words: 3 listed events, 4 child ring position, 5 spawn index,
// 6 finished spawn groups.
#include "particle_common.glsl"
layout(local_size_x = 256) in;
layout(set = QUARN_COMPUTE_SET, binding = QUARN_STORAGE(0), std430) readonly buffer Particles { Particle particles[]; };
layout(set = QUARN_COMPUTE_SET, binding = QUARN_STORAGE(3), std430) readonly buffer EventFlags { uint eventFlags[]; };
layout(set = QUARN_COMPUTE_SET, binding = QUARN_STORAGE(4), std430) writeonly buffer Events { ParticleEvent events[]; };
layout(set = QUARN_COMPUTE_SET, binding = QUARN_STORAGE(5), std430) coherent buffer Spawner { uint words[]; } spawner;
layout(push_constant) uniform EventPush {
    uvec4 parent; // capacity, groups, event bit, group array word
    uvec4 child;  // max events, per event, capacity, 0
} push;

void main() {
    uint slot = gl_GlobalInvocationID.x;
    if (slot >= push.parent.x || (eventFlags[slot] & push.parent.z) == 0u) return;
    uint index = atomicAdd(spawner.words[3], 1u);
    if (index >= push.child.x) return;
    Particle p = particles[slot];
    events[index] = ParticleEvent(vec4(p.p0.xyz, 0.0), vec4(p.p1.xyz, 0.0));
    atomicMax(spawner.words[0], ((index + 1u) * push.child.y + 255u) / 256u);
    atomicMax(spawner.words[1], 1u);
    atomicMax(spawner.words[2], 1u);
}
