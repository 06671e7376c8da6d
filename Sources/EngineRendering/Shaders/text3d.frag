#version 450
#include "../../EngineBackends/Shaders/bindings.glsl"
// Distance-field world text: 128/255 on the glyph's edge, falling by 4 per
// em outward, so the outline and glow reach (w, in field units) lowers the
// threshold directly. The fill sits over the outline, the glow outside both.
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(1)) uniform texture2D page;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_SAMPLER(1)) uniform sampler pageSampler;

layout(std140, set = QUARN_FRAGMENT_SET, binding = QUARN_UNIFORM(2)) uniform TextDraw {
    mat4 model;
    vec4 right;
    vec4 up;
    vec4 color;
    vec4 emissive;
    vec4 outlineColor;
    vec4 glowColor;
} text;

layout(location = 0) in vec2 uv;
layout(location = 1) in float facing;

layout(location = 0) out vec4 outColor;

// Uniforms that pick a branch pass through here (see text3d.vert); w is
// never negative.
float textRuntime(float uniformValue) { return gl_FragCoord.w < 0.0 ? 0.0 : uniformValue; }

void main() {
    if (textRuntime(text.up.w) > 0.5 && facing <= 0.0) discard;
    const float edge = 128.0 / 255.0;
    float stored = texture(sampler2D(page, pageSampler), uv).r;
    float perPixel = max(fwidth(stored), 1e-4);
    float fill = clamp((stored - edge) / perPixel + 0.5, 0.0, 1.0);
    float body = fill;
    if (textRuntime(text.outlineColor.w) > 0.0)
        body = max(fill, clamp((stored - (edge - text.outlineColor.w)) / perPixel + 0.5, 0.0, 1.0));
    vec3 premultiplied = (text.color.rgb + text.emissive.rgb) * fill + text.outlineColor.rgb * (body - fill);
    float alpha = body;
    if (textRuntime(text.glowColor.w) > 0.0) {
        float glow = smoothstep(edge - text.glowColor.w, edge, stored) * (1.0 - body);
        premultiplied += text.glowColor.rgb * glow;
        alpha += glow;
    }
    if (alpha <= 0.0) discard;
    outColor = vec4(premultiplied / alpha, clamp(alpha, 0.0, 1.0) * text.color.a);
}
