#version 450
// Fur shells and cards over static meshes.
#include "mesh_fur_vertex.glsl"
