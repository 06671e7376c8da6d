#version 450
// Vertex-painted, alpha-tested surfaces: the painted alpha counts too. Lit
// by the environment atlas, whose terms come from the vertex stage.
#define SCENE_ENVIRONMENT_TERMS
#include "mesh_paint_surface.glsl"

void main() {
    vec4 base = meshBaseColor();
    if (base.a < material.flags.x) discard;
    meshShadeScaled(base, paintSurface.xyz);
}
