#version 450
#include "bindings.glsl"
// Vertices from slot 0, an offset per instance from slot 1, the colour from a
// uniform block in slot 2 seen by both stages.
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 offset;
layout(set = QUARN_VERTEX_SET, binding = QUARN_UNIFORM(2)) uniform Shift { vec4 shift; vec4 color; } vshift;
void main() { gl_Position = vec4(position + offset + vshift.shift.xy, 0.5, 1.0); }
