// Depth of field's shared parts: the push record every pass of it reads,
// each texel's blur radius from the thin lens, and the golden-angle spiral
// the gathers walk.
#ifndef QUARN_DOF_COMMON_GLSL
#define QUARN_DOF_COMMON_GLSL
#include "post_common.glsl"

// The passes of depth of field take the record as push constants; the
// output pass, whose push record is full, takes the same bytes as uniform
// data and the depth in a slot of its own.
#ifdef DOF_IN_OUTPUT
layout(set = POST_SET, binding = QUARN_TEXTURE(6)) uniform texture2D depth;
layout(set = POST_SET, binding = QUARN_UNIFORM(2), std140) uniform DepthOfField {
#else
layout(set = POST_SET, binding = QUARN_TEXTURE(2)) uniform texture2D depth;
layout(push_constant) uniform DepthOfField {
#endif
    vec4 linearize; // inverse projection: column 2 z, column 3 z, column 2 w, column 3 w
    vec4 lens;      // focus, half range, scale in pixels, largest radius in pixels
    ivec2 maxTexel; // of the image the pass reads
    float stepSize; // the spiral's step
    float pad;
#ifdef DOF_RECORD_EXPOSURE
    ExposureRecord exposure;
#endif
#ifdef DOF_RECORD_GATHER
    vec4 gather; // the gather's largest radius, step and reduction
#endif
} dof;

// The blur radius in scene pixels of a depth (its magnitude), from the
// inverse of the distance clamped to 0.0001...1000000: |d - focus| / d is
// |1 - focus / d|, so one division serves both.
float blurOfDepth(float d) {
    float z = dof.linearize.x * d + dof.linearize.y;
    float w = dof.linearize.z * d + dof.linearize.w;
    float inverse = clamp(max(abs(w), 1e-12) / abs(z), 0.000001, 10000.0);
    float e = max(abs(1.0 - dof.lens.x * inverse) - dof.lens.y * inverse, 0.0);
    return min(dof.lens.z * e, dof.lens.w);
}

float blurAt(ivec2 p) { return blurOfDepth(texelFetch(depth, clamp(p, ivec2(0), dof.maxTexel), 0).r); }

// The half-resolution image's last texel, from the scene's.
ivec2 dofHalfMax() { return (dof.maxTexel + 2) / 2 - 1; }

#ifdef POST_LINEAR_SAMPLER
// The first step's texel over the scene's pixels p to p + 1: their mean
// (one filtered read at their shared corner) with their mean blur radius in
// alpha, from their depths read together; `blurs` takes the four's radii.
// `point` is nearest and clamped to the edge, as blurAt's reads are.
vec4 dofHalfTexel(texture2D scene, sampler point, ivec2 p, out vec4 blurs) {
    // At the four's shared corner: w is (0, 0), z (1, 0), x (0, 1), y (1, 1),
    // summed in that order.
    vec4 d = textureGather(sampler2D(depth, point), vec2(p + 1) / vec2(dof.maxTexel + 1), 0);
    blurs = vec4(blurOfDepth(d.x), blurOfDepth(d.y), blurOfDepth(d.z), blurOfDepth(d.w));
    float blur = 0.0;
    blur += blurs.w;
    blur += blurs.z;
    blur += blurs.x;
    blur += blurs.y;
    return vec4(postFiltered(scene, vec2(p + 1), dof.maxTexel), blur * 0.25);
}
#endif

// The golden-angle spiral: tap k lies k golden angles round at sqrt(2k)
// steps out. Its first taps as a table, so that the full-resolution start
// of the gather reads immediates: (cos, sin) of k golden angles and sqrt(2k).
const vec3 spiralStart[12] = vec3[12](
    vec3(-0.73736888, 0.67549029, 1.41421356),
    vec3(0.08742573, -0.99617104, 2.00000000),
    vec3(0.60843886, 0.79360075, 2.44948974),
    vec3(-0.98471349, -0.17418195, 2.82842712),
    vec3(0.84375530, -0.53672805, 3.16227766),
    vec3(-0.25960431, 0.96571507, 3.46410162),
    vec3(-0.46090702, -0.88744843, 3.74165739),
    vec3(0.93932130, 0.34303863, 4.00000000),
    vec3(-0.92434556, 0.38155641, 4.24264069),
    vec3(0.42384600, -0.90573427, 4.47213595),
    vec3(0.29928386, 0.95416412, 4.69041576),
    vec3(-0.86521121, -0.50140758, 4.89897949)
);
const float goldenAngle = 2.39996323;

#endif
