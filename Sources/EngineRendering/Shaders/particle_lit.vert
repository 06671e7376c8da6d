#version 450
// Particles lit by the scene's sun and a constant ambient.
#define PARTICLE_LIT
#include "particle_vertex.glsl"
