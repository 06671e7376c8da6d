#version 450
// As mesh.vert, handing on the probe records for the probe-lit programs.
#define SCENE_PROBES
#include "mesh_vertex.glsl"
