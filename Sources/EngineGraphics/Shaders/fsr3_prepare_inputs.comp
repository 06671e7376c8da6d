#version 450
#include "fsr3_prepare_inputs.glsl"
