#version 450
// As mesh.vert, handing on the environment atlas's terms for the
// atlas-lit programs.
#define SCENE_ENVIRONMENT_TERMS
#include "mesh_vertex.glsl"
