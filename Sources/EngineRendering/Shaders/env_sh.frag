#version 450
// Texel i of nine: spherical-harmonics coefficient i of the reduced image's
// clamped-cosine irradiance divided by pi, by the CPU projection's arithmetic.
#include "../../EngineBackends/Shaders/bindings.glsl"
#include "sky_common.glsl"

layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(1)) uniform texture2D source;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_SAMPLER(1)) uniform sampler pointSampler;
layout(push_constant) uniform Projection {
    int width;
    int height;
} projection;

layout(location = 0) in vec2 screenCoordinates;
layout(location = 0) out vec4 color;

#include "sh_projection.glsl"

void main() {
    color = vec4(shCoefficient(int(gl_FragCoord.x), projection.width, projection.height), 1.0);
}
