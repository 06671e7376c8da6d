// The "mesh" fragment programs' shared body.
#include "../../EngineAssets/Shaders/scene_interface.glsl"
#include "../../EngineAssets/Shaders/scene_lighting.glsl"

layout(location = 0) out vec4 outColor;
layout(location = 1) out vec2 outMotion;

// The material's other maps; each is the white texture when the material has none.
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(2)) uniform texture2D meshMetallicRoughnessMap;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(3)) uniform texture2D meshNormalMap;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(5)) uniform texture2D meshEmissiveMap;
// The planar reflection when the material's reflected flag is set, else the occlusion map.
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(4)) uniform texture2D meshReflectionImage;

// The maps the pipeline knows the material binds: 1 base colour, 2
// metalness and roughness, 4 normal, 8 occlusion, 16 emission, 32 the
// planar reflection in the occlusion map's place; -1 samples them all. A
// map left out reads as the white texture that stands in for it (and
// multiplying by it changes nothing), without the sample.
layout(constant_id = 3) const int meshSurfaceMaps = -1;
bool meshSamples(int map) { return meshSurfaceMaps < 0 || (meshSurfaceMaps & map) != 0; }

vec3 meshReflected(vec3 color, vec3 normal, float roughness) {
    if (!meshSamples(32)) return color;
    if (sceneRuntime(material.flags.w) < 0.5 || sceneRuntime(frame.reflectionExtra.z) < 0.5) return color;
    // No further branch on a uniform value: lavapipe would rebuild the program per value.
    vec4 plane = frame.reflectionPlane;
    float onPlane = step(abs(dot(plane.xyz, worldPosition) - plane.w), sceneRuntime(frame.reflectionExtra.x));
    float fade = onPlane * sceneRuntime(frame.reflectionParams.x) *
                 (1.0 - smoothstep(0.0, sceneRuntime(frame.reflectionParams.y), roughness));
    // A normal map's tilt away from the plane shifts where the mirror is read.
    vec3 tilt = normal - plane.xyz * dot(normal, plane.xyz);
    vec4 clip = frame.reflectionViewProj * vec4(worldPosition + tilt * frame.reflectionParams.w * 0.1, 1.0);
    vec2 ndc = clip.xy / max(clip.w, 1e-6);
    vec2 uv = clamp(vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5), vec2(0.0), vec2(1.0));
    // The mirror holds c / (1 + c); the ceiling keeps the decode finite.
    vec3 held = min(textureLod(sampler2D(meshReflectionImage, materialSampler), uv, 0.0).rgb, vec3(0.9999));
    vec3 mirrored = held / (vec3(1.0) - held);
    return mix(color, mirrored, fade * step(0.0, clip.w));
}

vec2 meshUV() {
    vec3 uv3 = vec3(textureCoordinates, 1.0);
    return vec2(dot(material.uvRow0.xyz, uv3), dot(material.uvRow1.xyz, uv3));
}

vec4 meshBaseColor() {
    vec2 uv = meshUV();
    vec4 texel = meshSamples(1) ? texture(sampler2D(baseColorMap, materialSampler), uv) : vec4(1.0);
    vec4 color = material.baseColor * texel * vertexColor;
    if (sceneRuntime(material.params.x) > 0.5) {
        float cell = mod(floor(uv.x * 8.0) + floor(uv.y * 8.0), 2.0);
        color.rgb *= mix(0.6, 1.0, cell);
    }
    return color;
}

// The tangent-space normal of a normal-map texel: two-channel maps (flags.z 1
// for BC5, x and y in red and green; 2 for ASTC, in red and alpha) rebuild z,
// others hold all three; x and y scaled by the material's normal scale.
vec3 meshTangentNormal(vec4 texel, float encoding, float scale) {
    vec2 xy = vec2(texel.r, encoding > 1.5 ? texel.a : texel.g) * 2.0 - 1.0;
    vec3 n = encoding > 0.5 ? vec3(xy, sqrt(max(1.0 - dot(xy, xy), 0.0))) : texel.rgb * 2.0 - 1.0;
    return vec3(n.xy * scale, n.z);
}

// The shading normal: the normal map's, turned into the world by the vertex
// tangent and its handedness sign. `n` (the unit mesh normal) stands when the
// material has no map, the vertex no tangent (w 0) or a tangent along the
// normal, and when anything on the way is not finite: a bad texel or scale
// never reaches the light.
vec3 meshMappedNormal(vec2 uv, vec3 n) {
    if (!meshSamples(4)) return n;
    // Sampled before any branch: derivatives need every pixel of the quad.
    vec4 texel = texture(sampler2D(meshNormalMap, materialSampler), uv);
    if (sceneRuntime(material.flags.y) < 0.5 || worldTangent.w == 0.0) return n;
    vec3 t = worldTangent.xyz - n * dot(n, worldTangent.xyz);
    float tt = dot(t, t);
    if (!(tt > 1e-12 && tt < 1e30)) return n;
    t *= inversesqrt(tt);
    vec3 b = cross(n, t) * (worldTangent.w < 0.0 ? -1.0 : 1.0);
    vec3 mapped = mat3(t, b, n) * meshTangentNormal(texel, sceneRuntime(material.flags.z), material.surface.z);
    float mm = dot(mapped, mapped);
    // Comparisons with NaN are false, so a NaN lane fails both.
    if (!(mm > 1e-12 && mm < 1e30) || any(isnan(mapped))) return n;
    return mapped * inversesqrt(mm);
}

// factors multiply roughness (x), metalness (y) and emission (z).
void meshShadeScaled(vec4 base, vec3 factors) {
    vec2 uv = meshUV();
    // Metalness in blue and roughness in green, as the importers write them.
    vec4 metalRough = meshSamples(2) ? texture(sampler2D(meshMetallicRoughnessMap, materialSampler), uv) : vec4(1.0);
    float occluded = meshSamples(8 | 32) ? texture(sampler2D(meshReflectionImage, materialSampler), uv).r : 1.0;
    float mapOcclusion = mix(mix(1.0, occluded, material.surface.w), 1.0, step(0.5, material.flags.w));
    SceneSurface s;
    s.albedo = base.rgb;
    s.normal = meshMappedNormal(uv, normalize(gl_FrontFacing ? worldNormal : -worldNormal));
    s.position = worldPosition;
    s.metallic = material.surface.x * metalRough.b * factors.y;
    s.roughness = clamp(material.surface.y * metalRough.g * factors.x, 0.02, 1.0);
    s.specular = material.params.z;
    s.shininess = material.params.w;
    s.occlusion = (worldTangent.w == 0.0 ? 1.0 : abs(worldTangent.w)) * mapOcclusion;
    vec3 emissiveMap = meshSamples(16) ? texture(sampler2D(meshEmissiveMap, materialSampler), uv).rgb : vec3(1.0);
    s.emission = (material.emissive.rgb * emissiveMap * (vec3(1.0) + surfaceParams.yzw) + base.rgb * material.params.y) *
                 factors.z;
    s.pbr = material.emissive.w > 0.5;
    vec3 lit = meshReflected(sceneLight(s), s.normal, s.roughness);
    // Probe captures hold c / (1 + c); chosen without a branch on the uniform.
    lit = mix(lit, lit / (vec3(1.0) + max(lit, vec3(0.0))), step(0.5, frame.reflectionExtra.w));
    outColor = vec4(lit, base.a);
    outMotion = sceneMotion();
}

void meshShade(vec4 base) { meshShadeScaled(base, vec3(1.0)); }
