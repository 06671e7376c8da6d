#version 450
#include "dof_prefilter_tiles.glsl"
