#version 450
// Swaying meshes: the wind displaces each vertex now and at the previous
// frame's wind time, so motion vectors follow the sway.
#include "scene_wind.glsl"
#define MESH_OFFSET(p, model, t) windOffset(p, model, t == 0 ? windBlock.times.x : windBlock.times.y)
#include "mesh_vertex.glsl"
