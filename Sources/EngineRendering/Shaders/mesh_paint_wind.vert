#version 450
// Vertex-painted, swaying meshes.
#include "scene_wind.glsl"
#include "mesh_paint_vertex.glsl"
#define MESH_OFFSET(p, model, t) windOffset(p, model, t == 0 ? windBlock.times.x : windBlock.times.y)
#include "mesh_vertex.glsl"
