#version 450
// Opaque and blended surfaces. Lit by the environment atlas, whose
// terms come from the vertex stage.
#define SCENE_ENVIRONMENT_TERMS
#include "mesh_surface.glsl"

void main() {
    meshShade(meshBaseColor());
}
