#version 450
// As mesh_wind.vert, handing on the probe records for the probe-lit programs.
#define SCENE_PROBES
#include "scene_wind.glsl"
#define MESH_OFFSET(p, model, t) windOffset(p, model, t == 0 ? windBlock.times.x : windBlock.times.y)
#include "mesh_vertex.glsl"
