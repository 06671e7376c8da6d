// Lights one surface: the sun, hemisphere ambient and distance and height fog.
// Needs scene_interface.glsl first.
#ifndef QUARN_SCENE_LIGHTING_GLSL
#define QUARN_SCENE_LIGHTING_GLSL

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

vec3 sceneSunLight(SceneSurface s, vec3 v) {
    vec3 l = normalize(frame.lightDir.xyz);
    vec3 radiance = frame.lightColor.rgb * frame.lightDir.w;
    float nl = max(dot(s.normal, l), 0.0);
    vec3 h = normalize(l + v);
    float nh = max(dot(s.normal, h), 0.0);
    if (!s.pbr) {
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
    // Scaled by pi so a white diffuse surface facing the sun matches Blinn-Phong.
    return (diffuse * scenePi + specular) * radiance * nl;
}

vec3 sceneAmbient(SceneSurface s) {
    vec3 hemisphere = mix(frame.groundColor.rgb, frame.skyColor.rgb, s.normal.y * 0.5 + 0.5);
    return s.albedo * hemisphere * frame.skyColor.w * s.occlusion;
}

vec3 sceneFog(vec3 color, vec3 position) {
    float density = frame.fogColor.w;
    if (density <= 0.0) return color;
    float distance = length(position - frame.cameraPos.xyz);
    float height = frame.groundColor.w > 0.0 ? exp(-frame.groundColor.w * max(position.y - frame.cameraPos.w, 0.0)) : 1.0;
    float fog = 1.0 - exp(-density * distance * height);
    return mix(color, frame.fogColor.rgb, clamp(fog, 0.0, 1.0));
}

vec3 sceneLight(SceneSurface s) {
    vec3 v = normalize(frame.cameraPos.xyz - s.position);
    vec3 color = sceneSunLight(s, v) + sceneAmbient(s) + s.emission;
    return sceneFog(color, s.position);
}

#endif
