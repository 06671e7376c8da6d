#version 450
// Depth of field, first step: the scene at half resolution, each texel the
// mean of the four under it, with their mean blur radius (in scene pixels)
// in alpha for the gather.
#define POST_LINEAR_SAMPLER
#include "dof_common.glsl"

layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(1)) uniform texture2D scene;
// Nearest and clamped to the edge, as blurAt's reads are.
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_SAMPLER(1)) uniform sampler postPoint;

layout(location = 0) in vec2 screenCoordinates;
layout(location = 0) out vec4 color;

void main() {
    vec4 blurs;
    color = dofHalfTexel(scene, postPoint, ivec2(gl_FragCoord.xy) * 2, blurs);
}
