#version 450
// One step down the bloom chain: a 4x4 tent (1 3 3 1) around the two source
// texels under this target texel. The first step, from the scene, weighs
// its quadrants by 1 / (1 + luminance), so single hot pixels glow without
// flickering. Values are held under maxValue per quadrant.
#define POST_LINEAR_SAMPLER
#include "post_common.glsl"

layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(1)) uniform texture2D source;
layout(push_constant) uniform BloomDown {
    ivec2 sourceMax;
    float karis;
    float maxValue;
} bloom;

layout(location = 0) in vec2 screenCoordinates;
layout(location = 0) out vec4 color;

void main() {
    // The tent's texels start one before this texel's two; per axis its four
    // weights are 1 3 3 1, so each 2x2 quadrant is one filtered read a
    // quarter texel from its heavier side, weighing its texels 1 3 / 3 9.
    vec2 origin = vec2(ivec2(gl_FragCoord.xy) * 2 - 1);
    const vec2 offsets[2] = vec2[2](vec2(1.25), vec2(2.75));
    // From the scene each quadrant's mean is weighed by 1 / (1 + its
    // luminance); every quadrant weighs the same without.
    vec3 sum = vec3(0.0);
    float total = 0.0;
    for (int qy = 0; qy < 2; ++qy) {
        for (int qx = 0; qx < 2; ++qx) {
            vec2 at = origin + vec2(offsets[qx].x, offsets[qy].y);
            vec3 quadrant = min(postFiltered(source, at, bloom.sourceMax), vec3(bloom.maxValue));
            float w = 1.0;
            if (bloom.karis > 0.5) w /= 1.0 + postLuminance(quadrant);
            sum += quadrant * w;
            total += w;
        }
    }
    color = vec4(sum / max(total, 1e-6), 1.0);
}
