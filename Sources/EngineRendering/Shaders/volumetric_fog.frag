#version 450
// Marches the fog from the eye to the scene depth (or the maximum distance),
// lit by the sun through its cascaded shadow, the sky and, when asked, the
// clustered point and spot lights, and composites it over the scene image.
#include "../../EngineAssets/Shaders/scene_frame.glsl"
#include "../../EngineAssets/Shaders/scene_light_math.glsl"
#include "../../EngineAssets/Shaders/scene_lights.glsl"

layout(std140, set = QUARN_FRAGMENT_SET, binding = QUARN_PASS_UNIFORMS) uniform SceneFrame SCENE_FRAME_BLOCK frame;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(1)) uniform texture2D sceneImage;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(2)) uniform texture2D sceneDepth;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(3)) uniform texture2D shadowAtlas;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_SAMPLER(1)) uniform sampler pointSampler;
layout(push_constant) uniform Fog {
    mat4 inverseViewProj;
    vec4 params; // intensity, anisotropy, maximum distance, steps
    vec4 flags;  // reversed depth, local lights
} fog;

layout(location = 0) in vec2 screenCoordinates;
layout(location = 0) out vec4 color;

// Henyey-Greenstein, times 4 pi so an isotropic medium scatters the light's full colour.
float fogPhase(float cosine, float g) {
    float g2 = g * g;
    return (1.0 - g2) / pow(max(1.0 + g2 - 2.0 * g * cosine, 1e-4), 1.5);
}

// The sun's shadow by hand: the atlas is read with a plain sampler, one tap.
float fogSunVisibility(vec3 p) {
    int count = int(frame.shadows.info.x + 0.5);
    if (frame.lightColor.w < 0.5 || count == 0) return 1.0;
    int j = sceneCascade(dot(frame.shadows.depthRow, vec4(p, 1.0)), frame.shadows.cascadeSplits, count);
    if (j >= count) return 1.0;
    vec4 local = frame.shadows.cascadeMatrices[j] * vec4(p, 1.0);
    if (any(lessThan(local.xy, vec2(0.0))) || any(greaterThan(local.xy, vec2(1.0))) || local.z >= 1.0) return 1.0;
    vec2 origin = vec2(float(j % 2), float(j / 2)) * frame.shadows.tiles.xy;
    float stored = texture(sampler2D(shadowAtlas, pointSampler), origin + local.xy * frame.shadows.tiles.xy).r;
    return local.z - frame.shadows.cascadeBiases[j] <= stored ? 1.0 : 0.0;
}

// The clustered lights reaching a point of the ray, unshadowed.
vec3 fogLocalLights(vec3 p, vec3 direction, float g) {
    if (fog.flags.y < 0.5 || frame.clusterGrid.x <= 0.0) return vec3(0.0);
    uint c = sceneClusterIndex(gl_FragCoord.xy, dot(frame.viewDepth, vec4(p, 1.0)), frame.clusterScale);
    uint cell = cellWords[c >> 2][c & 3u];
    uint first = cell & 0xFFFFu;
    uint count = cell >> 16;
    vec3 sum = vec3(0.0);
    for (uint k = 0u; k < count; ++k) {
        uint j = first + k;
        uint word = indexWords[j / 12u][(j / 3u) & 3u];
        int i = int((word >> ((j % 3u) * 10u)) & 0x3FFu);
        vec4 position = lightPositions[i];
        vec3 toLight = position.xyz - p;
        float d2 = dot(toLight, toLight);
        float falloff = clamp(1.0 - d2 * position.w * d2 * position.w, 0.0, 1.0);
        if (falloff <= 0.0) continue;
        vec3 l = toLight * inversesqrt(max(d2, 1e-8));
        vec4 lightColor = lightColors[i];
        vec4 lightDirection = lightDirections[i];
        float cone = clamp(dot(-l, lightDirection.xyz) * lightColor.w + lightDirection.w, 0.0, 1.0);
        float attenuation = falloff * falloff * cone * cone / (1.0 + d2);
        sum += lightColor.rgb * attenuation * fogPhase(dot(direction, l), g);
    }
    return sum;
}

void main() {
    vec4 scene = texture(sampler2D(sceneImage, pointSampler), screenCoordinates);
    float depth = texture(sampler2D(sceneDepth, pointSampler), screenCoordinates).r;
    vec4 far = fog.inverseViewProj * vec4(screenCoordinates.x * 2.0 - 1.0, 1.0 - screenCoordinates.y * 2.0, depth, 1.0);
    vec3 eye = frame.cameraPos.xyz;
    vec3 ray = far.xyz / far.w - eye;
    float distance = length(ray);
    vec3 direction = ray / max(distance, 1e-6);
    bool sky = fog.flags.x > 0.5 ? depth <= 0.0 : depth >= 1.0;
    float marched = sky ? fog.params.z : min(distance, fog.params.z);

    int steps = int(fog.params.w + 0.5);
    float stepLength = marched / float(steps);
    float intensity = fog.params.x;
    float g = fog.params.y;
    vec3 sun = frame.lightColor.rgb * frame.lightDir.w * fogPhase(dot(direction, normalize(frame.lightDir.xyz)), g);
    vec3 ambient = frame.skyColor.rgb * frame.skyColor.w;
    float transmittance = 1.0;
    vec3 scattered = vec3(0.0);
    for (int i = 0; i < steps; ++i) {
        vec3 p = eye + direction * ((float(i) + 0.5) * stepLength);
        float height = frame.groundColor.w > 0.0 ? exp(-frame.groundColor.w * max(p.y - frame.cameraPos.w, 0.0)) : 1.0;
        float through = exp(-frame.fogColor.w * height * intensity * stepLength);
        vec3 light = sun * fogSunVisibility(p) + ambient + fogLocalLights(p, direction, g);
        scattered += transmittance * (1.0 - through) * light;
        transmittance *= through;
    }
    color = vec4(scene.rgb * transmittance + scattered * frame.fogColor.rgb, scene.a);
}
