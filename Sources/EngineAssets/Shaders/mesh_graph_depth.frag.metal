// A material graph's depth pass: cut out below the threshold.
// Text template: the graph compiler replaces the body of graphSurface.
#include <metal_stdlib>
using namespace metal;

struct GraphValues {
    float4 values[1];
};

struct GraphVaryings {
    float4 position [[position]];
    float3 worldPosition;
    float3 worldNormal;
    float2 uv;
    float4 vertexColor;
};

static void graphSurface(device const GraphValues& graphValues, sampler materialSampler,
                         texture2d<float> baseColorMap, texture2d<float> metallicRoughnessMap,
                         texture2d<float> normalMap, texture2d<float> occlusionMap, texture2d<float> emissiveMap,
                         float2 gUV, float3 gPosition, float3 gNormal, float3 gView, float4 gVertexColor, float gTime,
                         thread float3& gBaseColor, thread float& gOpacity, thread float3& gNormalTS,
                         thread float& gMetallic, thread float& gRoughness, thread float3& gEmissive,
                         thread float& gOcclusion) {
    gBaseColor = float3(0.8);
}

fragment void graphFragment(GraphVaryings in [[stage_in]],
                              device const GraphValues& graphValues [[buffer(0)]],
                              constant float4& cameraAndTime [[buffer(1)]],
                              sampler materialSampler [[sampler(1)]],
                              texture2d<float> baseColorMap [[texture(1)]],
                              texture2d<float> metallicRoughnessMap [[texture(2)]],
                              texture2d<float> normalMap [[texture(3)]],
                              texture2d<float> occlusionMap [[texture(4)]],
                              texture2d<float> emissiveMap [[texture(5)]]) {
    float3 gBaseColor = float3(0.8), gNormalTS = float3(0, 0, 1), gEmissive = float3(0);
    float gOpacity = 1, gMetallic = 0, gRoughness = 0.5, gOcclusion = 1;
    float cutout = 0.5;
    graphSurface(graphValues, materialSampler, baseColorMap, metallicRoughnessMap, normalMap, occlusionMap,
                 emissiveMap, in.uv, in.worldPosition, normalize(in.worldNormal),
                 normalize(cameraAndTime.xyz - in.worldPosition), in.vertexColor, cameraAndTime.w, gBaseColor,
                 gOpacity, gNormalTS, gMetallic, gRoughness, gEmissive, gOcclusion);
    if (gOpacity < cutout) discard_fragment();
}
