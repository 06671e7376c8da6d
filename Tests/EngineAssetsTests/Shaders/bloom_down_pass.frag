#version 450
// The engine's bloom_down texel drawn as a full-screen pass: the form the
// chain's dispatches are held to.
#include "../../../Sources/EngineAssets/Shaders/bloom_down.glsl"

layout(location = 0) in vec2 screenCoordinates;
layout(location = 0) out vec4 color;

void main() { color = bloomDownTexel(ivec2(gl_FragCoord.xy)); }
