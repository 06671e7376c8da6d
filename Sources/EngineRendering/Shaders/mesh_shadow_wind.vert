#version 450
// Swaying casters in depth passes, at the current wind time.
#include "scene_wind.glsl"
#define DEPTH_OFFSET(p, model) windOffset(p, model, windBlock.times.x)
#include "mesh_depth_vertex.glsl"
