#version 450
// Depth 1 is near and 0 is far.
#define QUARN_REVERSED_DEPTH 1
#include "fsr3_prepare_inputs.glsl"
