#version 450
#define DOF_TILES_EXPOSURE
#include "dof_tiles.glsl"
