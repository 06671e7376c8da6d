#version 450
// Spawns `perEvent` child particles at each listed event, newest kept when
// they outnumber the child's slots; the last group advances the child's
// ring and clears the list for the next link.
#include "particle_common.glsl"
layout(local_size_x = 256) in;
layout(set = QUARN_COMPUTE_SET, binding = QUARN_STORAGE(0), std430) writeonly buffer Particles { Particle particles[]; };
layout(set = QUARN_COMPUTE_SET, binding = QUARN_STORAGE(4), std430) readonly buffer Events { ParticleEvent events[]; };
layout(set = QUARN_COMPUTE_SET, binding = QUARN_STORAGE(5), std430) coherent buffer Spawner { uint words[]; } spawner;
layout(std140, set = QUARN_COMPUTE_SET, binding = QUARN_UNIFORM(2)) uniform Simulation PARTICLE_SIMULATION_BLOCK sim;
layout(push_constant) uniform SpawnPush {
    uint perEvent;
    float inheritVelocity;
} push;

PARTICLE_SPAWN_FUNCTION(sim)

void main() {
    uint capacity = sim.info.x;
    uint listed = min(atomicAdd(spawner.words[3], 0u), uint(events.length()));
    uint total = listed * push.perEvent;
    uint base = atomicAdd(spawner.words[4], 0u);
    uint first = atomicAdd(spawner.words[5], 0u);
    uint t = gl_GlobalInvocationID.x;
    if (t < total && t + capacity >= total) {
        ParticleEvent e = events[t / push.perEvent];
        particles[(base + t) % capacity] =
            particleSpawn(first + t, sim.spawn.w ^ 0x5bd1e995u, e.position.xyz, e.velocity.xyz * push.inheritVelocity);
    }
    memoryBarrierBuffer();
    barrier();
    if (gl_LocalInvocationIndex == 0u) {
        uint done = atomicAdd(spawner.words[6], 1u);
        if (done + 1u == gl_NumWorkGroups.x) {
            atomicExchange(spawner.words[4], (base + total) % capacity);
            atomicExchange(spawner.words[5], first + total);
            atomicExchange(spawner.words[3], 0u);
            atomicExchange(spawner.words[0], 0u);
            atomicExchange(spawner.words[6], 0u);
        }
    }
}
