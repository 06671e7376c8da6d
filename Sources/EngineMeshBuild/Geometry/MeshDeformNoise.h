#pragma once
// Seeded lattice gradient noise for mesh displacement, on wrapping 32-bit
// hashes so one seed gives one surface on every machine.
#include "EngineCore/Math/Vector.h"

#include <cstdint>
#include <optional>

namespace quarn::MeshDeformNoise {

/// The noise at a point; none where the lattice cell lies outside the
/// 64-bit range (or the point is not finite).
std::optional<float> gradient(vec3 p, uint32_t seed);
/// Three octaves in [−1, 1]; an octave whose wavelength is below `finest`
/// (in noise units) fades out, and `finest` ≤ 0 keeps all three.
std::optional<float> fbm(vec3 p, uint32_t seed, float finest);

} // namespace quarn::MeshDeformNoise
