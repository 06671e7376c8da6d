#pragma once
#include "EngineRendering/Navigation/NavMesh.h"

#include <cstdint>
#include <vector>

namespace quarn::navigationBake {

/// `NavMesh::bake` with the span limit given, so that the limit's stop can be
/// shown without billions of spans.
NavMeshBakeReport bakeNavMesh(const PhysicsWorld& physics, const AABB& bounds, const NavigationSettings& settings,
                              const std::vector<NavigationLinkPlacement>& links,
                              const NavigationObstacleTest& isObstacle, int64_t spanLimit);

} // namespace quarn::navigationBake
