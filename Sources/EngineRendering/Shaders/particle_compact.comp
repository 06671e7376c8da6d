#version 450
// Appends every live slot to the draw list; the last group to finish
// publishes the count as the draw's instance count and clears its scratch
// words (2: running count, 3: finished groups), which the draw reads as 0.
#include "particle_common.glsl"
layout(local_size_x = 256) in;
layout(set = QUARN_COMPUTE_SET, binding = QUARN_STORAGE(0), std430) readonly buffer Particles { Particle particles[]; };
layout(set = QUARN_COMPUTE_SET, binding = QUARN_STORAGE(1), std430) coherent buffer State { uint words[]; } state;
layout(set = QUARN_COMPUTE_SET, binding = QUARN_STORAGE(2), std430) writeonly buffer DrawList { uint drawList[]; };
layout(std140, set = QUARN_COMPUTE_SET, binding = QUARN_UNIFORM(2)) uniform Simulation PARTICLE_SIMULATION_BLOCK sim;

shared uint groupCount;
shared uint groupBase;

void main() {
    uint slot = gl_GlobalInvocationID.x;
    bool alive = slot < sim.info.x && particles[slot].p1.w > 0.0;
    if (gl_LocalInvocationIndex == 0u) groupCount = 0u;
    barrier();
    uint local = 0u;
    if (alive) local = atomicAdd(groupCount, 1u);
    barrier();
    if (gl_LocalInvocationIndex == 0u) groupBase = atomicAdd(state.words[2], groupCount);
    barrier();
    if (alive) drawList[groupBase + local] = slot;
    memoryBarrierBuffer();
    barrier();
    if (gl_LocalInvocationIndex == 0u) {
        uint done = atomicAdd(state.words[3], 1u);
        if (done + 1u == gl_NumWorkGroups.x) {
            uint total = atomicExchange(state.words[2], 0u);
            state.words[0] = 6u;
            state.words[1] = total;
            atomicExchange(state.words[3], 0u);
        }
    }
}
