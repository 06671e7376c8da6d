#version 450
// Material-graph cut-out depth; the fragment is the graph's depth program.
#include "mesh_depth_vertex.glsl"
