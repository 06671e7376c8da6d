#version 450
// Alpha-tested depth: nothing is written below the material's cutoff.
#include "../../EngineBackends/Shaders/bindings.glsl"

layout(std140, set = QUARN_FRAGMENT_SET, binding = QUARN_UNIFORM(2)) uniform SceneMaterial {
    vec4 baseColor;
    vec4 params;
    vec4 uvRow0;
    vec4 uvRow1;
    vec4 surface;
    vec4 emissive;
    vec4 flags; // x: alpha cutoff
} material;

layout(set = QUARN_FRAGMENT_SET, binding = QUARN_SAMPLER(1)) uniform sampler materialSampler;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(1)) uniform texture2D baseColorMap;

layout(location = 2) in vec2 textureCoordinates;
layout(location = 3) in vec4 vertexColor;

void main() {
    vec3 uv3 = vec3(textureCoordinates, 1.0);
    vec2 uv = vec2(dot(material.uvRow0.xyz, uv3), dot(material.uvRow1.xyz, uv3));
    float alpha = material.baseColor.a * texture(sampler2D(baseColorMap, materialSampler), uv).a * vertexColor.a;
    if (alpha < material.flags.x) discard;
}
