#version 450
// Static meshes: world position and frame through the instance's matrices.
#include "mesh_vertex.glsl"
