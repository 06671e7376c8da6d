// The scene's light at a lit particle's centre, worked out once per vertex:
// the sun with its cascaded shadow, the clustered point and spot lights with
// their shadows, and the environment's irradiance or the hemisphere ambient.
// The renderer binds its light buffers, environment and shadow atlas to the
// vertex stage for these programs. Needs the frame block as `frame` first.
#ifndef QUARN_PARTICLE_LIGHTING_GLSL
#define QUARN_PARTICLE_LIGHTING_GLSL
#define SCENE_LIGHTING_SET QUARN_VERTEX_SET
#include "../../EngineAssets/Shaders/scene_light_math.glsl"
#include "../../EngineAssets/Shaders/scene_lights.glsl"
#include "../../EngineAssets/Shaders/scene_environment.glsl"

// Read texel by texel: the vertex stage has no comparison sampler here.
layout(set = QUARN_VERTEX_SET, binding = QUARN_TEXTURE(3)) uniform texture2D particleShadowAtlas;

// 1 where the reference depth lies at or before the atlas's depth; the four
// texels around the point are blended so a particle's shade moves smoothly.
float particleShadowTile(vec3 local, vec2 origin, vec2 size) {
    if (any(lessThan(local.xy, vec2(0.0))) || any(greaterThan(local.xy, vec2(1.0))) || local.z >= 1.0) return 1.0;
    ivec2 atlasSize = textureSize(particleShadowAtlas, 0);
    vec2 texels = vec2(atlasSize);
    vec2 lo = origin * texels, hi = (origin + size) * texels - 1.0;
    vec2 at = (origin + local.xy * size) * texels - 0.5;
    vec2 base = floor(at);
    vec2 f = at - base;
    // Four fetches written out: an indexed vector would go to per-vertex memory.
    float reference = local.z;
    float l00 = reference <= texelFetch(particleShadowAtlas, ivec2(clamp(base, lo, hi)), 0).r ? 1.0 : 0.0;
    float l10 = reference <= texelFetch(particleShadowAtlas, ivec2(clamp(base + vec2(1, 0), lo, hi)), 0).r ? 1.0 : 0.0;
    float l01 = reference <= texelFetch(particleShadowAtlas, ivec2(clamp(base + vec2(0, 1), lo, hi)), 0).r ? 1.0 : 0.0;
    float l11 = reference <= texelFetch(particleShadowAtlas, ivec2(clamp(base + vec2(1, 1), lo, hi)), 0).r ? 1.0 : 0.0;
    return mix(mix(l00, l10, f.x), mix(l01, l11, f.x), f.y);
}

float particleSunShadow(vec3 position) {
    int count = particleRuntime(int(frame.shadows.info.x + 0.5));
    if (count == 0 || particleRuntime(frame.lightColor.w) < 0.5) return 1.0;
    float depth = dot(frame.shadows.depthRow, vec4(position, 1.0));
    int j = sceneCascade(depth, frame.shadows.cascadeSplits, count);
    if (j >= count) return 1.0;
    vec4 local = frame.shadows.cascadeMatrices[j] * vec4(position, 1.0);
    vec2 origin = vec2(float(j % 2), float(j / 2)) * frame.shadows.tiles.xy;
    return particleShadowTile(vec3(local.xy, local.z - frame.shadows.cascadeBiases[j]), origin, frame.shadows.tiles.xy);
}

// The shadow of clustered light i at its position, from its spot tile or its
// point faces; 1 for a light without a shadow.
float particleLocalShadow(int i, vec3 position, vec3 lightPosition, int spots, int points) {
    if (i < spots) {
        vec4 params = frame.shadows.spotParams[i];
        vec4 clip = frame.shadows.spotMatrices[i] * vec4(position, 1.0);
        if (clip.w <= 0.0) return 1.0;
        vec3 local = clip.xyz / clip.w;
        local.z -= max(1.0 - local.z, 0.0) * frame.shadows.local.y * params.z;
        return particleShadowTile(local, params.xy, frame.shadows.tiles.zw);
    }
    if (i >= spots + points) return 1.0;
    int m = i - spots;
    vec4 light = frame.shadows.pointPositions[m];
    vec4 params = frame.shadows.pointParams[m];
    vec3 d = position - light.xyz;
    int face = scenePointFace(d);
    vec3 local = scenePointFaceCoordinates(d, face, frame.shadows.faces.z, params.zw);
    local.z -= max(1.0 - local.z, 0.0) * frame.shadows.local.y * light.w;
    vec2 origin = params.xy + vec2(float(face % 3), float(face / 3)) * frame.shadows.faces.xy;
    return particleShadowTile(local, origin, frame.shadows.faces.xy);
}

// A light's share on a camera-facing sprite: half from behind, full in front.
float particleFacing(vec3 forward, vec3 l) { return dot(forward, l) * 0.5 + 0.5; }

// clip: the particle centre's clip position, for its light cluster.
vec3 particlePunctualLights(vec3 position, vec3 forward, vec4 clip, bool shadowed) {
    if (particleRuntime(frame.clusterGrid.x) <= 0.0 || clip.w <= 0.0) return vec3(0.0);
    vec2 ndc = clip.xy / clip.w;
    // Pixels from the top-left: the device flips y in its viewport.
    vec2 pixel = vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5) * vec2(16.0, 9.0) / max(frame.clusterScale.xy, vec2(1e-9));
    float depth = dot(frame.viewDepth, vec4(position, 1.0));
    uint c = sceneClusterIndex(pixel, depth, frame.clusterScale);
    uint cell = cellWords[c >> 2][c & 3u];
    uint first = cell & 0xFFFFu;
    uint count = uint(particleRuntime(int(cell >> 16)));
    int spots = particleRuntime(int(frame.shadows.info.z + 0.5));
    int points = particleRuntime(int(frame.shadows.info.w + 0.5));
    vec3 sum = vec3(0.0);
    for (uint k = 0u; k < count; ++k) {
        uint j = first + k;
        uint word = indexWords[j / 12u][(j / 3u) & 3u];
        int i = int((word >> ((j % 3u) * 10u)) & 0x3FFu);
        vec4 lightPosition = lightPositions[i];
        vec3 toLight = lightPosition.xyz - position;
        float d2 = dot(toLight, toLight);
        float falloff = clamp(1.0 - d2 * lightPosition.w * d2 * lightPosition.w, 0.0, 1.0);
        vec3 l = toLight * inversesqrt(max(d2, 1e-8));
        vec4 color = lightColors[i];
        vec4 direction = lightDirections[i];
        float cone = clamp(dot(-l, direction.xyz) * color.w + direction.w, 0.0, 1.0);
        float attenuation = falloff * falloff * cone * cone / (1.0 + d2);
        float lit = shadowed && attenuation > 0.0 ? particleLocalShadow(i, position, lightPosition.xyz, spots, points) : 1.0;
        sum += color.rgb * attenuation * lit * particleFacing(forward, l);
    }
    return sum;
}

vec3 particleAmbient(vec3 forward) {
    if (particleRuntime(frame.environment.x) > 0.0) return sceneEnvironmentIrradiance(forward) * frame.environment.y;
    vec3 hemisphere = mix(frame.groundColor.rgb, frame.skyColor.rgb, forward.y * 0.5 + 0.5);
    return hemisphere * frame.skyColor.w;
}

// The light that multiplies a lit particle's colour; `forward` points from
// the particle to the camera, `shadowed` when it receives shadows.
vec3 particleLight(vec3 position, vec3 forward, vec4 clip, bool shadowed) {
    float sun = shadowed ? particleSunShadow(position) : 1.0;
    vec3 l = normalize(frame.lightDir.xyz);
    vec3 direct = frame.lightColor.rgb * frame.lightDir.w * sun * particleFacing(forward, l);
    return direct + particlePunctualLights(position, forward, clip, shadowed) + particleAmbient(forward);
}

#endif
