#version 450
// One level of a reflection probe's chain from the level above, texel for
// texel as env_prefilter's pass makes it. A dispatch spreads the level over
// every thread of a software device, where a small render target keeps to
// the one or two threads of its tiles.
#include "../../EngineBackends/Shaders/bindings.glsl"
#include "sky_common.glsl"
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = QUARN_COMPUTE_SET, binding = QUARN_TEXTURE(1)) uniform texture2D source;
layout(set = QUARN_COMPUTE_SET, binding = QUARN_SAMPLER(1)) uniform sampler pointSampler;
layout(set = QUARN_COMPUTE_SET, binding = QUARN_STORAGE_TEXTURE(0)) uniform writeonly image2D level;
layout(push_constant) uniform Prefilter {
    ivec2 sourceSize;
    vec2 size;
    float alpha;
    int samples;
} prefilter;

#include "prefilter_common.glsl"

void main() {
    ivec2 at = ivec2(gl_GlobalInvocationID.xy);
    if (float(at.x) >= prefilter.size.x || float(at.y) >= prefilter.size.y) return;
    imageStore(level, at, prefilteredColor(vec2(at) + 0.5));
}
