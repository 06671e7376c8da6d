#version 450
#define DOF_GATHER_TILES
#include "dof_prefilter_tiles.glsl"
