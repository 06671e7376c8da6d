#version 450
// Fur over skinned meshes: posed by the fur block's palettes (this frame's
// at vector 144, the previous frame's at 528), each vertex trailing by the
// weighted springs of its joints (vector 16 on).
#define FUR_VECTORS 912
#include "scene_fur.glsl"
#define SKIN_ROW(i) furBlock.v[i]
#include "skin_palette.glsl"

layout(location = 14) in vec4 joints;
layout(location = 15) in vec4 weights;

vec3 furJointSpring() {
    vec3 sum = vec3(0.0);
    for (int k = 0; k < 4; ++k) sum += weights[k] * furBlock.v[16 + skinJoint(joints[k])].xyz;
    return sum;
}

#define FUR_POSE(p, t) skinApply(t == 0 ? 144 : 528, joints, weights, vec4(p, 1.0))
#define FUR_POSE_DIRECTION(d) skinApply(144, joints, weights, vec4(d, 0.0))
#define FUR_SPRING furJointSpring()
#include "mesh_fur_vertex.glsl"
