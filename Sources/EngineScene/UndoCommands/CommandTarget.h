#pragma once
#include "EngineScene/World/Entity.h"
#include "EngineScene/World/EntityID.h"

namespace quarn {

class World;

/// The identifier a command names an entity by, given to the entity when it
/// has none; throws `UndoError::entityNotFound` with the all-zero
/// identifier for a stale handle.
EntityID commandTargetID(World& world, Entity entity);

} // namespace quarn
