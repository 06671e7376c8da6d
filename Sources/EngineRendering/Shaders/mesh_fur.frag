#version 450
// Fur: the base layer is the solid skin; a shell keeps the strands that
// reach its height, thinning from root to tip; a card fades across its
// width into strands, for alpha to coverage. Root to tip colours, a little
// noise per strand, and a sheen along the strand.
#define SCENE_MATERIAL_EXTRA vec4 zero; vec4 fur[8];
#include "../../EngineAssets/Shaders/scene_interface.glsl"
#include "../../EngineAssets/Shaders/scene_lighting.glsl"

layout(location = 0) out vec4 outColor;
layout(location = 1) out vec2 outMotion;

float furHash(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }

void main() {
    vec4 length_ = material.fur[0];
    vec4 shape = material.fur[2];
    vec4 root = material.fur[3];
    vec4 tip = material.fur[4];
    float fraction = surfaceParams.y;
    float height = clamp(vertexColor.a, 0.0, 1.0);
    bool card = root.w > 0.5 && fraction > 0.5;
    float alpha = 1.0;
    float noise = 0.5;
    if (card) {
        float strands = max(tip.w, 1.0);
        float across = textureCoordinates.x * strands;
        noise = furHash(vec2(floor(across), worldTangent.w));
        float stripe = abs(fract(across) - 0.5) * 2.0;
        float width = mix(length_.z, length_.w, height);
        alpha = clamp((width - stripe) * 4.0 + 0.5, 0.0, 1.0) * (1.0 - 0.5 * height);
        if (alpha < 0.02) discard;
    } else if (fraction > 0.0) {
        // Strands per texture unit from the spacing, kept to what a texture coordinate can resolve.
        float cells = clamp(0.25 / max(length_.y, 1e-4), 8.0, 512.0);
        vec2 cell = floor(textureCoordinates * cells);
        vec2 inside = fract(textureCoordinates * cells) - 0.5;
        noise = furHash(cell);
        vec2 centre = (vec2(furHash(cell + 17.0), furHash(cell + 31.0)) - 0.5) * 0.4;
        float strandLength = 1.0 - shape.y * furHash(cell + 5.0);
        float radius = 0.5 * mix(length_.z, length_.w, height);
        if (height > strandLength || length(inside - centre) > radius) discard;
    }
    vec3 tint = vertexColor.rgb;
    vec3 base = texture(sampler2D(baseColorMap, materialSampler), textureCoordinates).rgb;
    vec3 albedo = mix(root.rgb, tip.rgb, height) * tint * base * (1.0 + shape.z * (noise - 0.5));

    SceneSurface s;
    s.albedo = albedo;
    s.normal = normalize(gl_FrontFacing ? worldNormal : -worldNormal);
    s.position = worldPosition;
    s.metallic = 0.0;
    s.roughness = 0.8;
    s.specular = shape.w * 0.3;
    s.shininess = 24.0;
    // Deep layers see less of the sky.
    s.occlusion = mix(0.5, 1.0, height);
    s.emission = vec3(0.0);
    s.pbr = false;
    vec3 lit = sceneLight(s);
    // Probe captures hold c / (1 + c).
    lit = mix(lit, lit / (vec3(1.0) + max(lit, vec3(0.0))), step(0.5, frame.reflectionExtra.w));
    outColor = vec4(lit, alpha);
    outMotion = sceneMotion();
}
