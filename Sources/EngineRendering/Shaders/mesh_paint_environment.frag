#version 450
// Vertex-painted surfaces. Lit by the environment atlas, whose
// terms come from the vertex stage.
#define SCENE_ENVIRONMENT_TERMS
#include "mesh_paint_surface.glsl"

void main() {
    meshShadeScaled(meshBaseColor(), paintSurface.xyz);
}
