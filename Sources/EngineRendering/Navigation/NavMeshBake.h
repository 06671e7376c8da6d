#pragma once
#include "EngineRendering/Navigation/NavMesh.h"

#include <cstdint>
#include <vector>

namespace quarn::navigationBake {

/// How the sampling casts its downward rays: against the few bodies under
/// each row of columns (the bake's way), or with `PhysicsWorld::raycastAll`
/// per column (the plain way, which must answer alike).
enum class Sampling { byRow, perColumn };

/// `NavMesh::bake` with the span limit given, so that the limit's stop can be
/// shown without billions of spans.
NavMeshBakeReport bakeNavMesh(const PhysicsWorld& physics, const AABB& bounds, const NavigationSettings& settings,
                              const std::vector<NavigationLinkPlacement>& links,
                              const NavigationObstacleTest& isObstacle, int64_t spanLimit,
                              Sampling sampling = Sampling::byRow);

} // namespace quarn::navigationBake
