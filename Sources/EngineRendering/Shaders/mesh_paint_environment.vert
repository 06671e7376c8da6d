#version 450
// As mesh_paint.vert, handing on the environment atlas's terms for the
// atlas-lit programs.
#define SCENE_ENVIRONMENT_TERMS
#include "mesh_paint_vertex.glsl"
#include "mesh_vertex.glsl"
