#version 450
// The reference for one step down the bloom chain: every texel of the tent read on its own,
// as the engine drew it before it read them in filtered pairs.
#include "../../../Sources/EngineAssets/Shaders/post_common.glsl"

layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(1)) uniform texture2D source;
layout(push_constant) uniform BloomDown {
    ivec2 sourceMax;
    float karis;
    float maxValue;
} bloom;

layout(location = 0) in vec2 screenCoordinates;
layout(location = 0) out vec4 color;

void main() {
    ivec2 origin = ivec2(gl_FragCoord.xy) * 2 - 1;
    const float weights[4] = float[4](1.0, 3.0, 3.0, 1.0);
    // Four 2x2 quadrants of the tent; from the scene each quadrant's mean is
    // weighed by 1 / (1 + its luminance).
    vec3 sum = vec3(0.0);
    float total = 0.0;
    for (int qy = 0; qy < 2; ++qy) {
        for (int qx = 0; qx < 2; ++qx) {
            vec3 quadrant = vec3(0.0);
            float quadrantWeight = 0.0;
            for (int y = 0; y < 2; ++y) {
                for (int x = 0; x < 2; ++x) {
                    ivec2 t = ivec2(qx * 2 + x, qy * 2 + y);
                    vec3 c = min(postFetch(source, origin + t, bloom.sourceMax), vec3(bloom.maxValue));
                    float w = weights[t.x] * weights[t.y];
                    quadrant += c * w;
                    quadrantWeight += w;
                }
            }
            quadrant /= quadrantWeight;
            float w = quadrantWeight;
            if (bloom.karis > 0.5) w /= 1.0 + postLuminance(quadrant);
            sum += quadrant * w;
            total += w;
        }
    }
    color = vec4(sum / max(total, 1e-6), 1.0);
}
