// Builds each particle's camera-facing quad from the vertex and instance
// index; PARTICLE_LIT lights it by the scene (particle_lighting.glsl).
#define PARTICLE_VERTEX_STAGE
#include "particle_draw.glsl"
layout(set = QUARN_VERTEX_SET, binding = QUARN_STORAGE(0), std430) readonly buffer Particles { Particle particles[]; };
layout(set = QUARN_VERTEX_SET, binding = QUARN_STORAGE(1), std430) readonly buffer DrawList { uint drawList[]; };
layout(std140, set = QUARN_VERTEX_SET, binding = QUARN_UNIFORM(2)) uniform ParticleDraw PARTICLE_DRAW_BLOCK draw;
#ifdef PARTICLE_LIT
#include "../../EngineAssets/Shaders/scene_frame.glsl"
layout(std140, set = QUARN_VERTEX_SET, binding = QUARN_PASS_UNIFORMS) uniform SceneFrame SCENE_FRAME_BLOCK frame;
#include "particle_lighting.glsl"
#endif

layout(location = 0) out vec4 vColor;
layout(location = 1) out vec4 vUV;      // this frame's and the next frame's texture coordinates
layout(location = 2) out vec2 vCorner;  // -1 ... 1 across the quad
layout(location = 3) out float vFrameBlend;

const vec2 PARTICLE_CORNERS[6] = vec2[6](vec2(-1, -1), vec2(1, -1), vec2(-1, 1), vec2(-1, 1), vec2(1, -1), vec2(1, 1));

float sizeAt(float t) {
    int n = particleRuntime(int(draw.counts.y));
    float value = draw.sizes[0];
    if (t <= draw.sizeTimes[0]) return value;
    for (int i = 1; i < n; ++i) {
        float t0 = draw.sizeTimes[i - 1], t1 = draw.sizeTimes[i];
        if (t <= t1) return mix(draw.sizes[i - 1], draw.sizes[i], t1 > t0 ? (t - t0) / (t1 - t0) : 1.0);
    }
    return draw.sizes[n - 1];
}

vec4 colorAt(float t) {
    int n = particleRuntime(int(draw.counts.x));
    if (t <= draw.colorTimes[0]) return draw.colors[0];
    for (int i = 1; i < n; ++i) {
        float t0 = draw.colorTimes[i - 1], t1 = draw.colorTimes[i];
        if (t <= t1) return mix(draw.colors[i - 1], draw.colors[i], t1 > t0 ? (t - t0) / (t1 - t0) : 1.0);
    }
    return draw.colors[n - 1];
}

vec2 cellUV(float frame, vec2 uv) {
    float columns = draw.atlas.x, rows = draw.atlas.y;
    float cell = mod(floor(frame), draw.atlas.z);
    vec2 origin = vec2(mod(cell, columns), floor(cell / columns));
    return (origin + uv) / vec2(columns, rows);
}

void main() {
    Particle p = particles[drawList[gl_InstanceIndex]];
    vec2 corner = PARTICLE_CORNERS[gl_VertexIndex % 6];
    float t = clamp(p.p0.w / max(p.p1.w, 1e-6), 0.0, 1.0);
    float size = p.p2.x * sizeAt(t);

    vec3 toCamera = draw.camera.xyz - p.p0.xyz;
    float distance = length(toCamera);
    vec3 forward = distance > 1e-6 ? toCamera / distance : vec3(0.0, 0.0, 1.0);
    vec3 up = abs(forward.y) < 0.999 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);
    vec3 right = normalize(cross(up, forward));
    up = cross(forward, right);
    vec3 offset;
    vec3 velocity = p.p1.xyz - forward * dot(p.p1.xyz, forward);
    float speed = length(velocity);
    if (speed > 1e-4 && particleRuntime(draw.params.x) > 0.0) {
        vec3 axis = velocity / speed;
        vec3 side = cross(forward, axis);
        float stretched = particleRuntime(draw.params.w) > 0.5 ? draw.params.x * length(p.p1.xyz) : draw.params.x * size;
        offset = side * corner.x * size + axis * corner.y * (size + stretched * 0.5);
    } else {
        float c = cos(p.p2.y), s = sin(p.p2.y);
        vec2 turned = vec2(c * corner.x - s * corner.y, s * corner.x + c * corner.y);
        offset = (right * turned.x + up * turned.y) * size;
    }
    vec3 world = p.p0.xyz + offset;
    gl_Position = draw.viewProj * vec4(world, 1.0);

    vec4 color = colorAt(t);
    color.rgb *= draw.params.y * (1.0 - draw.params.z * p.p2.z);
#ifdef PARTICLE_LIT
    vec4 centre = draw.viewProj * vec4(p.p0.xyz, 1.0);
    color.rgb *= particleLight(p.p0.xyz, forward, centre, particleRuntime(draw.soft.w) > 0.5);
#endif
    vColor = color;
    vCorner = corner;
    vec2 uv = corner * vec2(0.5, -0.5) + 0.5;
    float cell = particleRuntime(draw.atlas.w) > 0.0 ? p.p0.w * draw.atlas.w : min(t * draw.atlas.z, draw.atlas.z - 1.0);
    if (particleRuntime(draw.atlasFlags.x) > 0.5) cell += p.p2.z * draw.atlas.z;
    vUV = vec4(cellUV(cell, uv), cellUV(cell + 1.0, uv));
    vFrameBlend = particleRuntime(draw.atlasFlags.y) > 0.5 ? fract(cell) : 0.0;
}
