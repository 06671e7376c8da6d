#version 450
// Skinned casters in depth passes, posed by this frame's palette.
#include "scene_skin.glsl"
#define DEPTH_OFFSET(p, model) (skinApply(skinCurrent, joints, weights, vec4(p, 1.0)) - p)
#include "mesh_depth_vertex.glsl"
