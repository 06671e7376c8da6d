// What the particle kernels share: the 48-byte record, the simulation
// record, hashing and the spawn of one particle.
#ifndef QUARN_PARTICLE_COMMON_GLSL
#define QUARN_PARTICLE_COMMON_GLSL
#include "../../EngineBackends/Shaders/bindings.glsl"

// p0: position, age; p1: velocity, lifetime (0: dead); p2: size, rotation,
// random in [0, 1), spin.
struct Particle {
    vec4 p0;
    vec4 p1;
    vec4 p2;
};

// Event record: world position and velocity of the parent particle.
struct ParticleEvent {
    vec4 position;
    vec4 velocity;
};

#define PARTICLE_SIMULATION_BLOCK                                                                \
    {                                                                                            \
        mat4 transform;                                                                          \
        vec4 shape;                                                                              \
        vec4 direction;                                                                          \
        vec4 speedLife;                                                                          \
        vec4 sizeSpin;                                                                           \
        vec4 forces;                                                                             \
        vec4 turbulence;                                                                         \
        vec4 ground;                                                                             \
        vec4 disc;                                                                               \
        uvec4 spawn;                                                                             \
        uvec4 info;                                                                              \
        vec4 arms;                                                                               \
        uvec4 collision;                                                                         \
        vec4 depthParams;                                                                        \
        vec4 depthLinear;                                                                        \
        vec4 camera;                                                                             \
        mat4 viewProj;                                                                           \
        mat4 inverseViewProj;                                                                    \
        vec4 colliders[8];                                                                       \
    }

const float PARTICLE_TAU = 6.28318530718;

uint particleHash(uint x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

// Uniform in [0, 1), advancing the state.
float particleRandom(inout uint state) {
    state = particleHash(state + 0x9e3779b9u);
    return float(state >> 8) * (1.0 / 16777216.0);
}

// Spawns particle number `index` of the stream `seed` at `origin` plus the
// shape offset; `u` is the emitter's simulation record.
#define PARTICLE_SPAWN_FUNCTION(u)                                                                 \
    Particle particleSpawn(uint index, uint seed, vec3 origin, vec3 inherited) {                   \
        uint r = particleHash(index * 0x632be5abu ^ particleHash(seed));                           \
        vec3 local = vec3(0.0);                                                                    \
        int shape = int(u.shape.x + 0.5);                                                          \
        if (shape == 1) {                                                                          \
            float z = particleRandom(r) * 2.0 - 1.0, a = particleRandom(r) * PARTICLE_TAU;         \
            float rad = u.shape.y * pow(particleRandom(r), 1.0 / 3.0);                             \
            local = rad * vec3(sqrt(max(1.0 - z * z, 0.0)) * cos(a), z, sqrt(max(1.0 - z * z, 0.0)) * sin(a)); \
        } else if (shape == 2) {                                                                   \
            local = (vec3(particleRandom(r), particleRandom(r), particleRandom(r)) * 2.0 - 1.0) * u.shape.yzw; \
        } else if (shape == 3) {                                                                   \
            float a = particleRandom(r) * PARTICLE_TAU;                                            \
            float rad = u.shape.y * sqrt(particleRandom(r));                                       \
            if (u.disc.x >= 1.0) {                                                                 \
                float arm = floor(particleRandom(r) * u.disc.x);                                   \
                float t = rad / max(u.shape.y, 1e-6);                                              \
                a = arm * PARTICLE_TAU / u.disc.x + u.disc.y * t + (particleRandom(r) - 0.5) * u.disc.z + \
                    u.arms.x;                                                                      \
            }                                                                                      \
            local = vec3(cos(a) * rad, 0.0, sin(a) * rad);                                         \
        }                                                                                          \
        float cosT = mix(1.0, u.direction.w, particleRandom(r));                                   \
        float sinT = sqrt(max(1.0 - cosT * cosT, 0.0));                                            \
        float phi = particleRandom(r) * PARTICLE_TAU;                                              \
        vec3 d = u.direction.xyz;                                                                  \
        vec3 helper = abs(d.y) < 0.99 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);                 \
        vec3 t1 = normalize(cross(helper, d));                                                     \
        vec3 t2 = cross(d, t1);                                                                    \
        vec3 dir = d * cosT + (t1 * cos(phi) + t2 * sin(phi)) * sinT;                              \
        vec3 worldDir = mat3(u.transform) * dir;                                                   \
        float dl = length(worldDir);                                                               \
        worldDir = dl > 1e-6 ? worldDir / dl : vec3(0.0, 1.0, 0.0);                                \
        float speed = mix(u.speedLife.x, u.speedLife.y, particleRandom(r));                        \
        float life = max(mix(u.speedLife.z, u.speedLife.w, particleRandom(r)), 1e-4);              \
        float size = mix(u.sizeSpin.x, u.sizeSpin.y, particleRandom(r));                           \
        float rotation = particleRandom(r) * PARTICLE_TAU;                                         \
        float random = particleRandom(r);                                                          \
        Particle p;                                                                                \
        p.p0 = vec4(origin + (u.transform * vec4(local, 1.0)).xyz, 0.0);                           \
        p.p1 = vec4(worldDir * speed + inherited, life);                                           \
        p.p2 = vec4(size, rotation, random, u.sizeSpin.z);                                         \
        return p;                                                                                  \
    }

#endif
