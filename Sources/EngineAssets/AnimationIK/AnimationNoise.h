#pragma once
#include "EngineScene/World/Entity.h"

#include <cstdint>

namespace quarn {

/// Small deterministic value noise for procedural animation (tracks, the
/// field animator, camera shake). Pure: any thread may call it. Integer
/// arithmetic wraps modulo 2^64.
namespace AnimationNoise {

/// A seed from a number and an entity's slot index (its generation is not
/// used, so a respawned slot keeps its noise).
uint64_t seed(int64_t number, Entity entity);
/// The lattice value at index i, in [0, 1).
float hash(uint64_t seed, int64_t i);
/// Eased interpolation between the lattice values around t, in [-1, 1).
/// A position that is not finite, or whose floor leaves the 64-bit lattice,
/// answers 0.
float value(float t, uint64_t seed);
/// Two octaves of `value` weighted 2/3 and 1/3, in [-1, 1).
float fractal(float t, uint64_t seed);

} // namespace AnimationNoise

} // namespace quarn
