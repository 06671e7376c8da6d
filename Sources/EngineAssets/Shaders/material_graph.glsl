// What every material-graph template declares. The graph compiler replaces
// the body of graphSurface() with the graph's code, finding these resources
// and globals by name, so all three templates must use exactly these names.
// A template lit by the scene includes scene_interface.glsl first, which
// already declares the sampler, the base colour map and the varyings.
#ifndef QUARN_MATERIAL_GRAPH_GLSL
#define QUARN_MATERIAL_GRAPH_GLSL
#include "../../EngineBackends/Shaders/bindings.glsl"

// The graph's numbers, one vec4 per uniform slot.
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_STORAGE(0), std430) readonly buffer GraphValues {
    vec4 values[];
} graphValues;

#ifndef QUARN_SCENE_INTERFACE_GLSL
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_SAMPLER(1)) uniform sampler materialSampler;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(1)) uniform texture2D baseColorMap;
#endif
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(2)) uniform texture2D metallicRoughnessMap;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(3)) uniform texture2D normalMap;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(4)) uniform texture2D occlusionMap;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(5)) uniform texture2D emissiveMap;

// Inputs, set by main() before the surface runs.
vec2 gUV;
vec3 gPosition;
vec3 gNormal;
vec3 gView;
vec4 gVertexColor;
float gTime;

// The surface, read by main() after it ran.
vec3 gBaseColor;
float gOpacity;
vec3 gNormalTS;
float gMetallic;
float gRoughness;
vec3 gEmissive;
float gOcclusion;

// Placeholder body: it touches every texture, the value buffer, every input
// and every output, so that the types the spliced code needs exist and every
// global it uses is already in the entry point's interface. Templates are
// compiled without optimisation, which would inline this function away.
void graphSurface() {
    vec4 sampled = texture(sampler2D(baseColorMap, materialSampler), gUV)
                 + texture(sampler2D(metallicRoughnessMap, materialSampler), gUV)
                 + texture(sampler2D(normalMap, materialSampler), gUV)
                 + texture(sampler2D(occlusionMap, materialSampler), gUV)
                 + texture(sampler2D(emissiveMap, materialSampler), gUV);
    vec4 value = graphValues.values[0];
    gBaseColor = vec3(0.8) + 0.0 * (sampled.xyz + value.xyz + gPosition + gNormal + gView + gVertexColor.xyz);
    gOpacity = 1.0 + 0.0 * gTime;
    gNormalTS = vec3(0.0, 0.0, 1.0);
    gMetallic = 0.0;
    gRoughness = 0.5;
    gEmissive = vec3(0.0);
    gOcclusion = 1.0;
}

#ifndef QUARN_SCENE_INTERFACE_GLSL
// The varyings of the engine's mesh vertex programs.
layout(location = 0) in vec3 worldPosition;
layout(location = 1) in vec3 worldNormal;
layout(location = 2) in vec2 textureCoordinates;
layout(location = 3) in vec4 vertexColor;
layout(location = 4) in vec4 worldTangent;
#endif

// Sets the surface inputs from the varyings.
void setGraphInputs(vec3 cameraPosition, float time) {
    gUV = textureCoordinates;
    gPosition = worldPosition;
    gNormal = normalize(worldNormal);
    gView = normalize(cameraPosition - worldPosition);
    gVertexColor = vertexColor;
    gTime = time;
}

// The surface normal in world space, from the tangent-space normal; the
// mesh normal when the vertex has no usable tangent or anything on the way
// is not finite (comparisons with NaN are false, so NaN fails both bounds).
vec3 graphWorldNormal() {
    vec3 n = gNormal;
    vec3 t = worldTangent.xyz - n * dot(n, worldTangent.xyz);
    float tt = dot(t, t);
    if (!(tt > 1e-12 && tt < 1e30)) return n;
    t *= inversesqrt(tt);
    vec3 b = cross(n, t) * (worldTangent.w < 0.0 ? -1.0 : 1.0);
    vec3 mapped = mat3(t, b, n) * gNormalTS;
    float mm = dot(mapped, mapped);
    if (!(mm > 1e-12 && mm < 1e30) || any(isnan(mapped))) return n;
    return mapped * inversesqrt(mm);
}

#endif
