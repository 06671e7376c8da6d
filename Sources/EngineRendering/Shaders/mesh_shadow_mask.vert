#version 450
// Alpha-tested depth: the caster with its texture coordinates.
#include "mesh_depth_vertex.glsl"
