#version 450
// A material graph projected as a decal: the scene depth gives the world
// position, the decal box gives the surface coordinates, and the surface is
// lit like every other one.
#define SCENE_DECAL_FRAGMENT
#define DECAL_DEPTH_SLOT 7
#include "scene_interface.glsl"
#include "scene_lighting.glsl"
#include "material_graph.glsl"
#include "scene_decal.glsl"

// The renderer's graph decal constants: time, then the eye (sent as zero).
layout(push_constant) uniform GraphDecalPush {
    vec4 params;
    vec4 eye;
} push;

layout(location = 0) out vec4 color;

void main() {
    DecalSurface d;
    if (!decalSurface(d)) discard;
    gUV = d.uv;
    gPosition = d.position;
    gNormal = d.normal;
    gView = normalize(frame.cameraPos.xyz - d.position);
    gVertexColor = vec4(1.0);
    gTime = push.params.x;
    graphSurface();
    // The graph's normal output tilts the surface it is painted on.
    d.normal = decalMappedNormal(d.normal, gNormalTS);
    vec3 lit = decalLight(d, gBaseColor, clamp(gRoughness, 0.045, 1.0), clamp(gMetallic, 0.0, 1.0), gEmissive);
    color = vec4(lit, clamp(gOpacity, 0.0, 1.0) * decal.color.a * d.fade);
}
