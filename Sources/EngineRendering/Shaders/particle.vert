#version 450
// Unlit particles.
#include "particle_vertex.glsl"
