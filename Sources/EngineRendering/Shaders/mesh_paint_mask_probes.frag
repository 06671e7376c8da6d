#version 450
// Vertex-painted, alpha-tested surfaces: the painted alpha counts too. Lit by the light probes.
#define SCENE_PROBES
#include "mesh_paint_surface.glsl"
#include "scene_probes.glsl"

void main() {
    vec4 base = meshBaseColor();
    if (base.a < material.flags.x) discard;
    meshShadeScaled(base, paintSurface.xyz);
}
