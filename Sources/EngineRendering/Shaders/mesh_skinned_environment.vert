#version 450
// As mesh_skinned.vert, handing on the environment atlas's terms for the
// atlas-lit programs.
#define SCENE_ENVIRONMENT_TERMS
#include "scene_skin.glsl"
#define MESH_OFFSET(p, model, t) \
    (skinApply(t == 0 ? skinCurrent : skinPrevious, joints, weights, vec4(p, 1.0)) - p)
#define MESH_DIRECTION(d) skinApply(skinCurrent, joints, weights, vec4(d, 0.0))
#include "mesh_vertex.glsl"
