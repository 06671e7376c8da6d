#version 450
// Static meshes: world position and frame through the instance's matrices.
#define SCENE_VERTEX_STAGE
#include "../../EngineAssets/Shaders/scene_interface.glsl"

void main() {
    mat4 model = mat4(model0, model1, model2, model3);
    mat4 previousModel = mat4(previousModel0, previousModel1, previousModel2, previousModel3);
    vec4 world = model * vec4(position, 1.0);
    mat3 linear = mat3(model);
    worldPosition = world.xyz;
    // The inverse transpose keeps normals upright under non-uniform scale.
    worldNormal = transpose(inverse(linear)) * normal;
    worldTangent = vec4(linear * tangent.xyz, tangent.w);
    textureCoordinates = uv;
    vertexColor = instanceColor;
    surfaceParams = instanceParams;
    currentClip = frame.currentViewProj * world;
    previousClip = frame.previousViewProj * (previousModel * vec4(position, 1.0));
    gl_Position = frame.viewProj * world;
}
