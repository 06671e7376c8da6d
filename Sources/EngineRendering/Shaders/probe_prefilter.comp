#version 450
// One level of a reflection probe's chain from the level above, texel for
// texel as env_prefilter's pass makes it. A dispatch spreads the level over
// every thread of a software device, where a small render target keeps to
// the one or two threads of its tiles. Each texel also goes into the probe
// buffer as the level's image holds it (its halves, not the sum's own), and
// the first level's dispatch stores its source's texels too, so no pass of
// its own copies the chain.
#include "../../EngineBackends/Shaders/bindings.glsl"
#include "sky_common.glsl"
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = QUARN_COMPUTE_SET, binding = QUARN_TEXTURE(1)) uniform texture2D source;
layout(set = QUARN_COMPUTE_SET, binding = QUARN_SAMPLER(1)) uniform sampler pointSampler;
layout(set = QUARN_COMPUTE_SET, binding = QUARN_STORAGE_TEXTURE(0), rgba16f) uniform image2D level;
layout(set = QUARN_COMPUTE_SET, binding = QUARN_STORAGE(0), std430) buffer ProbeBuffer { uint words[]; } probeBuffer;
layout(push_constant) uniform Prefilter {
    ivec2 sourceSize;
    vec2 size;
    float alpha;
    int samples;
    int first;
    int sourceFirst;
} prefilter;

#include "prefilter_common.glsl"

// Uniform values that decide a branch pass through here, so a software
// driver can't fold them into the program at every bind.
int prefilterRuntime(int uniformValue) { return gl_LocalInvocationIndex > 4096u ? 0 : uniformValue; }

// Four halves in two words, rows of `width` texels from word `first`.
void storeTexel(int first, int width, ivec2 at, vec4 texel) {
    int word = first + 2 * (at.y * width + at.x);
    probeBuffer.words[word] = packHalf2x16(texel.rg);
    probeBuffer.words[word + 1] = packHalf2x16(texel.ba);
}

void main() {
    ivec2 at = ivec2(gl_GlobalInvocationID.xy);
    if (float(at.x) >= prefilter.size.x || float(at.y) >= prefilter.size.y) return;
    vec4 color = prefilteredColor(vec2(at) + 0.5);
    imageStore(level, at, color);
    // Stored as the level holds it, read back after the write.
    storeTexel(prefilterRuntime(prefilter.first), int(prefilter.size.x), at, imageLoad(level, at));
    // The source is twice the level each way: a texel stores the four above it.
    int sourceFirst = prefilterRuntime(prefilter.sourceFirst);
    if (sourceFirst < 0) return;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            ivec2 from = 2 * at + ivec2(x, y);
            storeTexel(sourceFirst, prefilter.sourceSize.x, from, texelFetch(sampler2D(source, pointSampler), from, 0));
        }
}
