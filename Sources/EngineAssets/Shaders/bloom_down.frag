#version 450
// bloom_down.glsl's texel drawn as a full-screen pass.
#include "bloom_down.glsl"

layout(location = 0) in vec2 screenCoordinates;
layout(location = 0) out vec4 color;

void main() { color = bloomDownTexel(ivec2(gl_FragCoord.xy)); }
