#version 450
// A plain decal: its texture and tint painted onto the scene surface inside
// the box, lit by the scene with the decal's roughness, plus its glow.
#define SCENE_DECAL_FRAGMENT
#define DECAL_DEPTH_SLOT 2
#include "../../EngineAssets/Shaders/scene_interface.glsl"
#include "../../EngineAssets/Shaders/scene_lighting.glsl"
#include "../../EngineAssets/Shaders/scene_decal.glsl"

layout(location = 0) out vec4 outColor;

void main() {
    DecalSurface d;
    if (!decalSurface(d)) discard;
    vec4 paint = texture(sampler2D(baseColorMap, materialSampler), d.uv) * decal.color;
    vec3 lit = decalLight(d, paint.rgb, decal.params.y, 0.0, paint.rgb * decal.params.x);
    outColor = vec4(lit, paint.a * d.fade);
}
