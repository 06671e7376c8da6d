#version 450
// Opaque and blended surfaces. Lit by the light probes.
#define SCENE_PROBES
#include "mesh_surface.glsl"
#include "scene_probes.glsl"

void main() {
    meshShade(meshBaseColor());
}
