#version 450
// A material graph's surface, lit by one fixed sun and hemisphere ambient
// until the scene lighting include takes over.
#include "material_graph.glsl"

layout(push_constant) uniform GraphPush {
    vec4 cameraAndTime; // xyz camera position, w play time in seconds
} push;

layout(location = 0) out vec4 color;

void main() {
    setGraphInputs(push.cameraAndTime.xyz, push.cameraAndTime.w);
    graphSurface();
    vec3 n = graphWorldNormal();
    vec3 sun = normalize(vec3(0.4, 1.0, 0.3));
    float diffuse = max(dot(n, sun), 0.0);
    vec3 ambient = mix(vec3(0.08, 0.07, 0.06), vec3(0.18, 0.2, 0.24), n.y * 0.5 + 0.5);
    float ambientOcclusion = gOcclusion * abs(worldTangent.w);
    vec3 h = normalize(sun + gView);
    float shininess = mix(256.0, 4.0, clamp(gRoughness, 0.0, 1.0));
    float specular = pow(max(dot(n, h), 0.0), shininess) * mix(0.04, 1.0, clamp(gMetallic, 0.0, 1.0));
    vec3 albedo = gBaseColor * (1.0 - clamp(gMetallic, 0.0, 1.0));
    vec3 lit = albedo * (diffuse + ambient * ambientOcclusion) + specular * diffuse + gEmissive;
    color = vec4(lit, gOpacity);
}
