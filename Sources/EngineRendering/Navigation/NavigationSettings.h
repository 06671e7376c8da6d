#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Vector.h"
#include "EnginePhysics/World/PhysicsTypes.h"
#include "EngineScene/Reflection/FieldHints.h"

#include <cstdint>
#include <functional>
#include <string_view>

namespace quarn {

/// Which bodies a bake treats as navigation geometry, ground and obstacles
/// alike; empty: the bodies the physics world reports static.
using NavigationObstacleTest = std::function<bool(BodyID)>;

/// The parameters of every navigation bake (the height grid and the mesh).
/// Lengths in metres, angles in degrees. Nothing is clamped when stored:
/// each bake applies its own bounds, so a `maxCells` of 5 or a negative
/// `voxelSize` stays as written.
struct NavigationSettings {
    float cellSize = 0.5f;
    float agentRadius = 0.4f;
    float agentHeight = 1.8f;
    float stepHeight = 0.4f;
    float maxSlope = 45;
    /// Bakes treat values below 16 as 16.
    int64_t maxCells = 250000;
    bool navMesh = true;
    /// 0 or less selects the automatic voxel size.
    float voxelSize = 0;
    float maxPolygonSize = 8;

    NavigationSettings() = default;
    NavigationSettings(float cellSize, float agentRadius, float agentHeight, float stepHeight, float maxSlope,
                       int64_t maxCells, bool navMesh, float voxelSize, float maxPolygonSize)
        : cellSize(cellSize), agentRadius(agentRadius), agentHeight(agentHeight), stepHeight(stepHeight),
          maxSlope(maxSlope), maxCells(maxCells), navMesh(navMesh), voxelSize(voxelSize),
          maxPolygonSize(maxPolygonSize) {}

    bool operator==(const NavigationSettings&) const = default;

    /// All nine keys.
    void encode(Encoder& encoder) const;
    /// Every key may be missing or null and takes its default; a wrong type
    /// fails. A number that is not finite fails too: no bake is handed NaN.
    static NavigationSettings decode(Decoder& decoder);
};

/// Places a navigation bake: a box centred on the entity and the settings
/// of the bake, without a cell limit of its own.
struct NavigationArea {
    static constexpr std::string_view componentName = "NavigationArea";
    static constexpr bool isSerialized = true;
    /// Built anew on each call.
    static FieldHintTable fieldHints();

    /// Width, height and depth; an axis of 0 or less takes the extent of
    /// the static colliders.
    vec3 size{40, 20, 40};
    float cellSize = 0.5f;
    float agentRadius = 0.4f;
    float agentHeight = 1.8f;
    float stepHeight = 0.4f;
    float maxSlope = 45;
    bool navMesh = true;
    float voxelSize = 0;
    float maxPolygonSize = 8;

    NavigationArea() = default;
    /// Every setting but `maxCells`, which the area does not keep.
    NavigationArea(vec3 size, const NavigationSettings& settings);

    /// The area's settings with `maxCells` 250000.
    NavigationSettings settings() const;

    bool operator==(const NavigationArea&) const = default;

    /// All nine keys; no "maxCells".
    void encode(Encoder& encoder) const;
    /// As `NavigationSettings::decode`; "size" is three numbers.
    static NavigationArea decode(Decoder& decoder);
};

namespace Navigation {
/// Registers the navigation component types with the component registry.
void registerComponents();
} // namespace Navigation

} // namespace quarn
