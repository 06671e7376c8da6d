// The fur programs' vertex body. Shell vertices carry (comb, length factor
// + 1) in their tangent and are pushed out along the normal by the layer
// fraction (instance params y, 0 for the base layer); card vertices are
// already grown (tangent: strand direction, 2 + a per-card value; uv.y
// runs root to tip). Wind, droop and the spring offset bend the outer part
// more than the root. A program may define FUR_POSE(p, t), FUR_POSE_DIRECTION(d)
// and FUR_SPRING to pose skinned fur.
#define SCENE_VERTEX_STAGE
#include "../../EngineAssets/Shaders/scene_interface.glsl"
#include "scene_fur.glsl"

#ifndef FUR_POSE
#define FUR_POSE(p, t) (p)
#define FUR_POSE_DIRECTION(d) (d)
#endif
#ifndef FUR_SPRING
#define FUR_SPRING vec3(instanceParams.z, 0.0, instanceParams.w)
#endif

// The world-space bend of a point at height h (0 root, 1 tip) of a strand
// of length len rooted at r, at wind time t.
vec3 furBend(vec3 r, float h, float len, float t) {
    vec4 wind = furBlock.v[13];
    float droop = furBlock.v[9].w;
    float softness = furBlock.v[10].x;
    float phase = 1.3 * r.x + 1.7 * r.z + 0.9 * r.y;
    float gust = 1.0 + wind.w * sin(0.7 * t + phase);
    float sway = 0.04 * wind.z * gust * (0.6 + 0.4 * sin(2.3 * t + 3.0 * phase)) * softness;
    float curve = h * h;
    return (vec3(wind.x, 0.0, wind.y) * sway - vec3(0.0, droop * 0.5, 0.0)) * len * curve + FUR_SPRING * curve;
}

vec3 furPlace(mat4 model, vec3 p, vec3 n, vec4 t4, float fraction, bool card, float time, out float height) {
    float len = furBlock.v[8].x;
    vec3 local = p;
    if (card) {
        height = uv.y;
    } else {
        float factor = max(t4.w - 1.0, 0.0);
        vec3 out_ = normalize(n + t4.xyz * 1.2 * fraction);
        local = p + out_ * (len * factor * fraction);
        height = fraction;
    }
    vec3 world = (model * vec4(local, 1.0)).xyz;
    vec3 root = (model * vec4(p, 1.0)).xyz;
    return world + furBend(root, height, len, time);
}

void main() {
    mat4 model = mat4(model0, model1, model2, model3);
    mat4 previousModel = mat4(previousModel0, previousModel1, previousModel2, previousModel3);
    float fraction = instanceParams.y;
    bool card = furBlock.v[11].w > 0.5 && fraction > 0.5;
    vec3 p = FUR_POSE(position, 0);
    vec3 n = normalize(FUR_POSE_DIRECTION(normal));
    vec4 t4 = vec4(FUR_POSE_DIRECTION(tangent.xyz), tangent.w);
    float height;
    vec3 world = furPlace(model, p, n, t4, fraction, card, furBlock.v[14].x, height);
    float previousHeight;
    vec3 previous = furPlace(previousModel, FUR_POSE(position, 1), n, t4, fraction, card, furBlock.v[14].y,
                             previousHeight);
    mat3 linear = mat3(model);
    worldPosition = world;
    worldNormal = transpose(inverse(linear)) * n;
    worldTangent = vec4(linear * t4.xyz, t4.w);
    textureCoordinates = uv;
    // Alpha carries the height along the strand.
    vertexColor = vec4(instanceColor.rgb, height);
    surfaceParams = instanceParams;
    currentClip = frame.currentViewProj * vec4(world, 1.0);
    previousClip = frame.previousViewProj * vec4(previous, 1.0);
    gl_Position = frame.viewProj * vec4(world, 1.0);
}
