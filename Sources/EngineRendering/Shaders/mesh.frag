#version 450
// Opaque and blended surfaces.
#include "mesh_surface.glsl"

void main() {
    meshShade(meshBaseColor());
}
