#version 450
// Depth of field: each pixel's circle of confusion from the thin lens, then a
// golden-angle spiral of at most 96 taps out to that radius. A tap counts
// only as far as its own blur reaches this pixel, so sharp things do not
// bleed into the blur around them.
#include "post_common.glsl"

layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(1)) uniform texture2D scene;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(2)) uniform texture2D depth;
layout(push_constant) uniform DepthOfField {
    vec4 linearize; // inverse projection: column 2 z, column 3 z, column 2 w, column 3 w
    vec4 lens;      // focus, half range, scale in pixels, largest radius in pixels
    ivec2 maxTexel;
    float stepSize;
    float pad;
} dof;

layout(location = 0) in vec2 screenCoordinates;
layout(location = 0) out vec4 color;

float distanceAt(ivec2 p) {
    float d = texelFetch(depth, clamp(p, ivec2(0), dof.maxTexel), 0).r;
    float z = dof.linearize.x * d + dof.linearize.y;
    float w = dof.linearize.z * d + dof.linearize.w;
    return abs(z / (abs(w) > 1e-12 ? w : 1e-12));
}

// The blur radius in pixels at a distance (its magnitude).
float blurAt(ivec2 p) {
    float d = clamp(distanceAt(p), 0.0001, 1000000.0);
    float e = max(abs(d - dof.lens.x) - dof.lens.y, 0.0);
    return min(dof.lens.z * e / d, dof.lens.w);
}

void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    float radius = blurAt(p);
    vec3 sum = postFetch(scene, p, dof.maxTexel);
    float total = 1.0;
    const float goldenAngle = 2.39996323;
    for (int k = 1; k < 96; ++k) {
        float r = sqrt(2.0 * float(k) * dof.stepSize);
        if (r > radius) break;
        float a = float(k) * goldenAngle;
        ivec2 q = p + ivec2(round(vec2(cos(a), sin(a)) * r));
        float w = clamp(blurAt(q) - r + 1.0, 0.0, 1.0);
        sum += postFetch(scene, q, dof.maxTexel) * w;
        total += w;
    }
    color = vec4(sum / total, 1.0);
}
