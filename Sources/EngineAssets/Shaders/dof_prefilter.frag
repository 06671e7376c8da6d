#version 450
#extension GL_EXT_control_flow_attributes : require
// Depth of field, first step: the scene at half resolution, each texel the
// mean of the four under it (one filtered read at their shared corner), with
// their mean blur radius (in scene pixels) in alpha for the gather.
#define POST_LINEAR_SAMPLER
#include "dof_common.glsl"

layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(1)) uniform texture2D scene;

layout(location = 0) in vec2 screenCoordinates;
layout(location = 0) out vec4 color;

void main() {
    ivec2 p = ivec2(gl_FragCoord.xy) * 2;
    float blur = 0.0;
    [[unroll]] for (int i = 0; i < 4; ++i) blur += blurAt(p + ivec2(i & 1, i >> 1));
    color = vec4(postFiltered(scene, vec2(p + 1), dof.maxTexel), blur * 0.25);
}
