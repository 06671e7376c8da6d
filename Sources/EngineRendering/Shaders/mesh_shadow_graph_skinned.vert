#version 450
// Skinned material-graph cut-out depth, posed by this frame's palette; the
// fragment is the graph's depth program.
#include "scene_skin.glsl"
#define DEPTH_OFFSET(p, model) (skinApply(skinCurrent, joints, weights, vec4(p, 1.0)) - p)
#include "mesh_depth_vertex.glsl"
