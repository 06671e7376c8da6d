#pragma once
#include "EngineAssets/Components/RenderHandles.h"
#include "EngineAssets/Meshes/MeshGeometry.h"
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/Reflection/FieldHints.h"
#include "EngineScene/World/Entity.h"
#include "EngineScene/World/EntityRef.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class World;

/// A line, cable, rope or pipe through a list of points: straight or
/// smoothed, optionally hanging between its points, drawn as a flat
/// double-sided ribbon or as a round tube. Pure description; the scene
/// renderer meshes it whenever its resolved shape changes. Values are stored
/// as given (the hints guide editors only).
struct LineRenderer {
    static constexpr std::string_view componentName = "LineRenderer";
    static FieldHintTable fieldHints();

    enum class Curve : uint8_t { parabola, catenary };
    enum class Style : uint8_t { tube, ribbon };

    /// Control points in the entity's local space.
    std::vector<vec3> points{{-1, 0, 0}, {1, 0, 0}};
    /// With `end`: the path runs from this entity's position through the points.
    EntityRef start;
    /// With `start`: the path ends at this entity's position.
    EntityRef end;
    /// How far the middle of each span hangs below its ends, along local −Y.
    float sag = 0;
    Curve curve = Curve::catenary;
    /// Spans follow a Catmull-Rom spline through the points.
    bool smooth = false;
    Style style = Style::tube;
    /// Tube diameter, or ribbon width, in local units.
    float width = 0.05f;
    /// Samples per span between two points.
    int64_t segments = 16;
    /// Corners of the tube's cross-section.
    int64_t sides = 8;
    MaterialHandle material = MaterialHandle::default_;
    /// Linear RGB multiplier.
    vec3 tint{1, 1, 1};
    float opacity = 1;
    bool castsShadows = true;
    bool receivesShadows = true;
    bool isVisible = true;

    /// What decides the mesh: the points in local space and the shape settings.
    struct Spec {
        std::vector<vec3> points;
        float sag = 0;
        Curve curve = Curve::catenary;
        bool smooth = false;
        Style style = Style::tube;
        float width = 0.05f;
        int64_t segments = 16;
        int64_t sides = 8;
        bool operator==(const Spec&) const = default;
    };

    /// The shape settings, with the start and end entities' positions around
    /// the points when both resolve to live entities with a `GlobalTransform`
    /// (mapped by `worldToLocal`); otherwise the points alone. Main thread.
    Spec spec(World& world, const Mat4& worldToLocal) const;
    /// The sampled middle line: `segments` (at least 1) samples per span, the
    /// sag lowered along −Y, and the last point; fewer than two points as
    /// they are.
    static std::vector<vec3> centerline(const Spec& spec);
    /// The ribbon or tube mesh; none when fewer than two distinct samples
    /// remain. Throws GraphicsError for a line whose vertices would not fit
    /// 32-bit indices.
    static std::optional<MeshGeometry> geometry(const Spec& spec);
    /// "line/<index>.<generation>".
    static std::string meshKey(Entity entity);

    bool operator==(const LineRenderer&) const = default;

    /// All sixteen keys, in field order.
    void encode(Encoder& encoder) const;
    /// Every key may be missing or null and takes its default; a wrong type
    /// or an unknown curve or style fails.
    static LineRenderer decode(Decoder& decoder);
};

template <>
struct EnumText<LineRenderer::Curve> {
    static constexpr std::array<LineRenderer::Curve, 2> allCases{LineRenderer::Curve::parabola,
                                                                 LineRenderer::Curve::catenary};
    static std::string_view name(LineRenderer::Curve curve) {
        return curve == LineRenderer::Curve::parabola ? "parabola" : "catenary";
    }
    static std::optional<LineRenderer::Curve> fromName(std::string_view text) {
        if (text == "parabola") return LineRenderer::Curve::parabola;
        if (text == "catenary") return LineRenderer::Curve::catenary;
        return std::nullopt;
    }
};

template <>
struct EnumText<LineRenderer::Style> {
    static constexpr std::array<LineRenderer::Style, 2> allCases{LineRenderer::Style::tube,
                                                                 LineRenderer::Style::ribbon};
    static std::string_view name(LineRenderer::Style style) {
        return style == LineRenderer::Style::ribbon ? "ribbon" : "tube";
    }
    static std::optional<LineRenderer::Style> fromName(std::string_view text) {
        if (text == "tube") return LineRenderer::Style::tube;
        if (text == "ribbon") return LineRenderer::Style::ribbon;
        return std::nullopt;
    }
};

} // namespace quarn
