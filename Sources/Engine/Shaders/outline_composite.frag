#version 450
// The selection outline over the finished view: each pixel outside the
// selection takes its colour and coverage from the nearest selected mask
// texels in a (2n + 1)² square, by the same rule as the CPU's coverage.
#include "../../EngineBackends/Shaders/bindings.glsl"

layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(1)) uniform texture2D outlineMask;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_SAMPLER(1)) uniform sampler outlineMaskSampler;

layout(push_constant) uniform OutlineComposite {
    vec4 primaryColor;
    vec4 secondaryColor;
    // (width in pixels, hidden opacity, search radius n, 0)
    vec4 params;
    ivec4 maskMax;
} outline;

layout(location = 0) out vec4 outColor;

// Every pixel reads (2n + 1)² texels: a larger radius would stall the device.
const int maxRadius = 64;

vec4 maskAt(ivec2 p) {
    return texelFetch(sampler2D(outlineMask, outlineMaskSampler), clamp(p, ivec2(0), outline.maskMax.xy), 0);
}

void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    // Never over the selection itself.
    if (maskAt(p).r > 0.5) discard;
    float r = clamp(outline.params.x, 0.0, float(maxRadius - 1)) + 1.0;
    int n = clamp(int(outline.params.z), 0, maxRadius);
    float hidden = clamp(outline.params.y, 0.0, 1.0);

    // Squared distances in whole texels: the square root of the smallest is
    // the smallest root, so three roots serve the whole square. Texels
    // outside the mask are left out by the loops' bounds.
    const int none = 1 << 30;
    int anyDistance = none;
    int visibleDistance = none;
    int primaryDistance = none;
    int x0 = max(p.x - n, 0);
    int x1 = min(p.x + n, outline.maskMax.x);
    int y0 = max(p.y - n, 0);
    int y1 = min(p.y + n, outline.maskMax.y);
    for (int y = y0; y <= y1; ++y) {
        int dy = y - p.y;
        for (int x = x0; x <= x1; ++x) {
            vec4 texel = texelFetch(sampler2D(outlineMask, outlineMaskSampler), ivec2(x, y), 0);
            int dx = x - p.x;
            int d = texel.r > 0.5 ? dx * dx + dy * dy : none;
            anyDistance = min(anyDistance, d);
            visibleDistance = min(visibleDistance, texel.g > 0.5 ? d : none);
            primaryDistance = min(primaryDistance, texel.b > 0.5 ? d : none);
        }
    }
    if (anyDistance == none) discard;
    float aVisible = clamp(r - sqrt(float(visibleDistance)), 0.0, 1.0);
    float aHidden = clamp(r - sqrt(float(anyDistance)), 0.0, 1.0) * hidden;
    float a = max(aVisible, aHidden);
    if (!(a > 0.0)) discard;
    vec4 color = primaryDistance <= anyDistance ? outline.primaryColor : outline.secondaryColor;
    outColor = vec4(color.rgb, color.a * a);
}
