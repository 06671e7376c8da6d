// Depth of field's full-resolution blend: each pixel's circle of confusion
// from the thin lens. Out to a small radius the pixel gathers its own
// golden-angle spiral at full resolution: a tap counts only as far as its
// own blur reaches this pixel. Beyond it the blur gathered at reduced
// resolution (dof_prefilter, dof_gather) takes over, over a pixel's width.
// Drawn by its own pass (dof.frag) or, at the low tier, by the output pass.
#ifndef QUARN_DOF_COMPOSITE_GLSL
#define QUARN_DOF_COMPOSITE_GLSL
#extension GL_EXT_control_flow_attributes : require
#define POST_LINEAR_SAMPLER
#include "dof_common.glsl"

// Where the reduced blur takes over, in scene pixels.
const float fullResolutionReach = 2.5;

// The direction of the spiral's tap k + 1, k a loop's count, by selects
// among immediates: a rasteriser that indexes the table per lane pays a
// gather from memory on every turn.
vec2 spiralDirection(int k) {
    vec2 d = spiralStart[0].xy;
    [[unroll]] for (int j = 1; j < 12; ++j) d = k == j ? spiralStart[j].xy : d;
    return d;
}

// The half-resolution blur at a pixel, filtered.
vec3 dofHalfBlur(texture2D gathered, ivec2 p) { return postFiltered(gathered, (vec2(p) + 0.5) * 0.5, dofHalfMax()); }

// `quarter` is a constant at each use, so each program keeps only its
// reduction's read: a rasteriser that runs every branch under a lane mask
// would otherwise pay for both on every pixel.
vec3 dofComposite(texture2D scene, texture2D gathered, ivec2 p, const bool quarter) {
    // The near gather first, the pixel itself its first turn at full weight:
    // that turn's depth read is also the pixel's own blur, so the blend reads
    // the depth once and a pixel that needs no near gather pays one turn. A
    // loop, not unrolled, that decides at the end of each turn whether to go
    // on: a rasteriser that runs every lane of a branch still leaves a loop
    // once no lane goes on, but would run a turn that only decided to stop.
    float unit = sqrt(dof.stepSize);
    float radius = 0.0, far = 0.0, reach = 0.0;
    vec3 sum = vec3(0.0);
    float total = 0.0;
    // A quarter-resolution blur, four texels per axis apart, bleeds across
    // depth edges a bilinear read would smear: its four nearest texels weigh
    // as much less as their blur differs from this pixel's (a depth-aware,
    // bilateral upsample). First the plain bilinear read: where the blur it
    // blends is within half a pixel of this pixel's own, the texels lie on
    // this pixel's surface and it is the blend; else the weighed one, whose
    // texels the near gather's first four turns read: a loop of its own
    // would run its first turn on every pixel, wanted or not.
    vec4 plain = vec4(0.0);
    bool plainFits = false;
    ivec2 base = ivec2(0), last = ivec2(0);
    vec2 f = vec2(0.0);
    vec3 weighed = vec3(0.0);
    float weight = 0.0;
    if (quarter) {
        ivec2 reduced = textureSize(gathered, 0);
        vec2 q = (vec2(p) + 0.5) * 0.25;
        plain = textureLod(sampler2D(gathered, postLinear), q / vec2(reduced), 0.0);
        q -= 0.5;
        base = ivec2(floor(q));
        f = q - vec2(base);
        last = reduced - 1;
    }
    bool near = true;
    [[dont_unroll]] for (int k = 0; k <= 12; ++k) {
        // Tap k lies sqrt(2k) steps out: a square root gives the table's third
        // column to the bit, where reading the table costs a gather per lane.
        float r = sqrt(float(2 * k)) * unit;
        ivec2 offset = k == 0 ? ivec2(0) : ivec2(round(spiralDirection(k - 1) * r));
        ivec2 q = clamp(p + offset, ivec2(0), dof.maxTexel);
        float blur = blurAt(q);
        if (k == 0) {
            radius = blur;
            // Over a pixel's width from the near gather to the reduced one.
            far = clamp(radius - fullResolutionReach + 1.0, 0.0, 1.0);
            reach = min(radius, fullResolutionReach);
            plainFits = abs(plain.a - radius) < 0.5;
        }
        if (near) {
            float w = k == 0 ? 1.0 : clamp(blur - r + 1.0, 0.0, 1.0);
            sum += postFinite(texelFetch(scene, q, 0).rgb) * w;
            total += w;
        }
        // The reduced blur is skipped where it has no weight.
        bool weighing = quarter && far > 0.0 && !plainFits;
        if (weighing && k < 4) {
            ivec2 o = ivec2(k & 1, k >> 1);
            vec4 t = texelFetch(gathered, clamp(base + o, ivec2(0), last), 0);
            vec2 b = mix(1.0 - f, f, vec2(o));
            float w = b.x * b.y / (1.0 + abs(t.a - radius)) + 1e-5;
            weighed += postFinite(t.rgb) * w;
            weight += w;
        }
        near = near && !(far == 1.0 || k == 12 || sqrt(float(2 * k + 2)) * unit > reach);
        if (!near && !(weighing && k < 3)) break;
    }
    vec3 blurred = vec3(0.0);
    if (far > 0.0) {
        if (!quarter) blurred = dofHalfBlur(gathered, p);
        else blurred = plainFits ? postFinite(plain.rgb) : weighed / weight;
    }
    return far == 1.0 ? blurred : mix(sum / total, blurred, far);
}

// The blend of a pixel whose blur reaches past the near gather and lies
// within half a pixel of the plain read's: that read alone, as
// dofComposite makes it. The output draws it over the tiles dof_tiles finds.
vec3 dofPlain(texture2D gathered, ivec2 p) {
    ivec2 reduced = textureSize(gathered, 0);
    vec2 q = (vec2(p) + 0.5) * 0.25;
    return postFinite(textureLod(sampler2D(gathered, postLinear), q / vec2(reduced), 0.0).rgb);
}

#endif
