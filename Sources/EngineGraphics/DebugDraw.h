#pragma once
#include "EngineCore/Math/Bounds.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineCore/Math/Quat.h"
#include "EngineCore/Math/Vector.h"
#include "EngineGraphics/Descriptors.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quarn {

/// Whether debug geometry is depth-tested against the scene or drawn over it.
enum class DebugDepth : uint8_t { tested, onTop };
inline constexpr std::array<DebugDepth, 2> allDebugDepths = {DebugDepth::tested, DebugDepth::onTop};

/// One line segment as the GPU reads it, one instance per segment.
/// `start.w` holds the width code: negative for world units, otherwise
/// screen units. `end.w` is 0.
struct DebugSegment {
    vec4 start;
    vec4 end;
    vec4 color;
    bool operator==(const DebugSegment&) const = default;

    /// Stride 48: `start`, `end`, `color` as float4 at locations 0, 1, 2.
    static VertexLayout layout();
};

/// One filled triangle (corners with w = 0), one instance per triangle.
struct DebugTriangle {
    vec4 a;
    vec4 b;
    vec4 c;
    vec4 color;
    bool operator==(const DebugTriangle&) const = default;

    /// Stride 64: `a`, `b`, `c`, `color` as float4 at locations 0 to 3.
    static VertexLayout layout();
};

static_assert(sizeof(DebugSegment) == 48 && sizeof(DebugTriangle) == 64);

/// The ground grid's description.
struct DebugGrid {
    float height = 0;
    float spacing = 1;
    int64_t majorEvery = 10;
    float fadeDistance = 0;
    float lineWidth = 1;
    vec4 minorColor;
    vec4 majorColor;
    vec4 xAxisColor;
    vec4 zAxisColor;
    bool operator==(const DebugGrid&) const = default;
};

/// The engine's list of debug geometry. Every drawing operation breaks its
/// shape down at once into segments, triangles or one label, each with a
/// remaining life: `beginFrame(dt)` subtracts dt and drops what is no longer
/// positive, so a shape queued with duration 0 is drawn in exactly one frame.
/// Nothing here fails; degenerate input still queues the full count of
/// (zero-sized) items. Used from the thread that runs the frame; no lock.
class DebugDraw {
public:
    struct Style {
        float width = 1.5f;
        /// `width` in world units (true) or screen units.
        bool worldWidth = false;
        DebugDepth depth = DebugDepth::tested;
        bool operator==(const Style&) const = default;

        /// Width 1.5 in screen units, depth-tested.
        static Style default_() { return {1.5f, false, DebugDepth::tested}; }
        /// Width 1.5 in screen units, over the scene.
        static Style onTop() { return {1.5f, false, DebugDepth::onTop}; }
        /// What a segment stores in `start.w`.
        float widthCode() const;
    };

    struct Label {
        std::string text;
        vec3 position;
        vec4 color;
        float size = 0;
        std::optional<vec4> shadow;
        bool operator==(const Label&) const = default;
    };

    const std::vector<DebugSegment>& segments(DebugDepth depth) const { return segments_[index(depth)]; }
    const std::vector<DebugTriangle>& triangles(DebugDepth depth) const { return triangles_[index(depth)]; }
    const std::vector<Label>& labels() const { return labels_; }
    /// Never touched by the operations here; whoever holds the list sets it.
    std::optional<DebugGrid> grid;
    /// The segment count of circles, spheres and discs given none.
    int64_t circleSegments = 32;

    /// True when nothing is queued and no grid is set.
    bool isEmpty() const;
    int64_t segmentCount() const;
    int64_t triangleCount() const;

    /// Ages every item by dt seconds and drops those whose life is no longer
    /// positive, keeping the survivors' order.
    void beginFrame(float dt);
    /// Empties every list (keeping capacity); leaves `grid` and `circleSegments`.
    void removeAll();

    // Wire shapes.
    void line(vec3 from, vec3 to, vec4 color, Style style = Style::default_(), float duration = 0);
    /// Segments between neighbours; `closed` adds the last-to-first one when
    /// there are at least three points. Fewer than two points queue nothing.
    void polyline(const std::vector<vec3>& points, bool closed, vec4 color, Style style = Style::default_(),
                  float duration = 0);
    /// The twelve edges of an axis-aligned box.
    void box(const Bounds& bounds, vec4 color, Style style = Style::default_(), float duration = 0);
    /// The edges of the cube -1...1 carried through the matrix (no division by w).
    void box(const Mat4& transform, vec4 color, Style style = Style::default_(), float duration = 0);
    void box(vec3 center, vec3 halfExtent, Quat rotation, vec4 color, Style style = Style::default_(),
             float duration = 0);
    /// max(3, segments or circleSegments) segments around the normal.
    void circle(vec3 center, vec3 normal, float radius, vec4 color, std::optional<int64_t> segments = std::nullopt,
                Style style = Style::default_(), float duration = 0);
    /// Three great circles about the x, y and z axes.
    void sphere(vec3 center, float radius, vec4 color, std::optional<int64_t> segments = std::nullopt,
                Style style = Style::default_(), float duration = 0);
    /// A shaft and four head lines; the head is min(0.2 length, 0.5) unless given.
    void arrow(vec3 from, vec3 to, vec4 color, std::optional<float> headSize = std::nullopt,
               Style style = Style::default_(), float duration = 0);
    /// The matrix's three axes as red, green and blue arrows from its translation.
    void axes(const Mat4& transform, float length, Style style = Style::default_(), float duration = 0);
    /// The edges of what a view-projection sees; with farFraction below 1 the
    /// far corners are pulled towards the near ones.
    void frustum(const Mat4& viewProjection, vec4 color, float farFraction = 1, Style style = Style::default_(),
                 float duration = 0);

    /// A text label at a world position.
    void text(std::string text, vec3 at, vec4 color, float size = 14, float duration = 0,
              std::optional<vec4> shadow = std::nullopt);

    // Filled shapes.
    void triangle(vec3 a, vec3 b, vec3 c, vec4 color, DebugDepth depth = DebugDepth::tested, float duration = 0);
    /// The triangles (a, b, c) and (a, c, d).
    void quad(vec3 a, vec3 b, vec3 c, vec3 d, vec4 color, DebugDepth depth = DebugDepth::tested, float duration = 0);
    /// A fan of max(3, segments or circleSegments) triangles.
    void disc(vec3 center, vec3 normal, float radius, vec4 color, std::optional<int64_t> segments = std::nullopt,
              DebugDepth depth = DebugDepth::tested, float duration = 0);
    /// Cap and side triangles alternating; the cap in colour times capShade.
    void cone(vec3 base, vec3 tip, float radius, vec4 color, int64_t segments = 16, float capShade = 0.6f,
              DebugDepth depth = DebugDepth::tested, float duration = 0);
    /// The six faces of the cube -1...1 through the matrix, shaded per axis.
    void solidBox(const Mat4& transform, vec4 color, DebugDepth depth = DebugDepth::tested, float duration = 0);

    /// Two vectors spanning the plane perpendicular to a direction (zero
    /// vectors for a zero direction).
    static std::pair<vec3, vec3> basis(vec3 direction);

private:
    static size_t index(DebugDepth d) { return d == DebugDepth::tested ? 0 : 1; }
    void segment(vec3 p, vec3 q, vec4 color, const Style& style, float duration);
    void fill(vec3 a, vec3 b, vec3 c, vec4 color, DebugDepth depth, float duration);
    void boxEdges(const std::array<vec3, 8>& corners, vec4 color, const Style& style, float duration);
    int64_t ringCount(std::optional<int64_t> requested) const;
    template <class Item>
    static void age(std::vector<Item>& items, std::vector<float>& lives, float dt);

    std::array<std::vector<DebugSegment>, 2> segments_;
    std::array<std::vector<DebugTriangle>, 2> triangles_;
    std::vector<Label> labels_;
    std::array<std::vector<float>, 2> segmentLife_;
    std::array<std::vector<float>, 2> triangleLife_;
    std::vector<float> labelLife_;
};

} // namespace quarn
