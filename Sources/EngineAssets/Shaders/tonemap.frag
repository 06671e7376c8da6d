#version 450
#extension GL_EXT_control_flow_attributes : require
// The output pass: exposure (with the adapted one, which the vertex stage
// reads), bloom, the tone curve, lift/gamma/gain grading with saturation and
// contrast, the lookup table (blending as in the display-encoded domain),
// vignette, chromatic aberration, film grain and the split preview (right of the
// split: the image before depth of field, only exposed and tone mapped). At the low tier it can draw depth of
// field's full-resolution blend itself, from the depth (slot 6), the reduced
// blur (slot 7) and the depth-of-field record as uniform data, rather than
// read an image a pass of its own wrote. The target stores sRGB.
#define POST_LINEAR_SAMPLER
#define DOF_IN_OUTPUT
#include "dof_composite.glsl"

layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(1)) uniform texture2D scene;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(2)) uniform texture2D bloomImage;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(4)) uniform texture2D lutImage;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(5)) uniform texture2D beforeImage;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(7)) uniform texture2D gatheredImage;
layout(push_constant) uniform Tonemap {
    float exposure;
    float bloomIntensity;
    int tonemapper;
    float autoExposure;
    ivec2 bloomMax;
    layout(offset = 32) vec4 lift; // rgb, grading flag
    vec4 gamma;                    // 1 / gamma
    vec4 gain;
    vec4 look; // saturation, contrast, vignette, vignette softness
    vec4 fx;   // chromatic aberration, film grain, grain time, split
    vec4 lut;  // intensity, size
} post;

// The steps this pipeline runs, fixed when it is made: bit 0 bloom, 1
// automatic exposure, 2 grading, 3 the lookup table, 4 vignette, 5
// chromatic aberration, 6 film grain, 7 the split preview, 8 depth of
// field's blend over a quarter-resolution blur, the low tier's (never with
// aberration, which reads the scene off its pixel; the full program leaves
// it out); and its tone curve, 0 to 3, or -1 to take the record's. A step left out leaves the
// program, which a rasteriser that runs every branch under a lane mask
// would otherwise pay for on every pixel; the record still decides within
// what is left, so a step kept but off in the record draws as before
// (unless bit 10 says the record runs every step kept).
layout(constant_id = 0) const uint tonemapSteps = 0xFFu;
layout(constant_id = 1) const int tonemapCurve = -1;
const bool stepBloom = (tonemapSteps & 1u) != 0u;
const bool stepExposure = (tonemapSteps & 2u) != 0u;
const bool stepGrading = (tonemapSteps & 4u) != 0u;
const bool stepLUT = (tonemapSteps & 8u) != 0u;
const bool stepVignette = (tonemapSteps & 16u) != 0u;
const bool stepAberration = (tonemapSteps & 32u) != 0u;
const bool stepGrain = (tonemapSteps & 64u) != 0u;
const bool stepSplit = (tonemapSteps & 128u) != 0u;
const bool stepDepthOfField = (tonemapSteps & 256u) != 0u;
// Bit 9, with bit 8: the pixels drawn take only the plain read of the
// quarter-resolution blur (the tiles dof_tiles finds).
const bool stepPlainBlur = (tonemapSteps & 512u) != 0u;
// Bit 10: the record runs exactly the steps above, so no pixel tests them
// again: a test on the record is a masked branch a rasteriser that runs
// every branch pays for on every pixel.
const bool stepsExact = (tonemapSteps & 1024u) != 0u;

layout(location = 0) in vec2 screenCoordinates;
// The exposure with the adapted one, from the vertex stage (slot 3 there).
layout(location = 1) flat in float frameExposure;
layout(location = 0) out vec4 color;

vec3 neutralCurve(vec3 c) {
    float m = min(c.r, min(c.g, c.b));
    float offset = m < 0.08 ? m - 6.25 * m * m : 0.04;
    c -= offset;
    float peak = max(c.r, max(c.g, c.b));
    if (peak < 0.76) return c;
    float newPeak = 1.0 - 0.0576 / (peak + 0.24 - 0.76);
    c *= newPeak / peak;
    float g = 1.0 - 1.0 / (0.15 * (peak - newPeak) + 1.0);
    return mix(c, vec3(newPeak), g);
}

vec3 acesCurve(vec3 c) {
    vec3 v = vec3(dot(vec3(0.59719, 0.35458, 0.04823), c), dot(vec3(0.07600, 0.90834, 0.01566), c),
                  dot(vec3(0.02840, 0.13383, 0.83777), c));
    v = (v * (v + 0.0245786) - 0.000090537) / (v * (0.983729 * v + 0.4329510) + 0.238081);
    return vec3(dot(vec3(1.60475, -0.53108, -0.07367), v), dot(vec3(-0.10208, 1.10813, -0.00605), v),
                dot(vec3(-0.00327, -0.07276, 1.07602), v));
}

vec3 toneCurve(vec3 c) {
    c = max(c, vec3(0.0));
    int curve = tonemapCurve >= 0 ? tonemapCurve : post.tonemapper;
    if (curve == 1) c = c / (c + 1.0);
    else if (curve == 2) c = neutralCurve(c);
    else if (curve == 3) c = acesCurve(c);
    return clamp(c, 0.0, 1.0);
}

// The strip: N tiles of N x N side by side, one per blue step. Red and green
// blend within a tile by one filtered read: at a tile's last column the
// next tile's texel has no weight. Its nodes lie evenly in the fourth root
// of the linear colour and hold linear colours: two square roots find a
// pixel's place, where encoding before the read and decoding after it
// would cost six powers.
vec3 lookUp(vec3 c) {
    int n = int(post.lut.y + 0.5);
    vec3 s = sqrt(sqrt(clamp(c, 0.0, 1.0))) * float(n - 1);
    float lo = floor(s.b);
    float hi = min(lo + 1.0, float(n - 1));
    vec2 strip = vec2(float(n * n), float(n));
    vec2 inTile = s.rg + 0.5;
    vec3 a = textureLod(sampler2D(lutImage, postLinear), (inTile + vec2(lo * float(n), 0.0)) / strip, 0.0).rgb;
    vec3 b = textureLod(sampler2D(lutImage, postLinear), (inTile + vec2(hi * float(n), 0.0)) / strip, 0.0).rgb;
    vec3 result = mix(a, b, s.b - lo);
    return mix(c, clamp(result, 0.0, 1.0), post.lut.x);
}

float grainNoise(vec2 p, float t) {
    return fract(sin(dot(p + fract(t * 7.31) * 113.0, vec2(12.9898, 78.233))) * 43758.5453);
}

void main() {
    ivec2 size = textureSize(scene, 0);
    ivec2 maxTexel = size - 1;
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec2 uv = (vec2(p) + 0.5) / vec2(size);
    float exposure = frameExposure;

    if (stepSplit && (stepsExact || post.fx.w > 0.0) && uv.x > post.fx.w) {
        color = vec4(toneCurve(postFetch(beforeImage, p, maxTexel) * exposure), 1.0);
        return;
    }

    vec3 c;
    if (stepAberration && (stepsExact || post.fx.x > 0.0)) {
        // Red and blue part from the centre outwards.
        vec2 shift = (uv - 0.5) * post.fx.x * 0.02 * vec2(size);
        c = vec3(postFiltered(scene, vec2(p) + 0.5 + shift, maxTexel).r, postFetch(scene, p, maxTexel).g,
                 postFiltered(scene, vec2(p) + 0.5 - shift, maxTexel).b);
    } else if (stepDepthOfField) {
        c = stepPlainBlur ? dofPlain(gatheredImage, p) : dofComposite(scene, gatheredImage, p, true);
    } else {
        c = postFetch(scene, p, maxTexel);
    }
    if (stepBloom && (stepsExact || post.bloomIntensity > 0.0)) {
        vec3 glow = postFiltered(bloomImage, uv * vec2(post.bloomMax + 1), post.bloomMax);
        c = mix(c, glow, post.bloomIntensity);
    }
    c = toneCurve(c * exposure);

    if (stepGrading && (stepsExact || post.lift.w > 0.5)) {
        c = post.gain.rgb * (c + post.lift.rgb * (1.0 - c));
        c = pow(max(c, vec3(0.0)), post.gamma.rgb);
        float l = postLuminance(c);
        c = mix(vec3(l), c, post.look.x);
        c = (c - 0.18) * post.look.y + 0.18;
        c = clamp(c, 0.0, 1.0);
    }
    if (stepLUT && (stepsExact || (post.lut.y >= 2.0 && post.lut.x > 0.0))) c = lookUp(c);
    if (stepVignette && (stepsExact || post.look.z > 0.0)) {
        float d = length(uv - 0.5) * 1.41421356;
        c *= 1.0 - post.look.z * smoothstep(1.0 - post.look.w, 1.0 + 1e-4, d);
    }
    if (stepGrain && (stepsExact || post.fx.y > 0.0)) c += (grainNoise(vec2(p), post.fx.z) - 0.5) * post.fx.y * 0.1;
    color = vec4(clamp(c, 0.0, 1.0), 1.0);
}
