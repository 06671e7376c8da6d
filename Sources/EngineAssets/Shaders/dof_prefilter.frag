#version 450
#extension GL_EXT_control_flow_attributes : require
// Depth of field, first step: the scene at half resolution, each texel the
// mean of the four under it, with their mean blur radius (in scene pixels)
// in alpha for the gather.
#include "dof_common.glsl"

layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(1)) uniform texture2D scene;

layout(location = 0) in vec2 screenCoordinates;
layout(location = 0) out vec4 color;

void main() {
    ivec2 p = ivec2(gl_FragCoord.xy) * 2;
    vec3 sum = vec3(0.0);
    float blur = 0.0;
    [[unroll]] for (int i = 0; i < 4; ++i) {
        ivec2 q = p + ivec2(i & 1, i >> 1);
        sum += postFetch(scene, q, dof.maxTexel);
        blur += blurAt(q);
    }
    color = vec4(sum * 0.25, blur * 0.25);
}
