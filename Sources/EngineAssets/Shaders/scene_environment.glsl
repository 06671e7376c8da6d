// Image-based light from the environment atlas: the nine irradiance
// coefficients for the diffuse term, the prefiltered lat-long levels and
// the BRDF table for the specular one. Needs scene_interface.glsl first;
// read only while frame.environment.x is above 0.
#ifndef QUARN_SCENE_ENVIRONMENT_GLSL
#define QUARN_SCENE_ENVIRONMENT_GLSL
// Lit particles read the same bindings in the vertex stage.
#ifndef SCENE_LIGHTING_SET
#define SCENE_LIGHTING_SET QUARN_FRAGMENT_SET
#endif

layout(set = SCENE_LIGHTING_SET, binding = QUARN_TEXTURE(6)) uniform texture2D sceneEnvironmentAtlas;
layout(set = SCENE_LIGHTING_SET, binding = QUARN_SAMPLER(7)) uniform sampler sceneEnvironmentSampler;
// A graph decal keeps its scene depth at texture 7, so it evaluates the BRDF's fit instead.
#if !defined(DECAL_DEPTH_SLOT) || DECAL_DEPTH_SLOT != 7
#define SCENE_ENVIRONMENT_TABLE
layout(set = SCENE_LIGHTING_SET, binding = QUARN_TEXTURE(7)) uniform texture2D sceneBRDFTable;
#endif

const vec2 sceneAtlasSize = vec2(512.0, 384.0);

// Mesh programs define SCENE_ENVIRONMENT_TERMS: their vertex stage, in the
// programs fixed to the atlas's ambient, reads the nine coefficients and
// the lighting lanes y, z, w (in the first three w) once a vertex and hands
// them on flat, since a software rasteriser loads a flat input once a block
// of pixels where it fetches a texel lane by lane for every pixel.
#ifdef SCENE_ENVIRONMENT_TERMS
#ifdef SCENE_VERTEX_STAGE
layout(location = 23) flat out vec4 sceneEnvironmentTerms[9];

vec3 sceneEnvironmentCoefficientAt(int i) {
    return texelFetch(sampler2D(sceneEnvironmentAtlas, sceneEnvironmentSampler), ivec2(496 + i, 256), 0).rgb;
}

void sceneEnvironmentTermsOut() {
    sceneEnvironmentTerms[0] = vec4(sceneEnvironmentCoefficientAt(0), frame.environment.y);
    sceneEnvironmentTerms[1] = vec4(sceneEnvironmentCoefficientAt(1), frame.environment.z);
    sceneEnvironmentTerms[2] = vec4(sceneEnvironmentCoefficientAt(2), frame.environment.w);
    for (int i = 3; i < 9; ++i) sceneEnvironmentTerms[i] = vec4(sceneEnvironmentCoefficientAt(i), 0.0);
}
#else
layout(location = 23) flat in vec4 sceneEnvironmentTerms[9];
#endif
#endif

// The fragments read the terms their vertex stage handed on.
bool sceneEnvironmentTermsIn() {
#if defined(SCENE_ENVIRONMENT_TERMS) && !defined(SCENE_VERTEX_STAGE)
    return sceneEnvironmentLit == 1;
#else
    return false;
#endif
}

// The lighting lanes y (intensity), z and w (the rotation's cosine and sine).
vec3 sceneEnvironmentLanes() {
#if defined(SCENE_ENVIRONMENT_TERMS) && !defined(SCENE_VERTEX_STAGE)
    if (sceneEnvironmentTermsIn())
        return vec3(sceneEnvironmentTerms[0].w, sceneEnvironmentTerms[1].w, sceneEnvironmentTerms[2].w);
#endif
    return frame.environment.yzw;
}

// The basis value i of a unit direction, by comparisons rather than by
// indexing a constant array, which software rasterisers copy into
// per-pixel memory.
float sceneSHBasis(int i, vec3 d) {
    if (i == 0) return 0.282095;
    if (i == 1) return 0.488603 * d.y;
    if (i == 2) return 0.488603 * d.z;
    if (i == 3) return 0.488603 * d.x;
    if (i == 4) return 1.092548 * d.x * d.y;
    if (i == 5) return 1.092548 * d.y * d.z;
    if (i == 6) return 0.315392 * (3.0 * d.z * d.z - 1.0);
    if (i == 7) return 1.092548 * d.x * d.z;
    return 0.546274 * (d.x * d.x - d.y * d.y);
}

// A world direction turned back by the environment's rotation (lanes z, w).
vec3 sceneEnvironmentDirection(vec3 d) {
    float c = sceneEnvironmentLanes().y;
    float s = sceneEnvironmentLanes().z;
    return vec3(c * d.x - s * d.z, d.y, s * d.x + c * d.z);
}

// Irradiance divided by pi toward the normal.
vec3 sceneEnvironmentIrradiance(vec3 n) {
    vec3 d = sceneEnvironmentDirection(n);
    vec3 sum = vec3(0.0);
#if defined(SCENE_ENVIRONMENT_TERMS) && !defined(SCENE_VERTEX_STAGE)
    if (sceneEnvironmentTermsIn()) {
        // Written out, so that each term is read at a fixed index.
        sum += sceneEnvironmentTerms[0].xyz * sceneSHBasis(0, d);
        sum += sceneEnvironmentTerms[1].xyz * sceneSHBasis(1, d);
        sum += sceneEnvironmentTerms[2].xyz * sceneSHBasis(2, d);
        sum += sceneEnvironmentTerms[3].xyz * sceneSHBasis(3, d);
        sum += sceneEnvironmentTerms[4].xyz * sceneSHBasis(4, d);
        sum += sceneEnvironmentTerms[5].xyz * sceneSHBasis(5, d);
        sum += sceneEnvironmentTerms[6].xyz * sceneSHBasis(6, d);
        sum += sceneEnvironmentTerms[7].xyz * sceneSHBasis(7, d);
        sum += sceneEnvironmentTerms[8].xyz * sceneSHBasis(8, d);
        return max(sum, vec3(0.0));
    }
#endif
    for (int i = 0; i < 9; ++i)
        sum += texelFetch(sampler2D(sceneEnvironmentAtlas, sceneEnvironmentSampler), ivec2(496 + i, 256), 0).rgb *
               sceneSHBasis(i, d);
    return max(sum, vec3(0.0));
}

// The lat-long coordinates of a direction, shared by the levels it reads.
vec2 sceneEnvironmentUV(vec3 d) {
    return vec2(atan(d.x, -d.z) / 6.283185 + 0.5, acos(clamp(d.y, -1.0, 1.0)) / 3.1415925);
}

// The radiance of one roughness level at lat-long coordinates. Level l's
// region: the whole top half for 0, else (512 - 2w, 256, w, h) with w = 512 >> l.
vec3 sceneEnvironmentLevel(int level, vec2 uv) {
    vec2 size = level == 0 ? vec2(512.0, 256.0) : vec2(float(512 >> level), float(256 >> level));
    vec2 origin = level == 0 ? vec2(0.0) : vec2(512.0 - 2.0 * size.x, 256.0);
    // Kept half a texel inside the region so filtering never reads a neighbour.
    vec2 at = clamp(origin + uv * size, origin + 0.5, origin + size - 0.5);
    return textureLod(sampler2D(sceneEnvironmentAtlas, sceneEnvironmentSampler), at / sceneAtlasSize, 0.0).rgb;
}

vec3 sceneEnvironmentSpecular(vec3 r, float roughness) {
    float position = clamp(roughness, 0.0, 1.0) * 5.0;
    int lower = min(int(position), 4);
    float t = position - float(lower);
    // Both levels read one direction: its arc tangent and cosine found once.
    vec2 uv = sceneEnvironmentUV(sceneEnvironmentDirection(r));
    return mix(sceneEnvironmentLevel(lower, uv), sceneEnvironmentLevel(lower + 1, uv), t);
}

// The split-sum scale and bias for the view angle and roughness.
vec2 sceneEnvironmentBRDF(float nv, float roughness) {
#ifdef SCENE_ENVIRONMENT_TABLE
    vec2 at = (vec2(nv, roughness) * 31.0 + 0.5) / 32.0;
    return textureLod(sampler2D(sceneBRDFTable, sceneEnvironmentSampler), at, 0.0).xy;
#else
    // An analytic fit of the same table.
    vec4 c0 = vec4(-1.0, -0.0275, -0.572, 0.022);
    vec4 c1 = vec4(1.0, 0.0425, 1.04, -0.04);
    vec4 r = roughness * c0 + c1;
    float a004 = min(r.x * r.x, exp2(-9.28 * nv)) * r.x + r.y;
    return vec2(-1.04, 1.04) * a004 + r.zw;
#endif
}

// Diffuse from the coefficients and specular from the prefiltered levels,
// scaled by the intensity (lane y) and the surface's occlusion.
vec3 sceneEnvironmentAmbient(vec3 albedo, vec3 normal, vec3 v, float metallic, float roughness, vec3 f0,
                             float diffuseWeight, float occlusion) {
    float nv = clamp(dot(normal, v), 1e-4, 1.0);
    vec3 diffuse = albedo * diffuseWeight * sceneEnvironmentIrradiance(normal);
    vec2 ab = sceneEnvironmentBRDF(nv, roughness);
    vec3 specular = sceneEnvironmentSpecular(reflect(-v, normal), roughness) * (f0 * ab.x + ab.y);
    return (diffuse + specular) * sceneEnvironmentLanes().x * occlusion;
}

#endif
