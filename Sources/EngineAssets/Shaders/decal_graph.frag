#version 450
// A material graph projected as a decal: the scene depth gives the world
// position, the decal box gives the surface coordinates.
#include "material_graph.glsl"

layout(set = QUARN_FRAGMENT_SET, binding = QUARN_UNIFORM(2), std140) uniform DecalBlock {
    mat4 inverseViewProj;
    mat4 inverseModel;
    vec4 axis;     // xyz projection axis in world space, w angle fade start (cosine)
    vec4 viewport; // xy size in pixels
} decal;
layout(set = QUARN_FRAGMENT_SET, binding = QUARN_TEXTURE(7)) uniform texture2D sceneDepth;

layout(push_constant) uniform GraphDecalPush {
    vec4 cameraAndTime; // xyz camera position, w play time in seconds
    vec4 params;        // x opacity, y emission scale
} push;

layout(location = 0) out vec4 color;

void main() {
    vec2 pixel = gl_FragCoord.xy / decal.viewport.xy;
    float depth = texture(sampler2D(sceneDepth, materialSampler), pixel).r;
    vec4 clip = vec4(pixel.x * 2.0 - 1.0, 1.0 - pixel.y * 2.0, depth, 1.0);
    vec4 world = decal.inverseViewProj * clip;
    vec3 position = world.xyz / world.w;
    vec3 local = (decal.inverseModel * vec4(position, 1.0)).xyz;
    if (any(greaterThan(abs(local), vec3(0.5)))) discard;

    vec3 normal = normalize(cross(dFdx(position), dFdy(position)));
    gUV = local.xz + 0.5;
    gPosition = position;
    gNormal = normal;
    gView = normalize(push.cameraAndTime.xyz - position);
    gVertexColor = vec4(1.0);
    gTime = push.cameraAndTime.w;
    graphSurface();

    float facing = clamp(dot(normal, -decal.axis.xyz), 0.0, 1.0);
    float fade = smoothstep(decal.axis.w, 1.0, facing);
    vec3 lit = gBaseColor * 0.9 + gEmissive * push.params.y;
    color = vec4(lit, gOpacity * push.params.x * fade);
}
