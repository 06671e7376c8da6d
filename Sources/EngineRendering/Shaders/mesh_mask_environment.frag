#version 450
// Alpha-tested surfaces: below the cutoff nothing is drawn. Lit by the
// environment atlas, whose terms come from the vertex stage.
#define SCENE_ENVIRONMENT_TERMS
#include "mesh_surface.glsl"

void main() {
    vec4 base = meshBaseColor();
    if (base.a < material.flags.x) discard;
    meshShade(base);
}
