#version 450
// A material graph's surface in the main pass, lit by the scene like the
// plain materials: the sun, hemisphere ambient and fog of the frame block.
#include "scene_interface.glsl"
#include "scene_lighting.glsl"
#include "material_graph.glsl"

// The renderer's graph constants: time, 1 for an alpha-tested material,
// its alpha cutoff.
layout(push_constant) uniform GraphPush {
    vec4 params;
} push;

layout(location = 0) out vec4 color;
layout(location = 1) out vec2 motion;

void main() {
    setGraphInputs(frame.cameraPos.xyz, push.params.x);
    graphSurface();
    // The entity's tint and opacity, as on plain materials.
    float opacity = gOpacity * vertexColor.a;
    if (push.params.y > 0.5 && opacity < push.params.z) discard;

    SceneSurface s;
    s.albedo = gBaseColor * vertexColor.rgb;
    vec3 n = graphWorldNormal();
    s.normal = gl_FrontFacing ? n : -n;
    s.position = worldPosition;
    s.metallic = clamp(gMetallic, 0.0, 1.0);
    s.roughness = clamp(gRoughness, 0.02, 1.0);
    s.specular = material.params.z;
    s.shininess = material.params.w;
    s.occlusion = gOcclusion * (worldTangent.w == 0.0 ? 1.0 : abs(worldTangent.w));
    s.emission = gEmissive * (vec3(1.0) + surfaceParams.yzw);
    s.pbr = material.emissive.w > 0.5;
    vec3 lit = sceneLight(s);
    // Probe captures hold c / (1 + c); chosen without a branch on the uniform.
    lit = mix(lit, lit / (vec3(1.0) + max(lit, vec3(0.0))), step(0.5, frame.reflectionExtra.w));
    color = vec4(lit, opacity);
    motion = sceneMotion();
}
