#version 450
// The half-float bits of texture 1 as bytes: texel (x / 2, y), red and green
// at even x, blue and alpha at odd x.
#include "../../../Sources/EngineAssets/Shaders/post_common.glsl"

layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(1)) uniform texture2D source;

layout(location = 0) in vec2 screenCoordinates;
layout(location = 0) out vec4 color;

void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 c = texelFetch(source, ivec2(p.x / 2, p.y), 0);
    vec4 b = unpackUnorm4x8(packHalf2x16((p.x & 1) == 0 ? c.rg : c.ba));
    // Read back as sRGB bytes from a half-float target.
    vec3 linear = mix(b.rgb / 12.92, pow((b.rgb + 0.055) / 1.055, vec3(2.4)), greaterThan(b.rgb, vec3(0.04045)));
    color = vec4(linear, b.a);
}
