#pragma once
#include "EngineAssets/Tilemaps/Tilemap.h"
#include "EngineCore/Math/Vector.h"
#include "EnginePhysics/Physics2D/Collider2D.h"
#include "EnginePhysics/Physics2D/ColliderShape2D.h"
#include "EngineScene/World/Entity.h"
#include "EngineScene/World/Transform.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quarn {

class World;

/// One merged collision shape of a tilemap, in the map's world units with
/// the bottom-left corner at (0, 0) and y up.
struct TilemapColliderShape {
    /// "<layer> solid 0_3": the layer, the kind and the first cell's column
    /// and row.
    std::string name{};
    /// The shape's centre.
    vec2 position{};
    /// A box, or a polygon with points relative to `position`.
    ColliderShape2D shape = ColliderShape2D::box({0, 0});
    bool isOneWay = false;
    /// The name of the layer it came from.
    std::string layer{};
    int64_t cellCount = 0;
    /// Radians about +z; a one-way shape is turned so its local +y points
    /// where its tiles face.
    float angle = 0;

    /// The 2D collider of the shape: friction 0.5, density 1, layer 1, every
    /// mask bit, one-way as the shape is.
    Collider2D collider() const;
    /// Placed at `origin` + `position`; the identity rotation for angle 0.
    Transform transform(vec2 origin) const;

    bool operator==(const TilemapColliderShape&) const = default;
};

/// One root entity per shape of `map.collisionShapes()`, in shape order, each
/// with its `Transform` at `origin`, `Name` and `Collider2D`; a shape whose
/// placement is not finite (an origin far out) is left out. Main thread.
std::vector<Entity> spawnTilemapColliders(World& world, const Tilemap& map, vec2 origin);

} // namespace quarn
