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

// A tangent-space normal turned into the world on the box's frame: u runs
// along its local x, v down its local y. `n` stands when the box's x runs
// along the surface normal or anything on the way is not finite.
vec3 decalMappedNormal(vec3 n, vec3 tangentSpace) {
    vec3 t = decal.model[0].xyz - n * dot(n, decal.model[0].xyz);
    float tt = dot(t, t);
    if (!(tt > 1e-12 && tt < 1e30)) return n;
    t *= inversesqrt(tt);
    vec3 b = cross(n, t);
    // The bitangent points where v decreases: up the box's local y.
    if (dot(b, decal.model[1].xyz) < 0.0) b = -b;
    vec3 mapped = mat3(t, b, n) * tangentSpace;
    float mm = dot(mapped, mapped);
    if (!(mm > 1e-12 && mm < 1e30) || any(isnan(mapped))) return n;
    return mapped * inversesqrt(mm);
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
