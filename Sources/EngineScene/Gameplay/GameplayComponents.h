#pragma once
#include "EngineScene/World/Component.h"

#include <vector>

namespace quarn {

/// The gameplay component types: `Health`, `Hurtbox`, `Hitbox`,
/// `Interactable`, `Interactor`, `Door`, `Lever`, `Container`, `Pickup`.
namespace GameplayComponents {
/// The nine types in that order, built once.
const std::vector<const ComponentType*>& types();
/// Registers each of them, in order; again changes nothing.
void registerComponents();
} // namespace GameplayComponents

} // namespace quarn
