#version 450
// Alpha-tested surfaces: below the cutoff nothing is drawn.
#include "mesh_surface.glsl"

void main() {
    vec4 base = meshBaseColor();
    if (base.a < material.flags.x) discard;
    meshShade(base);
}
