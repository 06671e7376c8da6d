#version 450
#extension GL_EXT_control_flow_attributes : require
// Depth of field: each pixel's circle of confusion from the thin lens. Out
// to a small radius the pixel gathers its own golden-angle spiral at full
// resolution: a tap counts only as far as its own blur reaches this pixel. Beyond it the blur gathered at half
// resolution (dof_prefilter, dof_gather) takes over, over a pixel's width.
#define POST_LINEAR_SAMPLER
#include "dof_common.glsl"

layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(1)) uniform texture2D scene;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(3)) uniform texture2D gathered;

layout(location = 0) in vec2 screenCoordinates;
layout(location = 0) out vec4 color;

// Where the half-resolution blur takes over, in scene pixels.
const float fullResolutionReach = 2.5;

void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    float radius = blurAt(p);
    // Over a pixel's width from the near gather to the half-resolution one;
    // each side is skipped where it has no weight.
    float far = clamp(radius - fullResolutionReach + 1.0, 0.0, 1.0);
    vec3 blurred = vec3(0.0);
    if (far > 0.0) {
        blurred = postFiltered(gathered, (vec2(p) + 0.5) * 0.5, dofHalfMax());
        if (far == 1.0) {
            color = vec4(blurred, 1.0);
            return;
        }
    }
    float reach = min(radius, fullResolutionReach);
    vec3 sum = postFetch(scene, p, dof.maxTexel);
    float total = 1.0;
    float unit = sqrt(dof.stepSize);
    // A loop, not unrolled: a rasteriser that runs every lane of a branch
    // still leaves a loop once no lane goes on.
    [[dont_unroll]] for (int k = 0; k < 12; ++k) {
        vec3 tap = spiralStart[k];
        float r = tap.z * unit;
        if (r > reach) break;
        ivec2 q = clamp(p + ivec2(round(tap.xy * r)), ivec2(0), dof.maxTexel);
        float w = clamp(blurAt(q) - r + 1.0, 0.0, 1.0);
        sum += postFinite(texelFetch(scene, q, 0).rgb) * w;
        total += w;
    }
    color = vec4(mix(sum / total, blurred, far), 1.0);
}
