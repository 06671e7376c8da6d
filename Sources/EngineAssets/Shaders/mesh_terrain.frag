#version 450
// A terrain of up to eight layers blended by two weight maps: texture 1 the
// layer atlas, 2 the weights of layers 0-3, 3 the layer-normal atlas, 5 the
// weights of layers 4-7; the constants arrive as the material's values.
#include "scene_interface.glsl"
#include "scene_lighting.glsl"

layout(set = QUARN_FRAGMENT_SET, binding = QUARN_STORAGE(0), std430) readonly buffer TerrainValues {
    vec4 terrain[5];
};
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(2)) uniform texture2D splat0;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(3)) uniform texture2D layerNormals;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(5)) uniform texture2D splat1;

layout(location = 0) out vec4 color;
layout(location = 1) out vec2 motion;

// The atlas coordinate of layer k at repeating coordinate t, kept half a
// texel inside its cell so neighbours never bleed in.
vec2 cellCoordinate(int k, vec2 t) {
    float cell = terrain[2].w;
    vec2 inside = (fract(t) * (cell - 1.0) + 0.5) / cell;
    return (vec2(float(k % 4), float(k / 4)) + inside) / terrain[2].yz;
}

float frequency(int k) { return k < 4 ? terrain[3][k] : terrain[4][k - 4]; }

void main() {
    int layers = int(terrain[0].x + 0.5);
    int normalMask = int(terrain[0].y + 0.5);
    vec2 coordinate = clamp(textureCoordinates, 0.0, 1.0);
    vec2 splatCoordinate = coordinate * terrain[0].z + terrain[0].w;
    vec4 w0 = texture(sampler2D(splat0, materialSampler), splatCoordinate);
    vec4 w1 = texture(sampler2D(splat1, materialSampler), splatCoordinate);
    float weights[8] = float[8](w0.x, w0.y, w0.z, w0.w, w1.x, w1.y, w1.z, w1.w);

    vec2 metres = coordinate * terrain[1].xy;
    // The layers' footprints come from the world position, outside the
    // loop that skips layers per pixel. On the software device the texture
    // coordinate's derivatives jump at quads along triangle edges, which
    // read the atlas's smallest mip on scattered pixels; the world
    // position's are smooth. Terrains are not scaled, so metres are world
    // units.
    vec2 metresDx = dFdx(worldPosition.xz), metresDy = dFdy(worldPosition.xz);
    vec3 albedo = vec3(0.0);
    vec3 tangentNormal = vec3(0.0);
    float total = 0.0;
    for (int k = 0; k < 8; ++k) {
        if (k >= layers) break;
        float w = max(weights[k], 0.0);
        if (w <= 0.0) continue;
        vec2 t = metres * frequency(k);
        vec2 dx = metresDx * frequency(k) / terrain[2].yz, dy = metresDy * frequency(k) / terrain[2].yz;
        vec2 at = cellCoordinate(k, t);
        albedo += w * textureGrad(sampler2D(baseColorMap, materialSampler), at, dx, dy).rgb;
        vec3 n = vec3(0.0, 0.0, 1.0);
        if ((normalMask & (1 << k)) != 0)
            n = textureGrad(sampler2D(layerNormals, materialSampler), at, dx, dy).xyz * 2.0 - 1.0;
        tangentNormal += w * n;
        total += w;
    }
    if (total > 0.0) {
        albedo /= total;
        tangentNormal /= total;
    } else {
        albedo = textureLod(sampler2D(baseColorMap, materialSampler), cellCoordinate(0, metres * frequency(0)), 0.0).rgb;
        tangentNormal = vec3(0.0, 0.0, 1.0);
    }

    vec3 n = normalize(worldNormal);
    vec3 tangent = worldTangent.xyz - n * dot(n, worldTangent.xyz);
    if (dot(tangent, tangent) > 1e-8) {
        tangent = normalize(tangent);
        vec3 bitangent = cross(n, tangent) * (worldTangent.w < 0.0 ? -1.0 : 1.0);
        tangentNormal.xy *= terrain[1].z;
        n = normalize(tangent * tangentNormal.x + bitangent * tangentNormal.y + n * max(tangentNormal.z, 1e-3));
    }

    SceneSurface s;
    s.albedo = albedo * vertexColor.rgb;
    s.normal = gl_FrontFacing ? n : -n;
    s.position = worldPosition;
    s.metallic = clamp(terrain[2].x, 0.0, 1.0);
    s.roughness = clamp(terrain[1].w, 0.02, 1.0);
    s.specular = material.params.z;
    s.shininess = material.params.w;
    s.occlusion = worldTangent.w == 0.0 ? 1.0 : abs(worldTangent.w);
    s.emission = vec3(0.0);
    s.pbr = material.emissive.w > 0.5;
    vec3 lit = sceneLight(s);
    // Probe captures hold c / (1 + c); chosen without a branch on the uniform.
    lit = mix(lit, lit / (vec3(1.0) + max(lit, vec3(0.0))), step(0.5, frame.reflectionExtra.w));
    color = vec4(lit, vertexColor.a);
    motion = sceneMotion();
}
