// Lights one surface: the sun with its cascaded shadow, the clustered point
// and spot lights with their shadows, hemisphere ambient and distance and
// height fog, or the environment atlas's image-based light in place of the
// hemisphere. Needs scene_interface.glsl first.
#ifndef QUARN_SCENE_LIGHTING_GLSL
#define QUARN_SCENE_LIGHTING_GLSL
#include "scene_light_math.glsl"
#include "scene_lights.glsl"

// 1 when the frame's ambient comes from the environment atlas, 0 from the
// hemisphere, fixed in the program; -1 reads it from the frame. Fixed, the
// image-based light leaves a hemisphere-lit program and the other way round.
layout(constant_id = 4) const int sceneEnvironmentLit = -1;
// Declared before the environment's code, which reads it in programs whose
// vertex stage hands the atlas's terms on.
#include "scene_environment.glsl"

layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(0)) uniform texture2D sceneShadowAtlas;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_SAMPLER(0)) uniform samplerShadow sceneShadowSampler;

// 0 in the programs a frame without clustered lights draws with, 1 with
// clustered lights of which none casts a shadow, 2 with shadowed ones: the
// code a frame cannot reach then leaves the program, which rasterisers that
// run every branch under a lane mask would otherwise pay for on every pixel.
layout(constant_id = 0) const uint sceneLightVariant = 2u;
const bool sceneClusteredLights = sceneLightVariant != 0u;
const bool sceneLocalShadows = sceneLightVariant == 2u;
// The shadow filter's radius and the shading model (0 Blinn-Phong, 1
// physically based) when the pipeline fixes them; -1 reads them from the
// frame and the surface. Fixed, the filter loops unroll and the other
// model's code leaves the program instead of running under a lane mask.
layout(constant_id = 1) const int sceneShadowFilterRadius = -1;
layout(constant_id = 2) const int sceneShadingModel = -1;

bool sceneEnvironmentAmbientOn() {
    return sceneEnvironmentLit >= 0 ? sceneEnvironmentLit == 1 : sceneRuntime(frame.environment.x) > 0.0;
}

struct SceneSurface {
    vec3 albedo;
    vec3 normal;
    vec3 position;
    float metallic;
    float roughness;
    float specular;   // Blinn-Phong strength
    float shininess;
    float occlusion;  // ambient only
    vec3 emission;
    bool pbr;
};

const float scenePi = 3.14159265;

vec3 sceneDirect(SceneSurface s, vec3 v, vec3 l, vec3 radiance) {
    float nl = max(dot(s.normal, l), 0.0);
    vec3 h = normalize(l + v);
    float nh = max(dot(s.normal, h), 0.0);
    if (sceneShadingModel >= 0 ? sceneShadingModel == 0 : !sceneRuntime(s.pbr)) {
        float highlight = nl > 0.0 ? pow(nh, max(s.shininess, 1.0)) * s.specular : 0.0;
        return (s.albedo * nl + vec3(highlight)) * radiance;
    }
    float a = max(s.roughness * s.roughness, 0.002);
    float a2 = a * a;
    float d = nh * nh * (a2 - 1.0) + 1.0;
    float distribution = a2 / (scenePi * d * d);
    float nv = max(dot(s.normal, v), 1e-4);
    float k = (s.roughness + 1.0) * (s.roughness + 1.0) / 8.0;
    float geometry = nl / (nl * (1.0 - k) + k) * nv / (nv * (1.0 - k) + k);
    vec3 f0 = mix(vec3(0.04), s.albedo, s.metallic);
    vec3 fresnel = f0 + (1.0 - f0) * pow(1.0 - max(dot(h, v), 0.0), 5.0);
    vec3 specular = distribution * geometry * fresnel / max(4.0 * nv * nl, 1e-4);
    vec3 diffuse = (1.0 - fresnel) * (1.0 - s.metallic) * s.albedo / scenePi;
    // Scaled by pi so a white diffuse surface facing the light matches Blinn-Phong.
    return (diffuse * scenePi + specular) * radiance * nl;
}

// Percentage-closer filtering over (2r + 1)² bilinear taps one texel apart
// in one atlas region; 1 is lit. Those taps weigh the (2r + 2)² texels
// under them 1 - f, 1, ..., 1, f per axis, so (r + 1)² taps, each placed
// between two of those texels and weighted by their sum, give the same
// result; the clamp to the region moves the same outside weights onto its
// edge texels in both forms.
float sceneShadowTaps(vec2 uv, float reference, vec2 lo, vec2 hi) {
    int r = sceneShadowFilterRadius >= 0 ? sceneShadowFilterRadius : sceneRuntime(int(frame.shadows.atlas.z + 0.5));
    vec2 texel = frame.shadows.atlas.xy;
    vec2 s = uv / texel - 0.5;
    vec2 c = floor(s);
    vec2 f = s - c;
    float lit = 0.0;
    // Tested at the bottom: with the test first, a rasteriser that runs a
    // loop under a lane mask runs its body once more with every lane off.
    int y = 0;
    do {
        vec2 wy = vec2(y == 0 ? 1.0 - f.y : 1.0, y == r ? f.y : 1.0);
        float py = (c.y + float(2 * y - r) + 0.5 + wy.y / (wy.x + wy.y)) * texel.y;
        int x = 0;
        do {
            vec2 wx = vec2(x == 0 ? 1.0 - f.x : 1.0, x == r ? f.x : 1.0);
            float px = (c.x + float(2 * x - r) + 0.5 + wx.y / (wx.x + wx.y)) * texel.x;
            vec2 at = clamp(vec2(px, py), lo, hi);
            lit += (wx.x + wx.y) * (wy.x + wy.y) *
                   texture(sampler2DShadow(sceneShadowAtlas, sceneShadowSampler), vec3(at, reference));
        } while (++x <= r);
    } while (++y <= r);
    return lit / float((2 * r + 1) * (2 * r + 1));
}

// Tile-local coordinates (0..1, y down) into the tile at origin of the size.
float sceneShadowTile(vec3 local, vec2 origin, vec2 size) {
    if (any(lessThan(local.xy, vec2(0.0))) || any(greaterThan(local.xy, vec2(1.0))) || local.z >= 1.0) return 1.0;
    vec2 inset = frame.shadows.atlas.xy * 0.5;
    return sceneShadowTaps(origin + local.xy * size, local.z, origin + inset, origin + size - inset);
}

float sceneCascadeShadow(int j, vec3 position, vec3 normal) {
    vec3 p = position + normal * frame.shadows.cascadeNormalOffsets[j];
    vec4 local = frame.shadows.cascadeMatrices[j] * vec4(p, 1.0);
    vec2 origin = vec2(float(j % 2), float(j / 2)) * frame.shadows.tiles.xy;
    return sceneShadowTile(vec3(local.xy, local.z - frame.shadows.cascadeBiases[j]), origin, frame.shadows.tiles.xy);
}

// The sun's visibility, blended between neighbouring cascades; index of the cascade in `cascade`.
float sceneSunShadow(vec3 position, vec3 normal, out int cascade) {
    int count = sceneRuntime(int(frame.shadows.info.x + 0.5));
    cascade = -1;
    if (count == 0 || sceneRuntime(frame.lightColor.w) < 0.5) return 1.0;
    float depth = dot(frame.shadows.depthRow, vec4(position, 1.0));
    int j = sceneCascade(depth, frame.shadows.cascadeSplits, count);
    if (j >= count) return 1.0;
    cascade = j;
    float blendStart = frame.shadows.cascadeBlendStarts[j];
    float end = frame.shadows.cascadeSplits[j];
    bool blends = j + 1 < count && depth > blendStart && end > blendStart;
    float t = blends ? clamp((depth - blendStart) / (end - blendStart), 0.0, 1.0) : 0.0;
    // The next cascade as a second pass of one loop rather than a second
    // call: rasterisers that run every branch of a shader under a lane mask
    // then filter it only where some pixel blends.
    float lit = 0.0;
    int k = 0;
    do {
        lit += (k == 0 ? 1.0 - t : t) * sceneCascadeShadow(j + k, position, normal);
    } while (++k < (blends ? 2 : 1));
    return lit;
}

// A perspective depth a + b / z (a close to 1) moved by `texels` texels of
// world size texelPerDistance × z along the view axis.
float sceneLocalBias(float depth, float texelPerDistance, float texels) {
    return max(1.0 - depth, 0.0) * texels * texelPerDistance;
}

// Where a local light's shadow is looked up: tile-local coordinates with
// the reference depth in z, and the tile's origin and size in the atlas.
struct SceneShadowLookup {
    vec3 local;
    vec2 origin;
    vec2 size;
};

// Beyond every tile's depth, so the light counts as unshadowed.
const SceneShadowLookup sceneUnshadowed = SceneShadowLookup(vec3(0.5, 0.5, 2.0), vec2(0.0), vec2(0.0));

SceneShadowLookup sceneSpotLookup(int i, vec3 position, vec3 normal, vec3 lightPosition) {
    float z = length(position - lightPosition);
    vec4 params = frame.shadows.spotParams[i];
    vec3 p = position + normal * (frame.shadows.local.x * params.z * z);
    vec4 clip = frame.shadows.spotMatrices[i] * vec4(p, 1.0);
    if (clip.w <= 0.0) return sceneUnshadowed;
    vec3 local = clip.xyz / clip.w;
    local.z -= sceneLocalBias(local.z, params.z, frame.shadows.local.y);
    return SceneShadowLookup(local, params.xy, frame.shadows.tiles.zw);
}

SceneShadowLookup scenePointLookup(int m, vec3 position, vec3 normal) {
    vec4 light = frame.shadows.pointPositions[m];
    vec4 params = frame.shadows.pointParams[m];
    float z = length(position - light.xyz);
    vec3 d = position + normal * (frame.shadows.local.x * light.w * z) - light.xyz;
    int face = scenePointFace(d);
    vec3 local = scenePointFaceCoordinates(d, face, frame.shadows.faces.z, params.zw);
    local.z -= sceneLocalBias(local.z, light.w, frame.shadows.local.y);
    vec2 origin = params.xy + vec2(float(face % 3), float(face / 3)) * frame.shadows.faces.xy;
    return SceneShadowLookup(local, origin, frame.shadows.faces.xy);
}

vec3 scenePunctualLights(SceneSurface s, vec3 v) {
    if (!sceneClusteredLights || sceneRuntime(frame.clusterGrid.x) <= 0.0) return vec3(0.0);
    float depth = dot(frame.viewDepth, vec4(s.position, 1.0));
    uint c = sceneFragmentClusterIndex(gl_FragCoord.xy, depth, frame.clusterScale);
    uint cell = cellWords[c >> 2][c & 3u];
    uint first = cell & 0xFFFFu;
    uint count = cell >> 16;
    int spots = int(frame.shadows.info.z + 0.5);
    int points = int(frame.shadows.info.w + 0.5);
    vec3 sum = vec3(0.0);
    for (uint k = 0u; k < count; ++k) {
        uint j = first + k;
        uint word = indexWords[j / 12u][(j / 3u) & 3u];
        int i = int((word >> ((j % 3u) * 10u)) & 0x3FFu);
        vec4 position = lightPositions[i];
        vec3 toLight = position.xyz - s.position;
        float d2 = dot(toLight, toLight);
        float falloff = clamp(1.0 - d2 * position.w * d2 * position.w, 0.0, 1.0);
        if (falloff <= 0.0) continue;
        vec3 l = toLight * inversesqrt(max(d2, 1e-8));
        vec4 color = lightColors[i];
        vec4 direction = lightDirections[i];
        float cone = clamp(dot(-l, direction.xyz) * color.w + direction.w, 0.0, 1.0);
        float attenuation = falloff * falloff * cone * cone / (1.0 + d2);
        if (attenuation <= 0.0) continue;
        // One lookup for either kind of shadow, so the filter taps appear once.
        float lit = 1.0;
        if (sceneLocalShadows) {
            SceneShadowLookup at = sceneUnshadowed;
            if (i < spots) at = sceneSpotLookup(i, s.position, s.normal, position.xyz);
            else if (i < spots + points) at = scenePointLookup(i - spots, s.position, s.normal);
            lit = sceneShadowTile(at.local, at.origin, at.size);
        }
        sum += sceneDirect(s, v, l, color.rgb * attenuation * lit);
    }
    return sum;
}

#ifdef SCENE_PROBES
// The probe-lit programs define it after this file.
vec3 sceneProbeAmbient(SceneSurface s);
#endif

vec3 sceneAmbient(SceneSurface s) {
#ifdef SCENE_PROBES
    return sceneProbeAmbient(s);
#endif
    if (sceneEnvironmentAmbientOn()) {
        vec3 v = normalize(frame.cameraPos.xyz - s.position);
        if (sceneShadingModel >= 0 ? sceneShadingModel == 0 : !sceneRuntime(s.pbr)) {
            // Blinn-Phong: the width its exponent stands for, a dielectric's reflectance scaled by its strength.
            float roughness = sqrt(2.0 / (max(s.shininess, 1.0) + 2.0));
            return sceneEnvironmentAmbient(s.albedo, s.normal, v, 0.0, roughness, vec3(0.04 * s.specular), 1.0,
                                           s.occlusion);
        }
        vec3 f0 = mix(vec3(0.04), s.albedo, s.metallic);
        return sceneEnvironmentAmbient(s.albedo, s.normal, v, s.metallic, s.roughness, f0, 1.0 - s.metallic,
                                       s.occlusion);
    }
    vec3 hemisphere = mix(frame.groundColor.rgb, frame.skyColor.rgb, s.normal.y * 0.5 + 0.5);
    return s.albedo * hemisphere * frame.skyColor.w * s.occlusion;
}

vec3 sceneFog(vec3 color, vec3 position) {
    float density = sceneRuntime(frame.fogColor.w);
    if (density <= 0.0) return color;
    float distance = length(position - frame.cameraPos.xyz);
    float height = sceneRuntime(frame.groundColor.w) > 0.0 ? exp(-frame.groundColor.w * max(position.y - frame.cameraPos.w, 0.0)) : 1.0;
    float fog = 1.0 - exp(-density * distance * height);
    return mix(color, frame.fogColor.rgb, clamp(fog, 0.0, 1.0));
}

// Chosen by comparisons rather than by indexing a constant array, which
// software rasterisers copy into per-pixel memory.
vec3 sceneCascadeTint(int cascade) {
    if (cascade == 0) return vec3(1.0, 0.45, 0.45);
    if (cascade == 1) return vec3(0.45, 1.0, 0.45);
    if (cascade == 2) return vec3(0.45, 0.55, 1.0);
    return vec3(1.0, 1.0, 0.4);
}

vec3 sceneLight(SceneSurface s) {
    // Worked out once for both uses below: a rasteriser that runs every
    // branch under a lane mask would otherwise pay for the probes twice.
    vec3 ambient = sceneAmbient(s);
#ifdef SCENE_PROBES
    // The probes' indirect light alone, for looking at it.
    if (sceneRuntime(frame.probes.z) > 0.5) return ambient;
#endif
    vec3 v = normalize(frame.cameraPos.xyz - s.position);
    int cascade;
    float sun = sceneSunShadow(s.position, s.normal, cascade);
    vec3 radiance = frame.lightColor.rgb * frame.lightDir.w * sun;
    vec3 color = sceneDirect(s, v, normalize(frame.lightDir.xyz), radiance) + scenePunctualLights(s, v) +
                 ambient + s.emission;
    if (cascade >= 0 && sceneRuntime(frame.shadows.atlas.w) > 0.5) color *= sceneCascadeTint(cascade);
    return sceneFog(color, s.position);
}

#endif
