#pragma once
// A sculpt child as a signed-distance solid in the sculpt's frame: its kind
// and parameters, its blend, a bounding box and how far its distance may
// fall short of the true one.
#include "EngineAssets/MeshBuilds/MeshBuildPart.h"
#include "EngineCore/Math/Vector.h"
#include "EngineMeshBuild/Bakes/MeshDistanceField.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarn::meshbuild {

struct SculptPrimitive {
    enum class Tag : uint8_t { box, ellipsoid, sphere, dome, cylinder, capsule, torus, tube, revolve, prism, convex, mesh };

    /// The tag of a raw value; none from 12 on.
    static std::optional<Tag> tagFromRaw(uint8_t raw) {
        return raw <= uint8_t(Tag::mesh) ? std::optional<Tag>(Tag(raw)) : std::nullopt;
    }

    Tag tag = Tag::box;
    float tx = 0, ty = 0, tz = 0;
    /// Row-major: an offset from the origin into local axes.
    float m00 = 1, m01 = 0, m02 = 0, m10 = 0, m11 = 1, m12 = 0, m20 = 0, m21 = 0, m22 = 1;
    float a = 0, b = 0, c = 0, d = 0;
    /// Local x and z factors of the round cross-sections.
    float sx = 1, sz = 1;
    /// Profile points as x, y pairs, or planes as nx, ny, nz, offset.
    std::vector<float> numbers;
    std::shared_ptr<const MeshDistanceField> meshField;
    MeshBuildBlend blend = MeshBuildBlend::add;
    float smooth = 0;
    vec3 lo{0, 0, 0}, hi{0, 0, 0};
    /// 0.05...1: the distance is at least this share of the true distance.
    float tightness = 1;

    /// Negative inside, at a point of the sculpt's frame. Allocates nothing.
    float distance(float x, float y, float z) const;
    /// Signed distance from (x, y) to the closed polygon of the x, y pairs
    /// in `points`; with `skippingAxis`, edges on x = 0 count for the sign only.
    static float polygonDistance(const std::vector<float>& points, float x, float y, bool skippingAxis);
    /// Never above the distance anywhere in the box.
    float lowerBound(vec3 boxLo, vec3 boxHi) const;

    bool operator==(const SculptPrimitive&) const = default;
};

/// The messages for a child left out of its sculpt; the sculpt prefixes the child's name.
inline constexpr const char* sculptNotANumberMessage =
    "its position, rotation or size has a value that isn't a number; it is left out";
inline constexpr const char* sculptPlaneMessage =
    "a plane has no inside, so it can't be part of a sculpt; it is left out (use a thin box)";
inline constexpr const char* sculptRibbonMessage =
    "a ribbon is an open strip, not a solid, so it can't be part of a sculpt; it is left out (use a thin loft or box)";
inline constexpr const char* sculptFoliageMessage =
    "foliage is leaf cards, not a solid, so it can't be part of a sculpt; it is left out (keep it outside the sculpt)";
inline constexpr const char* sculptNoAreaMessage = "its mesh has no area; it is left out";

/// The fewest segments a child built as a mesh is made with.
inline constexpr int64_t sculptMeshMinSegments = 32;

/// MeshBuildSculptChild: the child's solid; none for a group or sculpt
/// (silently) and for a child that can't be one (with a message).
std::optional<SculptPrimitive> primitive(const MeshBuildSculptChild& child, std::vector<std::string>& warnings);

} // namespace quarn::meshbuild
