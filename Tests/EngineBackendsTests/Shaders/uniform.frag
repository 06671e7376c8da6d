#version 450
#include "bindings.glsl"
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_UNIFORM(2)) uniform Shift { vec4 shift; vec4 color; } fshift;
layout(location = 0) out vec4 color;
void main() { color = fshift.color; }
