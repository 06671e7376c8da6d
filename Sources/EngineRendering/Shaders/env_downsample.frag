#version 450
// The reduced image the irradiance is projected from: each block of level 0
// averaged into one texel.
#include "../../EngineBackends/Shaders/bindings.glsl"

layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(1)) uniform texture2D source;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_SAMPLER(1)) uniform sampler pointSampler;
layout(push_constant) uniform Downsample {
    int block;
    int sourceHeight;
} downsample;

layout(location = 0) in vec2 screenCoordinates;
layout(location = 0) out vec4 color;

void main() {
    int b = max(downsample.block, 1);
    ivec2 origin = ivec2(gl_FragCoord.xy) * b;
    vec3 sum = vec3(0.0);
    for (int y = 0; y < b; ++y)
        for (int x = 0; x < b; ++x)
            sum += texelFetch(sampler2D(source, pointSampler),
                              ivec2(origin.x + x, min(origin.y + y, downsample.sourceHeight - 1)), 0).rgb;
    color = vec4(sum / float(b * b), 1.0);
}
