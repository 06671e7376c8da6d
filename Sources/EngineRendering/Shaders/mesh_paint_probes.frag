#version 450
// Vertex-painted surfaces. Lit by the light probes.
#define SCENE_PROBES
#include "mesh_paint_surface.glsl"
#include "scene_probes.glsl"

void main() {
    meshShadeScaled(meshBaseColor(), paintSurface.xyz);
}
