#version 450
// As mesh_paint_wind.vert, handing on the environment atlas's terms for the
// atlas-lit programs.
#define SCENE_ENVIRONMENT_TERMS
#include "scene_wind.glsl"
#include "mesh_paint_vertex.glsl"
#define MESH_OFFSET(p, model, t) windOffset(p, model, t == 0 ? windBlock.times.x : windBlock.times.y)
#include "mesh_vertex.glsl"
