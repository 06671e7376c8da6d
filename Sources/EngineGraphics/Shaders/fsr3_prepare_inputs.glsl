// Dilates depth and motion to the nearest surface of each 3x3 neighbourhood,
// writes the farthest depth and the colour's luma, and scatters each pixel's
// depth to where it was last frame, keeping the nearest there.
#include "fsr3_common.glsl"
layout(local_size_x = 8, local_size_y = 8) in;
TEXTURE(1) motionInput;
TEXTURE(2) depthInput;
TEXTURE(3) colorInput;
STORAGE(0, rg16f) writeonly image2D dilatedMotion;
STORAGE(1, r32f) writeonly image2D dilatedDepth;
STORAGE(2, r16f) writeonly image2D farthestDepth;
STORAGE(3, r16f) writeonly image2D lumaOut;
layout(set = QUARN_COMPUTE_SET, binding = QUARN_STORAGE(0), std430) buffer Reconstructed { uint reconstructed[]; };

#ifdef QUARN_REVERSED_DEPTH
bool nearer(float a, float b) { return a > b; }
#else
bool nearer(float a, float b) { return a < b; }
#endif

void main() {
    ivec2 size = frame.renderSize;
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, size))) return;

    float nearest = texelFetch(depthInput, p, 0).r;
    float farthest = nearest;
    ivec2 nearestAt = p;
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) {
            ivec2 q = clampPixel(p + ivec2(x, y), size);
            float d = texelFetch(depthInput, q, 0).r;
            if (nearer(d, nearest)) { nearest = d; nearestAt = q; }
            if (nearer(farthest, d)) farthest = d;
        }
    }
    vec2 motion = texelFetch(motionInput, nearestAt, 0).rg;
    imageStore(dilatedMotion, p, vec4(motion, 0.0, 0.0));
    imageStore(dilatedDepth, p, vec4(nearest));
    imageStore(farthestDepth, p, vec4(viewDepth(farthest)));

    vec3 color = texelFetch(colorInput, p, 0).rgb * frame.exposure;
    imageStore(lumaOut, p, vec4(luminance(color)));

    vec2 previous = (vec2(p) + 0.5) / vec2(size) + texelFetch(motionInput, p, 0).rg;
    ivec2 target = ivec2(floor(previous * vec2(size)));
    if (all(greaterThanEqual(target, ivec2(0))) && all(lessThan(target, size))) {
        // Non-negative floats order like their bit patterns.
        uint bits = floatBitsToUint(max(texelFetch(depthInput, p, 0).r, 0.0));
        uint index = uint(target.y * size.x + target.x);
#ifdef QUARN_REVERSED_DEPTH
        atomicMax(reconstructed[index], bits);
#else
        atomicMin(reconstructed[index], bits);
#endif
    }
}
