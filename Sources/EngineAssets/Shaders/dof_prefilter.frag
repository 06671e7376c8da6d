#version 450
// Depth of field, first step: the scene at half resolution, each texel the
// mean of the four under it (one filtered read at their shared corner), with
// their mean blur radius (in scene pixels) in alpha for the gather, from
// their depths read together.
#define POST_LINEAR_SAMPLER
#include "dof_common.glsl"

layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(1)) uniform texture2D scene;
// Nearest and clamped to the edge, as blurAt's reads are.
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_SAMPLER(1)) uniform sampler postPoint;

layout(location = 0) in vec2 screenCoordinates;
layout(location = 0) out vec4 color;

void main() {
    ivec2 p = ivec2(gl_FragCoord.xy) * 2;
    // At the four's shared corner: w is (0, 0), z (1, 0), x (0, 1), y (1, 1),
    // summed in that order.
    vec4 d = textureGather(sampler2D(depth, postPoint), vec2(p + 1) / vec2(dof.maxTexel + 1), 0);
    float blur = 0.0;
    blur += blurOfDepth(d.w);
    blur += blurOfDepth(d.z);
    blur += blurOfDepth(d.x);
    blur += blurOfDepth(d.y);
    color = vec4(postFiltered(scene, vec2(p + 1), dof.maxTexel), blur * 0.25);
}
