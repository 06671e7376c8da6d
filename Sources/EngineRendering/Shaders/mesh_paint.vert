#version 450
// Vertex-painted meshes.
#include "mesh_paint_vertex.glsl"
#include "mesh_vertex.glsl"
