#version 450
// One roughness level of the atlas from the level above: GGX importance
// sampling of the incremental width, reading source texels directly.
#include "../../EngineBackends/Shaders/bindings.glsl"
#include "sky_common.glsl"

layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(1)) uniform texture2D source;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_SAMPLER(1)) uniform sampler pointSampler;
layout(push_constant) uniform Prefilter {
    ivec2 sourceSize;
    vec2 size;
    float alpha;
    int samples;
} prefilter;

layout(location = 0) in vec2 screenCoordinates;
layout(location = 0) out vec4 color;

#include "prefilter_common.glsl"

void main() { color = prefilteredColor(gl_FragCoord.xy); }
