#version 450
// Depth of field, second step, at half resolution: each texel's golden-angle
// spiral of taps out to its own blur radius. A tap counts only as far as its
// own blur reaches this texel, so sharp things do not bleed into the blur
// around them. The record holds this image's last texel, its step and its
// largest radius, in its pixels. The spiral turns by rotation rather than a
// table, and the taps stay in one loop: rasterisers that unroll a loop's
// breaks into nested branches run out of nesting long before 95 taps.
#include "dof_common.glsl"

layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(1)) uniform texture2D halved;

layout(location = 0) in vec2 screenCoordinates;
layout(location = 0) out vec4 color;

void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 centre = texelFetch(halved, clamp(p, ivec2(0), dof.maxTexel), 0);
    // Radii in this image's pixels: half the scene's, widened a little so
    // the blur spreads as far as the full-resolution gather's does.
    float radius = min(sqrt(centre.a * centre.a + 5.0) * 0.5, dof.lens.w);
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
        float w = clamp(t.a - 2.0 * r + 1.0, 0.0, 1.0);
        sum += postFinite(t.rgb) * w;
        total += w;
    }
    color = vec4(sum / total, centre.a);
}
