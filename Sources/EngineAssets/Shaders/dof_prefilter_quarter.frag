#version 450
#extension GL_EXT_control_flow_attributes : require
// Depth of field, first step at the low tier: the scene at a quarter of its
// resolution, each texel the mean of the sixteen under it (four filtered
// reads, one at the shared corner of each 2x2 block), with the mean blur
// radius (in scene pixels) of one pixel of each block in alpha for the gather.
#define POST_LINEAR_SAMPLER
#include "dof_common.glsl"

layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(1)) uniform texture2D scene;

layout(location = 0) in vec2 screenCoordinates;
layout(location = 0) out vec4 color;

void main() {
    ivec2 p = ivec2(gl_FragCoord.xy) * 4;
    vec3 sum = vec3(0.0);
    float blur = 0.0;
    [[unroll]] for (int i = 0; i < 4; ++i) {
        ivec2 block = p + ivec2(i & 1, i >> 1) * 2;
        sum += postFiltered(scene, vec2(block + 1), dof.maxTexel);
        blur += blurAt(block + 1);
    }
    color = vec4(sum * 0.25, blur * 0.25);
}
