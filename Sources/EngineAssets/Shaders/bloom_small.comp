#version 450
// The bloom chain's smallest levels in one workgroup: the steps down, then
// the steps up, level after level with a barrier between, each texel made
// with bloom_down's and bloom_up's own reads and arithmetic. One group: on
// a software device each pass wakes its threads for levels this small.
#define POST_SET QUARN_COMPUTE_SET
#define POST_LINEAR_SAMPLER
#include "post_common.glsl"
layout(local_size_x = 64) in;

// The first step's source: the scene or the last level drawn as a pass.
layout(set = POST_SET, binding = QUARN_TEXTURE(1)) uniform texture2D source;
// The levels' down-samples and the up-samples the steps up read.
layout(set = POST_SET, binding = QUARN_TEXTURE(2)) uniform texture2D down0;
layout(set = POST_SET, binding = QUARN_TEXTURE(3)) uniform texture2D down1;
layout(set = POST_SET, binding = QUARN_TEXTURE(4)) uniform texture2D down2;
layout(set = POST_SET, binding = QUARN_TEXTURE(5)) uniform texture2D down3;
layout(set = POST_SET, binding = QUARN_TEXTURE(6)) uniform texture2D up1;
layout(set = POST_SET, binding = QUARN_TEXTURE(7)) uniform texture2D up2;
layout(set = POST_SET, binding = QUARN_STORAGE_TEXTURE(0)) uniform coherent writeonly image2D downOut0;
layout(set = POST_SET, binding = QUARN_STORAGE_TEXTURE(1)) uniform coherent writeonly image2D downOut1;
layout(set = POST_SET, binding = QUARN_STORAGE_TEXTURE(2)) uniform coherent writeonly image2D downOut2;
layout(set = POST_SET, binding = QUARN_STORAGE_TEXTURE(3)) uniform coherent writeonly image2D downOut3;
layout(set = POST_SET, binding = QUARN_STORAGE_TEXTURE(4)) uniform coherent writeonly image2D upOut0;
layout(set = POST_SET, binding = QUARN_STORAGE_TEXTURE(5)) uniform coherent writeonly image2D upOut1;
layout(set = POST_SET, binding = QUARN_STORAGE_TEXTURE(6)) uniform coherent writeonly image2D upOut2;
layout(push_constant) uniform BloomSmall {
    // Levels 1...4; the first step weighs quadrants when it reads the scene.
    int levels;
    float karis;
    float maxValue;
    int pad;
    ivec2 sourceMax;
    ivec2 sizes[4];
} bloom;

// Both as bloom_down.frag, at texel p of the step's target.
vec4 downTexel(texture2D from, ivec2 fromMax, ivec2 p, bool karis) {
    vec2 origin = vec2(p * 2 - 1);
    const vec2 offsets[2] = vec2[2](vec2(1.25), vec2(2.75));
    vec3 sum = vec3(0.0);
    float total = 0.0;
    for (int qy = 0; qy < 2; ++qy) {
        for (int qx = 0; qx < 2; ++qx) {
            vec2 at = origin + vec2(offsets[qx].x, offsets[qy].y);
            vec3 quadrant = min(postFiltered(from, at, fromMax), vec3(bloom.maxValue));
            float w = 1.0;
            if (karis) w /= 1.0 + postLuminance(quadrant);
            sum += quadrant * w;
            total += w;
        }
    }
    return vec4(sum / max(total, 1e-6), 1.0);
}

// As bloom_up.frag, at texel p of the step's target.
vec4 upTexel(texture2D lower, ivec2 lowerMax, texture2D level, ivec2 levelMax, ivec2 p) {
    vec2 fragment = vec2(p) + 0.5;
    vec2 q = fragment * 0.5 - 0.5;
    vec2 base = floor(q) - 1.0;
    vec2 f = q - floor(q);
    vec2 nearWeight = 3.0 - 2.0 * f, farWeight = 1.0 + 2.0 * f;
    vec2 nearAt = base + 0.5 + (2.0 - f) / nearWeight;
    vec2 farAt = base + 2.5 + f / farWeight;
    vec3 up = (postFiltered(lower, vec2(nearAt.x, nearAt.y), lowerMax) * nearWeight.x +
               postFiltered(lower, vec2(farAt.x, nearAt.y), lowerMax) * farWeight.x) * nearWeight.y +
              (postFiltered(lower, vec2(nearAt.x, farAt.y), lowerMax) * nearWeight.x +
               postFiltered(lower, vec2(farAt.x, farAt.y), lowerMax) * farWeight.x) * farWeight.y;
    up /= 16.0;
    return vec4((postFetch(level, p, levelMax) + up) * 0.5, 1.0);
}

void down(texture2D from, ivec2 fromMax, coherent writeonly image2D to, ivec2 size, bool karis) {
    for (int i = int(gl_LocalInvocationIndex); i < size.x * size.y; i += 64) {
        ivec2 p = ivec2(i % size.x, i / size.x);
        imageStore(to, p, downTexel(from, fromMax, p, karis));
    }
}

void up(texture2D lower, ivec2 lowerMax, texture2D level, coherent writeonly image2D to, ivec2 size) {
    for (int i = int(gl_LocalInvocationIndex); i < size.x * size.y; i += 64) {
        ivec2 p = ivec2(i % size.x, i / size.x);
        imageStore(to, p, upTexel(lower, lowerMax, level, size - 1, p));
    }
}

// Each level's writes are seen by every thread before the next reads them.
void step() {
    memoryBarrierImage();
    barrier();
}

void main() {
    int n = bloom.levels;
    down(source, bloom.sourceMax, downOut0, bloom.sizes[0], bloom.karis > 0.5);
    if (n < 2) return;
    step();
    down(down0, bloom.sizes[0] - 1, downOut1, bloom.sizes[1], false);
    if (n > 2) {
        step();
        down(down1, bloom.sizes[1] - 1, downOut2, bloom.sizes[2], false);
    }
    if (n > 3) {
        step();
        down(down2, bloom.sizes[2] - 1, downOut3, bloom.sizes[3], false);
        step();
        up(down3, bloom.sizes[3] - 1, down2, upOut2, bloom.sizes[2]);
    }
    if (n > 2) {
        step();
        if (n > 3) up(up2, bloom.sizes[2] - 1, down1, upOut1, bloom.sizes[1]);
        else up(down2, bloom.sizes[2] - 1, down1, upOut1, bloom.sizes[1]);
    }
    step();
    if (n > 2) up(up1, bloom.sizes[1] - 1, down0, upOut0, bloom.sizes[0]);
    else up(down1, bloom.sizes[1] - 1, down0, upOut0, bloom.sizes[0]);
}
