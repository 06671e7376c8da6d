#version 450
#include "../../EngineBackends/Shaders/bindings.glsl"
// The four quad modes: 0 a signed-distance rounded rectangle (a band of
// params.x pixels inside its edge when stroked), 1 an image inside that
// rectangle, 2 a coverage mask, 3 a distance-field glyph whose stored value
// changes by params.z per screen pixel. Colours arrive display-encoded and
// leave as linear light for the sRGB target, so an opaque fill reads back as
// its own value and edges blend in linear light. A batch whose quads each
// have one colour and no image reads the colour the vertex stage turned,
// the same value without a power per pixel. A run of quads that are all
// filled or stroked shapes is drawn with `shapesOnly`: this device runs each
// mode's sampling under a lane mask even where no lane takes it.
layout(constant_id = 0) const bool linearFromVertex = false;
layout(constant_id = 1) const bool shapesOnly = false;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(1)) uniform texture2D page;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_SAMPLER(1)) uniform sampler pageSampler;

layout(location = 0) in vec2 uv;
layout(location = 1) in vec4 color;
layout(location = 2) in vec2 local;
layout(location = 3) flat in vec2 halfSize;
layout(location = 4) flat in vec4 radii;
layout(location = 5) flat in vec4 params;
layout(location = 6) in vec3 linearColor;

layout(location = 0) out vec4 outColor;

vec3 linearFromDisplay(vec3 c) {
    return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), greaterThan(c, vec3(0.04045)));
}

// Distance to the rounded rectangle's edge, negative inside; the radius is
// the one of the quadrant `p` lies in (y down: top is p.y < 0).
float roundedBox(vec2 p, vec2 b, vec4 r) {
    float radius = p.x < 0.0 ? (p.y < 0.0 ? r.x : r.w) : (p.y < 0.0 ? r.y : r.z);
    vec2 q = abs(p) - b + radius;
    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - radius;
}

void main() {
    float d = roundedBox(local, halfSize, radii);
    float shape = clamp(0.5 - d, 0.0, 1.0);
    if (params.x > 0.0) shape -= clamp(0.5 - (d + params.x), 0.0, 1.0);
    int mode = int(params.y + 0.5);
    vec3 rgb = color.rgb;
    float alpha = color.a * shape;
    if (!shapesOnly) {
        if (mode == 1) {
            vec4 texel = texture(sampler2D(page, pageSampler), uv);
            rgb *= texel.rgb;
            alpha *= texel.a;
        } else if (mode == 2) {
            alpha *= texture(sampler2D(page, pageSampler), uv).r;
        } else if (mode == 3) {
            float stored = texture(sampler2D(page, pageSampler), uv).r;
            alpha *= clamp((stored - 128.0 / 255.0) / max(params.z, 1e-4) + 0.5, 0.0, 1.0);
        }
    }
    outColor = vec4(linearFromVertex ? linearColor : linearFromDisplay(max(rgb, vec3(0.0))), alpha);
}
