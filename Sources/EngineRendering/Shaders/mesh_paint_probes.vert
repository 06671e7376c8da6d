#version 450
// As mesh_paint.vert, handing on the probe records for the probe-lit programs.
#define SCENE_PROBES
#include "mesh_paint_vertex.glsl"
#include "mesh_vertex.glsl"
