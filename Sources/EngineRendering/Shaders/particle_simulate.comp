#version 450
// One fixed step of an emitter: spawns the step's new particles into their
// ring slots, ages, moves and collides the others, and records events.
#extension GL_EXT_samplerless_texture_functions : require
#include "particle_common.glsl"
layout(local_size_x = 256) in;
layout(set = QUARN_COMPUTE_SET, binding = QUARN_STORAGE(0), std430) buffer Particles { Particle particles[]; };
layout(set = QUARN_COMPUTE_SET, binding = QUARN_STORAGE(3), std430) buffer EventFlags { uint eventFlags[]; };
layout(set = QUARN_COMPUTE_SET, binding = QUARN_TEXTURE(1)) uniform texture2D sceneDepth;
layout(std140, set = QUARN_COMPUTE_SET, binding = QUARN_UNIFORM(2)) uniform Simulation PARTICLE_SIMULATION_BLOCK sim;

PARTICLE_SPAWN_FUNCTION(sim)

vec3 turbulenceField(vec3 p, float t) {
    return vec3(sin(p.y * 1.7 + t * 1.3) + cos(p.z * 2.3 - t), sin(p.z * 1.9 - t * 0.7) + cos(p.x * 2.1 + t),
                sin(p.x * 1.5 + t * 1.1) + cos(p.y * 2.7 - t * 0.9)) * 0.5;
}

bool bounceOff(inout vec3 v, vec3 n) {
    float vn = dot(v, n);
    if (vn < 0.0) {
        vec3 tangent = v - n * vn;
        v = tangent * clamp(1.0 - sim.ground.w, 0.0, 1.0) - n * vn * sim.ground.z;
    }
    return true;
}

bool collide(inout vec3 pos, inout vec3 vel) {
    bool hit = false;
    if (sim.ground.x > 0.5 && pos.y < sim.ground.y) {
        pos.y = sim.ground.y;
        hit = bounceOff(vel, vec3(0.0, 1.0, 0.0));
    }
    for (uint i = 0u; i < min(sim.collision.y, 4u); ++i) {
        vec4 a = sim.colliders[2u * i], b = sim.colliders[2u * i + 1u];
        int code = int(a.w + 0.5);
        bool inside = code >= 4;
        int kind = code & 3;
        vec3 q = pos - a.xyz;
        if (kind == 0) {
            float dist = dot(q, b.xyz);
            if (dist < 0.0) {
                pos -= b.xyz * dist;
                hit = bounceOff(vel, b.xyz);
            }
        } else if (kind == 1) {
            float len = length(q);
            vec3 n = len > 1e-6 ? q / len : vec3(0.0, 1.0, 0.0);
            if (!inside && len < b.x) {
                pos = a.xyz + n * b.x;
                hit = bounceOff(vel, n);
            } else if (inside && len > b.x) {
                pos = a.xyz + n * b.x;
                hit = bounceOff(vel, -n);
            }
        } else {
            vec3 h = max(b.xyz, vec3(0.0));
            vec3 aq = abs(q);
            if (!inside && all(lessThan(aq, h))) {
                vec3 gap = h - aq;
                vec3 n = vec3(0.0);
                if (gap.x <= gap.y && gap.x <= gap.z) n.x = sign(q.x) == 0.0 ? 1.0 : sign(q.x);
                else if (gap.y <= gap.z) n.y = sign(q.y) == 0.0 ? 1.0 : sign(q.y);
                else n.z = sign(q.z) == 0.0 ? 1.0 : sign(q.z);
                pos += n * dot(gap, abs(n));
                hit = bounceOff(vel, n);
            } else if (inside && any(greaterThan(aq, h))) {
                vec3 n = -vec3(greaterThan(aq, h)) * sign(q);
                pos = a.xyz + clamp(q, -h, h);
                hit = bounceOff(vel, normalize(n));
            }
        }
    }
    if ((sim.collision.x & 1u) != 0u) {
        vec4 clip = sim.viewProj * vec4(pos, 1.0);
        if (clip.w > 1e-4) {
            vec2 ndc = clip.xy / clip.w;
            if (all(lessThan(abs(ndc), vec2(1.0)))) {
                ivec2 size = ivec2(sim.depthParams.yz);
                ivec2 texel = clamp(ivec2((ndc * vec2(0.5, -0.5) + 0.5) * vec2(size)), ivec2(0), size - 1);
                float d = texelFetch(sceneDepth, texel, 0).r;
                float sceneDistance = sim.depthLinear.x / (d + sim.depthLinear.y);
                if (clip.w > sceneDistance && clip.w < sceneDistance + sim.depthParams.x) {
                    vec3 toCamera = sim.camera.xyz - pos;
                    float tl = length(toCamera);
                    vec3 n = tl > 1e-6 ? toCamera / tl : vec3(0.0, 1.0, 0.0);
                    pos -= vel * sim.disc.w;
                    hit = bounceOff(vel, n);
                }
            }
        }
    }
    return hit;
}

void main() {
    uint slot = gl_GlobalInvocationID.x;
    uint capacity = sim.info.x;
    if (slot >= capacity) return;
    uint flags = 0u;
    Particle p = particles[slot];
    uint offset = (slot + capacity - sim.spawn.x % capacity) % capacity;
    if (offset < sim.spawn.y) {
        p = particleSpawn(sim.spawn.z + offset, sim.spawn.w, vec3(0.0), vec3(0.0));
        flags |= 4u;
    } else if (p.p1.w > 0.0) {
        float dt = sim.disc.w;
        p.p0.w += dt;
        if (p.p0.w >= p.p1.w) {
            p.p1.w = 0.0;
            flags |= 1u;
        } else {
            vec3 pos = p.p0.xyz, vel = p.p1.xyz;
            vel += sim.forces.xyz * dt;
            if (sim.turbulence.x != 0.0)
                vel += turbulenceField(pos * sim.turbulence.y, sim.turbulence.z) * sim.turbulence.x * dt;
            if (sim.turbulence.w > 0.0) {
                vec3 toCenter = sim.transform[3].xyz - pos;
                float len = length(toCenter);
                if (len > 1e-4) {
                    vel += toCenter / len * sim.turbulence.w * dt;
                    vel += cross(vec3(0.0, 1.0, 0.0), -toCenter / len) * sim.sizeSpin.w * dt;
                }
            }
            vel *= max(1.0 - sim.forces.w * dt, 0.0);
            pos += vel * dt;
            if (collide(pos, vel)) {
                flags |= 2u;
                if ((sim.collision.x & 2u) != 0u) {
                    p.p1.w = 0.0;
                    flags |= 1u;
                }
            }
            p.p0.xyz = pos;
            p.p1.xyz = vel;
            p.p2.y += p.p2.w * dt;
        }
    }
    particles[slot] = p;
    if ((sim.collision.x & 4u) != 0u) eventFlags[slot] = flags;
}
