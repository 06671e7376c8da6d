#pragma once
// The surface looks painted as pure functions of a texture coordinate: every
// layer is tiling noise with whole periods over the unit square, so a texture
// sampled over [0, 1) repeats without seams. Safe to call from any thread.
#include "EngineMeshBuild/Looks/MeshBuildLook.h"

#include <cstdint>

namespace quarn {

/// One painted texel: linear albedo, height (about 0 … 1, higher is raised),
/// roughness and metalness (0 … 1 once sampled).
struct MeshBuildLookTexel {
    float red = 0;
    float green = 0;
    float blue = 0;
    float height = 0;
    float roughness = 0;
    float metalness = 0;
    bool operator==(const MeshBuildLookTexel&) const = default;
};

namespace MeshBuildLookSampler {

/// The look's base seed: its index × 7919 + 17.
int64_t seed(MeshBuildLook look);

/// The look at (u, v) of the unit square, worn by `wear` (0 … 1; worn when
/// above 0). A non-finite u or v samples as 0 and a non-finite wear as 0.
MeshBuildLookTexel sample(MeshBuildLook look, float u, float v, float wear);

/// The painters, each numbering its layers from `seed`. They allocate nothing.
MeshBuildLookTexel wood(float u, float v, int64_t seed);
MeshBuildLookTexel planks(float u, float v, int64_t seed);
MeshBuildLookTexel bark(float u, float v, int64_t seed);
MeshBuildLookTexel rust(float u, float v, int64_t seed);
MeshBuildLookTexel stone(float u, float v, int64_t seed);
MeshBuildLookTexel cobblestone(float u, float v, int64_t seed);
MeshBuildLookTexel concrete(float u, float v, int64_t seed);
MeshBuildLookTexel brick(float u, float v, int64_t seed);
MeshBuildLookTexel fabric(float u, float v, int64_t seed);
MeshBuildLookTexel leather(float u, float v, int64_t seed);
MeshBuildLookTexel dirt(float u, float v, int64_t seed);
MeshBuildLookTexel grass(float u, float v, int64_t seed);

/// Wears a texel in place: grime for every look, then scratches for the
/// painted, metal, ceramic, plastic, rubber, fabric and leather looks; ends
/// with roughness and metalness clamped to 0 … 1. A wear that is not finite
/// or below 0 counts as 0.
void applyWear(MeshBuildLookTexel& texel, MeshBuildLook look, float u, float v, float wear, int64_t seed);

/// Whether worn texels of the look show scratches.
bool takesScratches(MeshBuildLook look);

} // namespace MeshBuildLookSampler
} // namespace quarn
