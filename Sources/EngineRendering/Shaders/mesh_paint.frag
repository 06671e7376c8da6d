#version 450
// Vertex-painted surfaces.
#include "mesh_paint_surface.glsl"

void main() {
    meshShadeScaled(meshBaseColor(), paintSurface.xyz);
}
