#version 450
// Alpha-tested surfaces: below the cutoff nothing is drawn. Lit by the light probes.
#define SCENE_PROBES
#include "mesh_surface.glsl"
#include "scene_probes.glsl"

void main() {
    vec4 base = meshBaseColor();
    if (base.a < material.flags.x) discard;
    meshShade(base);
}
