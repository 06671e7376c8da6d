// The main pass's vertex body. A program may define MESH_OFFSET(p, model, t)
// to displace model-space positions (t 0 now, 1 the previous frame), and
// MESH_DIRECTION(d) to turn normals and tangents with it, MESH_VERTEX_COLOR
// and MESH_VERTEX_EXTRA to pass more on. Probe-lit programs define
// SCENE_PROBES and hand the probe records on; programs for the frames
// whose ambient is the environment atlas define SCENE_ENVIRONMENT_TERMS and
// hand its terms on.
#define SCENE_VERTEX_STAGE
#include "../../EngineAssets/Shaders/scene_interface.glsl"
#ifdef SCENE_PROBES
#include "scene_probe_records.glsl"
#endif
#ifdef SCENE_ENVIRONMENT_TERMS
#define SCENE_LIGHTING_SET QUARN_VERTEX_SET
#include "../../EngineAssets/Shaders/scene_environment.glsl"
#endif

#ifndef MESH_OFFSET
#define MESH_OFFSET(p, model, t) vec3(0.0)
#endif
#ifndef MESH_DIRECTION
#define MESH_DIRECTION(d) (d)
#endif
#ifndef MESH_VERTEX_EXTRA
#define MESH_VERTEX_EXTRA
#endif
#ifndef MESH_VERTEX_COLOR
#define MESH_VERTEX_COLOR instanceColor
#endif

void main() {
    mat4 model = mat4(model0, model1, model2, model3);
    mat4 previousModel = mat4(previousModel0, previousModel1, previousModel2, previousModel3);
    vec3 current = position + MESH_OFFSET(position, model, 0);
    vec3 previous = position + MESH_OFFSET(position, previousModel, 1);
    vec4 world = model * vec4(current, 1.0);
    mat3 linear = mat3(model);
    worldPosition = world.xyz;
    // The inverse transpose keeps normals upright under non-uniform scale.
    worldNormal = transpose(inverse(linear)) * MESH_DIRECTION(normal);
    worldTangent = vec4(linear * MESH_DIRECTION(tangent.xyz), tangent.w);
    textureCoordinates = uv;
    vertexColor = MESH_VERTEX_COLOR;
    surfaceParams = instanceParams;
    currentClip = frame.currentViewProj * world;
    previousClip = frame.previousViewProj * (previousModel * vec4(previous, 1.0));
    MESH_VERTEX_EXTRA
#ifdef SCENE_PROBES
    sceneProbeRecordsOut();
#endif
#ifdef SCENE_ENVIRONMENT_TERMS
    sceneEnvironmentTermsOut();
#endif
    gl_Position = frame.viewProj * world;
}
