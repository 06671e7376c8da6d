#version 450
#include "../../EngineBackends/Shaders/bindings.glsl"
// Distance-field glyphs: the stored value is 128/255 on the outline; its
// change across one screen pixel sets the edge's width. Colours arrive
// display-encoded and leave as linear light for the sRGB target.
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(1)) uniform texture2D page;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_SAMPLER(1)) uniform sampler pageSampler;

layout(location = 0) in vec2 uv;
layout(location = 1) in vec4 color;

layout(location = 0) out vec4 outColor;

vec3 linearFromDisplay(vec3 c) {
    return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), greaterThan(c, vec3(0.04045)));
}

void main() {
    float stored = texture(sampler2D(page, pageSampler), uv).r;
    float perPixel = max(fwidth(stored), 1e-4);
    float coverage = clamp((stored - 128.0 / 255.0) / perPixel + 0.5, 0.0, 1.0);
    outColor = vec4(linearFromDisplay(max(color.rgb, vec3(0.0))), color.a * coverage);
}
