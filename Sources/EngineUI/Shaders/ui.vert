#version 450
// UI quads: pixel positions (origin top left, y down) into the device's
// y-up clip space; everything else passes through to the fragment stage,
// with the colour also turned to linear light once per corner for the
// fragment program of quads whose colour does not vary.
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 color;
layout(location = 3) in vec2 local;
layout(location = 4) in vec2 halfSize;
layout(location = 5) in vec4 radii;
layout(location = 6) in vec4 params;

layout(push_constant) uniform Screen {
    vec2 size;
} screen;

layout(location = 0) out vec2 outUV;
layout(location = 1) out vec4 outColor;
layout(location = 2) out vec2 outLocal;
layout(location = 3) flat out vec2 outHalfSize;
layout(location = 4) flat out vec4 outRadii;
layout(location = 5) flat out vec4 outParams;
layout(location = 6) out vec3 outLinear;

vec3 linearFromDisplay(vec3 c) {
    return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), greaterThan(c, vec3(0.04045)));
}

void main() {
    gl_Position = vec4(2.0 * position.x / screen.size.x - 1.0, 1.0 - 2.0 * position.y / screen.size.y, 0.0, 1.0);
    outUV = uv;
    outColor = color;
    outLocal = local;
    outHalfSize = halfSize;
    outRadii = radii;
    outParams = params;
    outLinear = linearFromDisplay(max(color.rgb, vec3(0.0)));
}
