#version 450
#include "bloom_small.glsl"
