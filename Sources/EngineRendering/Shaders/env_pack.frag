#version 450
// Copies one source unchanged into its scissored region of the atlas.
#include "../../EngineBackends/Shaders/bindings.glsl"

layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(1)) uniform texture2D source;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_SAMPLER(1)) uniform sampler pointSampler;
layout(push_constant) uniform Region {
    ivec2 origin;
} region;

layout(location = 0) in vec2 screenCoordinates;
layout(location = 0) out vec4 color;

void main() {
    color = texelFetch(sampler2D(source, pointSampler), ivec2(gl_FragCoord.xy) - region.origin, 0);
}
