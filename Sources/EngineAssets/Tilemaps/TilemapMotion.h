#pragma once
#include "EngineAssets/Components/RenderHandles.h"
#include "EngineAssets/Tilemaps/TilemapTileset.h"
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/Reflection/FieldHints.h"

#include <optional>
#include <string_view>
#include <vector>

namespace quarn {

class World;

/// Makes a tilemap node follow the camera by parallax and flip its mesh
/// through the frames of a tile animation. It keeps no run-time state: the
/// frame comes from the world's elapsed time.
struct TilemapMotion {
    static constexpr std::string_view componentName = "TilemapMotion";
    static FieldHintTable fieldHints();

    /// Per axis, how much the node follows the world as the camera moves:
    /// 1 moves with the world, 0 stays with the camera.
    vec2 parallax{1, 1};
    /// The node's position in its parent when the camera is at the parent's origin.
    vec3 origin{0, 0, 0};
    std::optional<TilemapAnimation> animation{};
    /// One mesh per animation frame, in frame order.
    std::vector<MeshHandle> meshes{};

    TilemapMotion() = default;
    TilemapMotion(vec2 parallax, vec3 origin, std::optional<TilemapAnimation> animation,
                  std::vector<MeshHandle> meshes)
        : parallax(parallax), origin(origin), animation(std::move(animation)), meshes(std::move(meshes)) {}

    /// Either component of `parallax` is not exactly 1.
    bool hasParallax() const { return parallax.x != 1 || parallax.y != 1; }
    /// The mesh of the animation's step at a time in seconds; none without an
    /// animation or a step beyond the meshes.
    std::optional<MeshHandle> mesh(float at) const;

    bool operator==(const TilemapMotion&) const = default;

    /// "parallax", "origin" and "meshes" always, "animation" when present.
    void encode(Encoder& encoder) const;
    /// Every key optional (absent or null: its default); a number that is not
    /// finite is refused and its field keeps its default.
    static TilemapMotion decode(Decoder& decoder);
};

/// Shifts each node with a `TilemapMotion` against the active camera of
/// lowest entity index, and swaps its `MeshRenderer`'s mesh for the frame of
/// the world's elapsed time. A component is written only when its value
/// changes, and a parallax position that is not finite is never written.
/// The body of "builtin.tilemapMotion". Main thread.
void runTilemapMotion(World& world);

} // namespace quarn
