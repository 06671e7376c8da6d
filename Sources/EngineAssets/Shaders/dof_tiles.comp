#version 450
#include "dof_tiles.glsl"
