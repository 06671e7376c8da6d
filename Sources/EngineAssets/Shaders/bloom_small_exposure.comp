#version 450
#define BLOOM_SMALL_EXPOSURE
#include "bloom_small.glsl"
