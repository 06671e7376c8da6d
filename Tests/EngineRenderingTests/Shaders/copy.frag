#version 450
// Copies texture 1 pixel for pixel, behind the engine's "post" vertex program.
#include "../../../Sources/EngineBackends/Shaders/bindings.glsl"
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(1)) uniform texture2D image;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_SAMPLER(1)) uniform sampler imageSampler;
layout(location = 0) in vec2 screenCoordinates;
layout(location = 0) out vec4 color;
void main() {
    color = texture(sampler2D(image, imageSampler), screenCoordinates);
}
