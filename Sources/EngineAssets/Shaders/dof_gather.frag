#version 450
// Depth of field, second step, at half (or quarter) resolution: each texel's
// golden-angle spiral of taps out to its own blur radius. A tap counts only
// as far as its own blur reaches this texel, so sharp things do not bleed
// into the blur around them. The record holds this image's last texel, its
// step and its largest radius, in its pixels, and in pad the scene pixels
// per texel. The spiral turns by rotation rather than a
// table, and the taps stay in one loop: rasterisers that unroll a loop's
// breaks into nested branches run out of nesting long before 95 taps.
#extension GL_EXT_control_flow_attributes : require
#include "dof_common.glsl"

layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(1)) uniform texture2D halved;
// Over tiles where every texel takes the same taps at weight one
// (dof_gather_tiles): that many taps, unrolled, whose colours that dispatch
// found finite; 0 over tiles that take none.
// Below 0 the spiral as above. At the least step (0.5) the step is fixed
// here too, so the taps' offsets are constants; else (0) the record's.
layout(constant_id = 0) const int fixedTaps = -1;
layout(constant_id = 1) const float fixedUnit = 0.0;

layout(location = 0) in vec2 screenCoordinates;
layout(location = 0) out vec4 color;

void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 centre = texelFetch(halved, clamp(p, ivec2(0), dof.maxTexel), 0);
    if (fixedTaps >= 0) {
        // The same sums as the spiral's, in its order, each weight being 1
        // and each tap finite.
        vec3 sum = postFinite(centre.rgb);
        float total = 1.0;
        const vec2 turn = vec2(cos(goldenAngle), sin(goldenAngle));
        vec2 direction = vec2(1.0, 0.0);
        [[unroll]] for (int k = 1; k <= fixedTaps; ++k) {
            direction = vec2(direction.x * turn.x - direction.y * turn.y, direction.y * turn.x + direction.x * turn.y);
            float r = sqrt(float(2 * k)) * (fixedUnit > 0.0 ? fixedUnit : sqrt(dof.stepSize));
            vec4 t = texelFetch(halved, clamp(p + ivec2(round(direction * r)), ivec2(0), dof.maxTexel), 0);
            sum += t.rgb;
            total += 1.0;
        }
        color = vec4(sum / total, centre.a);
        return;
    }
    // Radii in this image's pixels: the scene's over the reduction, widened
    // a little so the blur spreads as far as the full-resolution gather's does.
    // At a quarter the first step's 4x4 box and the upsample's tent spread
    // the blur themselves (a variance of some 4 scene pixels squared per
    // axis, a disc's r^2 / 4): the spiral's radius squared is that much less.
    float reduction = max(dof.pad, 1.0);
    float widen = reduction > 2.0 ? -16.0 : 5.0;
    float radius = min(sqrt(max(centre.a * centre.a + widen, 0.0)) / reduction, dof.lens.w);
    vec3 sum = postFinite(centre.rgb);
    float total = 1.0;
    float unit = sqrt(dof.stepSize);
    const vec2 turn = vec2(cos(goldenAngle), sin(goldenAngle));
    vec2 direction = vec2(1.0, 0.0);
    for (int k = 1; k < 96; ++k) {
        direction = vec2(direction.x * turn.x - direction.y * turn.y, direction.y * turn.x + direction.x * turn.y);
        float r = sqrt(float(2 * k)) * unit;
        if (r > radius) break;
        vec4 t = texelFetch(halved, clamp(p + ivec2(round(direction * r)), ivec2(0), dof.maxTexel), 0);
        // As far as its own blur reaches, over one scene pixel.
        float w = clamp(t.a - reduction * r + 1.0, 0.0, 1.0);
        sum += postFinite(t.rgb) * w;
        total += w;
    }
    color = vec4(sum / total, centre.a);
}
