#version 450
// bloom_up.glsl's texel drawn as a full-screen pass.
#include "bloom_up.glsl"

layout(location = 0) in vec2 screenCoordinates;
layout(location = 0) out vec4 color;

void main() { color = bloomUpTexel(ivec2(gl_FragCoord.xy)); }
