// Shared by the temporal upscaler's kernels: the frame block, the bindings
// and small helpers. Motion is previous minus current position in texture
// coordinates; jitter is the offset of the image content in render pixels.
#ifndef QUARN_FSR3_COMMON_GLSL
#define QUARN_FSR3_COMMON_GLSL
#extension GL_EXT_samplerless_texture_functions : require
#include "../../EngineBackends/Shaders/bindings.glsl"

#define TEXTURE(slot) layout(set = QUARN_COMPUTE_SET, binding = QUARN_TEXTURE(slot)) uniform texture2D
#define STORAGE(slot, format) layout(set = QUARN_COMPUTE_SET, binding = QUARN_STORAGE_TEXTURE(slot), format) uniform

layout(push_constant) uniform Frame {
    ivec2 renderSize;
    ivec2 previousFrameRenderSize;
    ivec2 upscaleSize;
    ivec2 previousFrameUpscaleSize;
    vec4 deviceToViewDepth;
    vec2 jitter;
    vec2 previousFrameJitter;
    vec2 downscaleFactor;
    float tanHalfFOV;
    float jitterSequenceLength;
    float deltaPreExposure;
    float viewSpaceToMetersFactor;
    float frameIndex;
    float velocityFactor;
    float reactivenessScale;
    float shadingChangeScale;
    float accumulationAddedPerFrame;
    float minDisocclusionAccumulation;
    float exposure;
    uint padding;
    uvec2 passConfig;
} frame;

layout(set = QUARN_COMPUTE_SET, binding = QUARN_SAMPLER(1)) uniform sampler linearClamp;

float luminance(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }

// Distance in front of the camera of a device depth, either depth direction.
float viewDepth(float deviceDepth) {
    float d = deviceDepth - frame.deviceToViewDepth.x;
    d = abs(d) < 1e-7 ? (d < 0.0 ? -1e-7 : 1e-7) : d;
    return abs(frame.deviceToViewDepth.y / d);
}

ivec2 clampPixel(ivec2 p, ivec2 size) { return clamp(p, ivec2(0), max(size - 1, ivec2(0))); }

vec3 rgbToYCoCg(vec3 c) {
    return vec3(0.25 * c.r + 0.5 * c.g + 0.25 * c.b, 0.5 * c.r - 0.5 * c.b, -0.25 * c.r + 0.5 * c.g - 0.25 * c.b);
}
vec3 yCoCgToRgb(vec3 c) { return vec3(c.x + c.y - c.z, c.x + c.z, c.x - c.y - c.z); }

#endif
