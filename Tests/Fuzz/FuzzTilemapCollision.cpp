// Tilemap files come from outside, and their tile sets say which cells
// collide: whatever map reads must turn into shapes that are all finite,
// boxes of positive size and polygons of three points or more, and spawn
// one entity per shape.
#include "EngineAssets/Tilemaps/TilemapCollision.h"
#include "EngineScene/World/World.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {
bool finite(quarn::vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    if (size > 16384) return 0;
    Tilemap map;
    try {
        map = Tilemap::fromFileData(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const Error&) {
        return 0;
    }
    const std::vector<TilemapColliderShape> shapes = map.collisionShapes();
    for (const TilemapColliderShape& shape : shapes) {
        if (!finite(shape.position) || !std::isfinite(shape.angle) || shape.cellCount < 1) std::abort();
        if (const auto* box = shape.shape.as<ColliderShape2D::Box>()) {
            if (!finite(box->halfExtents) || !(box->halfExtents.x > 0) || !(box->halfExtents.y > 0)) std::abort();
        } else if (const auto* polygon = shape.shape.as<ColliderShape2D::Polygon>()) {
            if (polygon->points.size() < 3) std::abort();
            for (const vec2& p : polygon->points)
                if (!finite(p)) std::abort();
        } else {
            std::abort();
        }
    }
    World world;
    if (spawnTilemapColliders(world, map, {0, 0}).size() != shapes.size()) std::abort();
    return 0;
}
