#version 450
// Particles lit by the scene's sun, lights, shadows and environment.
// The shadow atlas is read without a sampler.
#extension GL_EXT_samplerless_texture_functions : require
#define PARTICLE_LIT
#include "particle_vertex.glsl"
