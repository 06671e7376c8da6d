#version 450
// The engine's bloom_up texel drawn as a full-screen pass: the form the
// chain's dispatches are held to.
#include "../../../Sources/EngineAssets/Shaders/bloom_up.glsl"

layout(location = 0) in vec2 screenCoordinates;
layout(location = 0) out vec4 color;

void main() { color = bloomUpTexel(ivec2(gl_FragCoord.xy)); }
