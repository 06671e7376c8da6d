// What the decal fragment programs share: the decal block, the scene depth
// and the surface rebuilt from it. Needs scene_interface.glsl first (with
// SCENE_DECAL_FRAGMENT defined) and DECAL_DEPTH_SLOT, the depth's texture slot.
#ifndef QUARN_SCENE_DECAL_GLSL
#define QUARN_SCENE_DECAL_GLSL
// The depth is fetched without a sampler: depth formats need not filter.
#extension GL_EXT_samplerless_texture_functions : require

layout(std140, set = QUARN_FRAGMENT_SET, binding = QUARN_UNIFORM(2)) uniform SceneDecal {
    mat4 model;
    mat4 inverseModel;
    mat4 inverseViewProj;
    vec4 color;  // tint, opacity
    vec4 params; // emission, roughness, angle fade, 1 with a texture
    vec4 axis;   // unit projection direction
} decal;

layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(DECAL_DEPTH_SLOT)) uniform texture2D decalSceneDepth;

struct DecalSurface {
    vec3 position;
    vec3 normal; // towards the camera
    vec2 uv;     // across the box, v down its local y
    float fade;  // angle fade
};

// The scene surface under this fragment; false when it lies outside the box.
bool decalSurface(out DecalSurface s) {
    ivec2 size = textureSize(decalSceneDepth, 0);
    ivec2 texel = clamp(ivec2(gl_FragCoord.xy), ivec2(0), size - 1);
    float depth = texelFetch(decalSceneDepth, texel, 0).r;
    vec2 pixel = (vec2(texel) + 0.5) / vec2(size);
    vec4 world = decal.inverseViewProj * vec4(pixel.x * 2.0 - 1.0, 1.0 - pixel.y * 2.0, depth, 1.0);
    s.position = world.xyz / world.w;
    vec3 local = (decal.inverseModel * vec4(s.position, 1.0)).xyz;
    if (any(greaterThan(abs(local), vec3(0.5)))) return false;
    vec3 n = normalize(cross(dFdx(s.position), dFdy(s.position)));
    if (dot(n, frame.cameraPos.xyz - s.position) < 0.0) n = -n;
    s.normal = n;
    s.uv = vec2(local.x + 0.5, 0.5 - local.y);
    float facing = dot(n, -decal.axis.xyz);
    s.fade = decal.params.z > 0.0 ? clamp(facing / decal.params.z, 0.0, 1.0) : 1.0;
    return true;
}

// The decal's paint lit as a rough dielectric surface of the scene.
vec3 decalLight(DecalSurface d, vec3 albedo, float roughness, float metallic, vec3 emission) {
    SceneSurface s;
    s.albedo = albedo;
    s.normal = d.normal;
    s.position = d.position;
    s.metallic = metallic;
    s.roughness = roughness;
    s.specular = 0.0;
    s.shininess = 1.0;
    s.occlusion = 1.0;
    s.emission = emission;
    s.pbr = true;
    return sceneLight(s);
}

#endif
