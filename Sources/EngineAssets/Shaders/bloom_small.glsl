// The bloom chain's smallest levels in one workgroup: the steps down, then
// the steps up, level after level with a barrier between, each texel made
// with bloom_down's and bloom_up's arithmetic and their reads' sums. One
// group: on a software device each pass wakes its threads for levels this
// small. Where the record spreads the first level, every group makes a
// share of it and the group that finishes last goes on alone, leaving that
// level's step up to a pass: the level before the small ones, too many
// texels for one group yet so few that its own pass would cost mostly a
// pass's fixed price. With BLOOM_SMALL_EXPOSURE a last group meters the
// frame's exposure (exposure_meter), which would otherwise be a dispatch of
// its own.
#ifndef QUARN_BLOOM_SMALL_GLSL
#define QUARN_BLOOM_SMALL_GLSL
#define POST_SET QUARN_COMPUTE_SET
#define POST_LINEAR_SAMPLER
#include "post_common.glsl"
#ifdef BLOOM_SMALL_EXPOSURE
#define EXPOSURE_SCENE 3
#define EXPOSURE_PREVIOUS 4
#define EXPOSURE_ADAPTED 7
#include "exposure_meter.glsl"
#endif
layout(local_size_x = 64) in;

// The first step's source: the scene or the last level drawn as a pass,
// seen here through the pass barrier, so it is sampled.
layout(set = POST_SET, binding = QUARN_TEXTURE(1)) uniform texture2D source;
// The levels this dispatch makes. Every later read of them is an image
// load: a sampled read need not see a store made in the same dispatch.
layout(set = POST_SET, binding = QUARN_STORAGE_TEXTURE(0), rgba16f) uniform coherent image2D down0Image;
layout(set = POST_SET, binding = QUARN_STORAGE_TEXTURE(1), rgba16f) uniform coherent image2D down1Image;
layout(set = POST_SET, binding = QUARN_STORAGE_TEXTURE(2), rgba16f) uniform coherent image2D down2Image;
layout(set = POST_SET, binding = QUARN_STORAGE_TEXTURE(3), rgba16f) uniform coherent image2D down3Image;
layout(set = POST_SET, binding = QUARN_STORAGE_TEXTURE(4), rgba16f) uniform coherent writeonly image2D up0Image;
layout(set = POST_SET, binding = QUARN_STORAGE_TEXTURE(5), rgba16f) uniform coherent image2D up1Image;
layout(set = POST_SET, binding = QUARN_STORAGE_TEXTURE(6), rgba16f) uniform coherent image2D up2Image;
layout(push_constant) uniform BloomSmall {
    // Levels 1...4; the first step weighs quadrants when it reads the scene.
    int levels;
    float karis;
    float maxValue;
    // 1: the first level is spread over the groups, its step up left out.
    int spread;
    ivec2 sourceMax;
    ivec2 sizes[4];
#ifdef BLOOM_SMALL_EXPOSURE
    layout(offset = 64) ExposureRecord exposure;
#endif
} bloom;

// Word 0 counts the groups done with a spread first level; the last leaves
// it at zero for the next frame.
layout(set = POST_SET, binding = QUARN_STORAGE(0), std430) coherent buffer BloomGroups { uint words[]; } groups;
shared bool lastGroup;

// The levels by number, so the steps can be written once; every number is
// a constant where a step is called, so each load is of one image.
const int down0 = 0, down1 = 1, down2 = 2, down3 = 3, up0 = 4, up1 = 5, up2 = 6;

vec4 levelLoad(int level, ivec2 p) {
    switch (level) {
    case down0: return imageLoad(down0Image, p);
    case down1: return imageLoad(down1Image, p);
    case down2: return imageLoad(down2Image, p);
    case down3: return imageLoad(down3Image, p);
    case up1: return imageLoad(up1Image, p);
    default: return imageLoad(up2Image, p);
    }
}

void levelStore(int level, ivec2 p, vec4 value) {
    switch (level) {
    case down0: imageStore(down0Image, p, value); break;
    case down1: imageStore(down1Image, p, value); break;
    case down2: imageStore(down2Image, p, value); break;
    case down3: imageStore(down3Image, p, value); break;
    case up0: imageStore(up0Image, p, value); break;
    case up1: imageStore(up1Image, p, value); break;
    default: imageStore(up2Image, p, value); break;
    }
}

vec3 levelFetch(int level, ivec2 p, ivec2 maxTexel) {
    return postFinite(levelLoad(level, clamp(p, ivec2(0), maxTexel)).rgb);
}

// postFiltered's read of a level made here, with the linear sampler's own
// steps: the normalised coordinate scaled back, clamped to the edge, texel
// centres at k + 0.5, and each blend as one fused multiply-add (precise,
// or the compiler may split it into a multiply and an add).
vec3 levelFiltered(int level, vec2 position, ivec2 maxTexel) {
    vec2 size = vec2(maxTexel + 1);
    vec2 at = max(min(position / size * size, size) - 0.5, vec2(0.0));
    vec2 whole = floor(at);
    vec2 f = at - whole;
    ivec2 p0 = ivec2(whole);
    ivec2 p1 = min(p0 + 1, maxTexel);
    vec3 a = levelLoad(level, p0).rgb;
    vec3 b = levelLoad(level, ivec2(p1.x, p0.y)).rgb;
    vec3 c = levelLoad(level, ivec2(p0.x, p1.y)).rgb;
    vec3 d = levelLoad(level, p1).rgb;
    precise vec3 top = fma(vec3(f.x), b - a, a);
    precise vec3 bottom = fma(vec3(f.x), d - c, c);
    precise vec3 blend = fma(vec3(f.y), bottom - top, top);
    return postFinite(blend);
}

// bloom_down.frag's four quadrant reads, at texel p of the step's target.
vec2 downAt(ivec2 p, int qx, int qy) {
    const vec2 offsets[2] = vec2[2](vec2(1.25), vec2(2.75));
    return vec2(p * 2 - 1) + vec2(offsets[qx].x, offsets[qy].y);
}

// And its blend of them, in its order.
vec4 downBlend(vec3 quadrants[4], bool karis) {
    vec3 sum = vec3(0.0);
    float total = 0.0;
    for (int q = 0; q < 4; ++q) {
        vec3 quadrant = min(quadrants[q], vec3(bloom.maxValue));
        float w = 1.0;
        if (karis) w /= 1.0 + postLuminance(quadrant);
        sum += quadrant * w;
        total += w;
    }
    return vec4(sum / max(total, 1e-6), 1.0);
}

// The first step reads the sampled source; this group's share of it.
void downFromSource(int to, ivec2 size, bool karis, int group, int count) {
    for (int i = group * 64 + int(gl_LocalInvocationIndex); i < size.x * size.y; i += 64 * count) {
        ivec2 p = ivec2(i % size.x, i / size.x);
        vec3 quadrants[4];
        for (int q = 0; q < 4; ++q)
            quadrants[q] = postFiltered(source, downAt(p, q & 1, q >> 1), bloom.sourceMax);
        levelStore(to, p, downBlend(quadrants, karis));
    }
}

void down(int from, ivec2 fromMax, int to, ivec2 size) {
    for (int i = int(gl_LocalInvocationIndex); i < size.x * size.y; i += 64) {
        ivec2 p = ivec2(i % size.x, i / size.x);
        vec3 quadrants[4];
        for (int q = 0; q < 4; ++q) quadrants[q] = levelFiltered(from, downAt(p, q & 1, q >> 1), fromMax);
        levelStore(to, p, downBlend(quadrants, false));
    }
}

// As bloom_up.frag, at texel p of the step's target.
vec4 upTexel(int lower, ivec2 lowerMax, int level, ivec2 levelMax, ivec2 p) {
    vec2 fragment = vec2(p) + 0.5;
    vec2 q = fragment * 0.5 - 0.5;
    vec2 base = floor(q) - 1.0;
    vec2 f = q - floor(q);
    vec2 nearWeight = 3.0 - 2.0 * f, farWeight = 1.0 + 2.0 * f;
    vec2 nearAt = base + 0.5 + (2.0 - f) / nearWeight;
    vec2 farAt = base + 2.5 + f / farWeight;
    vec3 up = (levelFiltered(lower, vec2(nearAt.x, nearAt.y), lowerMax) * nearWeight.x +
               levelFiltered(lower, vec2(farAt.x, nearAt.y), lowerMax) * farWeight.x) * nearWeight.y +
              (levelFiltered(lower, vec2(nearAt.x, farAt.y), lowerMax) * nearWeight.x +
               levelFiltered(lower, vec2(farAt.x, farAt.y), lowerMax) * farWeight.x) * farWeight.y;
    up /= 16.0;
    return vec4((levelFetch(level, p, levelMax) + up) * 0.5, 1.0);
}

void up(int lower, ivec2 lowerMax, int level, int to, ivec2 size) {
    for (int i = int(gl_LocalInvocationIndex); i < size.x * size.y; i += 64) {
        ivec2 p = ivec2(i % size.x, i / size.x);
        levelStore(to, p, upTexel(lower, lowerMax, level, size - 1, p));
    }
}

// Each level's writes are seen by every thread before the next reads them.
void step() {
    memoryBarrierImage();
    barrier();
}

void main() {
    uint levelGroups = gl_NumWorkGroups.x;
#ifdef BLOOM_SMALL_EXPOSURE
    levelGroups -= 1u;
    if (gl_WorkGroupID.x == levelGroups) {
        meterExposure(gl_LocalInvocationIndex, 64u, bloom.exposure);
        return;
    }
#endif
    int n = bloom.levels;
    bool spread = bloom.spread != 0;
    downFromSource(down0, bloom.sizes[0], bloom.karis > 0.5, spread ? int(gl_WorkGroupID.x) : 0,
                   spread ? int(levelGroups) : 1);
    if (spread) {
        step();
        if (gl_LocalInvocationIndex == 0u) {
            lastGroup = atomicAdd(groups.words[0], 1u) + 1u == levelGroups;
            if (lastGroup) atomicExchange(groups.words[0], 0u);
        }
        barrier();
        if (!lastGroup) return;
        memoryBarrierImage();
    }
    if (n < 2) return;
    step();
    down(down0, bloom.sizes[0] - 1, down1, bloom.sizes[1]);
    if (n > 2) {
        step();
        down(down1, bloom.sizes[1] - 1, down2, bloom.sizes[2]);
    }
    if (n > 3) {
        step();
        down(down2, bloom.sizes[2] - 1, down3, bloom.sizes[3]);
        step();
        up(down3, bloom.sizes[3] - 1, down2, up2, bloom.sizes[2]);
    }
    if (n > 2) {
        step();
        if (n > 3) up(up2, bloom.sizes[2] - 1, down1, up1, bloom.sizes[1]);
        else up(down2, bloom.sizes[2] - 1, down1, up1, bloom.sizes[1]);
    }
    if (spread) return;
    step();
    if (n > 2) up(up1, bloom.sizes[1] - 1, down0, up0, bloom.sizes[0]);
    else up(down1, bloom.sizes[1] - 1, down0, up0, bloom.sizes[0]);
}

#endif
