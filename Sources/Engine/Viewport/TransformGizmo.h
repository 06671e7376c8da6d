#pragma once
#include "Engine/ViewportProjection.h"
#include "EngineCore/Coding.h"
#include "EngineCore/Input/Key.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineCore/Math/Quat.h"
#include "EngineCore/Math/Ray.h"
#include "EngineCore/Math/Vector.h"
#include "EngineGraphics/DebugDraw.h"
#include "EngineScene/UndoStack/UndoCommand.h"
#include "EngineScene/World/Entity.h"
#include "EngineScene/World/EntityID.h"
#include "EngineScene/World/Transform.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

// The transform gizmo of an editor viewport: handles drawn over the scene
// at a constant size on screen, picked in screen points, dragged to move,
// turn and scale the selected entities' `Transform`s, each drag reported as
// edits that end in one undo step. Everything is measured in the view's
// screen points; line widths are points times the view's `pixelScale`.
// Main thread only, like the `World` it edits.

namespace quarn {

class EditorSelection;
class UndoStack;
class World;

enum class GizmoMode : uint8_t { translate, rotate, scale };
/// World space: the world axes; local space: the anchor's rotation axes.
enum class GizmoSpace : uint8_t { world, local };
/// Where the gizmo stands: on the anchor entity, or on the mean of the
/// edited entities' world positions. Rotation and scale pivot there too.
enum class GizmoPivot : uint8_t { primary, center };

template <> struct EnumText<GizmoMode> {
    static constexpr std::array<GizmoMode, 3> allCases{GizmoMode::translate, GizmoMode::rotate, GizmoMode::scale};
    /// "translate", "rotate", "scale".
    static std::string_view name(GizmoMode mode);
    /// Exactly one of the texts, else none.
    static std::optional<GizmoMode> fromName(std::string_view text);
};
template <> struct EnumText<GizmoSpace> {
    static constexpr std::array<GizmoSpace, 2> allCases{GizmoSpace::world, GizmoSpace::local};
    /// "world", "local".
    static std::string_view name(GizmoSpace space);
    static std::optional<GizmoSpace> fromName(std::string_view text);
};
template <> struct EnumText<GizmoPivot> {
    static constexpr std::array<GizmoPivot, 2> allCases{GizmoPivot::primary, GizmoPivot::center};
    /// "primary", "center".
    static std::string_view name(GizmoPivot pivot);
    static std::optional<GizmoPivot> fromName(std::string_view text);
};

/// The part of the gizmo under the pointer or being dragged. Equal when kind
/// and index are equal; the index is 0 for the kinds without an axis.
struct GizmoHandle {
    enum class Kind : uint8_t {
        /// Translate arrow or scale stretch handle along an axis.
        axis,
        /// Translate square in the plane of the two other axes; the index is its normal.
        plane,
        /// Translate centre circle: moves in the plane facing the viewer.
        screen,
        /// Rotation ring about an axis.
        ring,
        /// Outer ring: rotation about the direction to the viewer.
        viewRing,
        /// Scale centre cube: scales equally along every axis.
        uniform,
    };

    Kind kind = Kind::screen;
    /// The frame axis 0, 1 or 2 of `axis`, `plane` and `ring`.
    int64_t index = 0;

    static constexpr GizmoHandle axis(int64_t i) { return {Kind::axis, i}; }
    static constexpr GizmoHandle plane(int64_t i) { return {Kind::plane, i}; }
    static constexpr GizmoHandle ring(int64_t i) { return {Kind::ring, i}; }
    static const GizmoHandle screen, viewRing, uniform;

    bool operator==(const GizmoHandle&) const = default;
};

inline constexpr GizmoHandle GizmoHandle::screen{GizmoHandle::Kind::screen, 0};
inline constexpr GizmoHandle GizmoHandle::viewRing{GizmoHandle::Kind::viewRing, 0};
inline constexpr GizmoHandle GizmoHandle::uniform{GizmoHandle::Kind::uniform, 0};

/// At most seven handles in the order they are picked and drawn (translate
/// mode shows the most: three planes, three axes and the centre).
class GizmoHandles {
public:
    GizmoHandles() = default;
    GizmoHandles(std::initializer_list<GizmoHandle> handles) {
        for (const GizmoHandle& h : handles) append(h);
    }

    /// Ignored once seven are held.
    void append(const GizmoHandle& handle) {
        if (count_ < items_.size()) items_[count_++] = handle;
    }
    bool contains(const GizmoHandle& handle) const {
        for (const GizmoHandle& h : *this)
            if (h == handle) return true;
        return false;
    }
    size_t size() const { return count_; }
    bool isEmpty() const { return count_ == 0; }
    const GizmoHandle& operator[](size_t i) const { return items_[i]; }
    const GizmoHandle* begin() const { return items_.data(); }
    const GizmoHandle* end() const { return items_.data() + count_; }

    bool operator==(const GizmoHandles& other) const {
        if (count_ != other.count_) return false;
        for (size_t i = 0; i < count_; ++i)
            if (!(items_[i] == other.items_[i])) return false;
        return true;
    }

private:
    std::array<GizmoHandle, 7> items_{};
    size_t count_ = 0;
};

/// When drags snap, and to what.
struct GizmoSnapping {
    /// Snapping without any key held.
    bool isEnabled = false;
    /// Keys that, all held, invert `isEnabled` for that pointer event; an
    /// empty set never inverts.
    KeyModifiers modifier = KeyModifiers::command;
    /// World units, per axis.
    float translateStep = 0.5f;
    float rotateDegrees = 15;
    /// Step of a scale factor.
    float scaleStep = 0.1f;

    /// Whether an event with these keys held snaps.
    bool isActive(KeyModifiers held) const {
        return isEnabled != (!modifier.isEmpty() && held.contains(modifier));
    }
    /// step × the nearest whole multiple of value / step, halves away from
    /// zero; the value unchanged for a step of 0 or below, or NaN. An
    /// infinite step gives NaN, which drags refuse.
    static float snap(float value, float step);

    bool operator==(const GizmoSnapping&) const = default;
};

/// How the gizmo looks and how near the pointer must come.
struct GizmoStyle {
    /// Points: the on-screen length of an axis, and the pointer travel that
    /// doubles a uniform scale. Not above 0, or not finite: no gizmo.
    float size = 100;
    /// Points: the greatest pointer distance that still picks a handle.
    float pickTolerance = 7;
    /// Points: arrows, rings and stretch handles.
    float lineWidth = 2.5f;
    /// Points: the centre circle, and the pick radius of `screen` and `uniform`.
    float centerRadius = 9;
    /// Axes 0, 1, 2 and their planes and rings. Exactly three, so no style
    /// can make the gizmo read past them.
    std::array<vec4, 3> axisColors{vec4(0.9f, 0.12f, 0.1f, 1), vec4(0.2f, 0.8f, 0.1f, 1), vec4(0.1f, 0.3f, 1, 1)};
    /// The centre circle, centre cube and view ring at rest.
    vec4 centerColor{0.9f, 0.9f, 0.9f, 1};
    /// The hovered or dragged handle.
    vec4 highlightColor{1, 0.85f, 0.1f, 1};
    /// An axis is hidden when |cos| between it and the direction to the
    /// viewer is at least this (it points almost at the viewer).
    float axisHideCosine = 0.985f;
    /// A plane is hidden when |cos| between its normal and the direction to
    /// the viewer is at most this (it is seen almost edge-on).
    float planeHideCosine = 0.2f;

    bool operator==(const GizmoStyle&) const = default;
};

/// Where the gizmo stands for one view. Every field is finite.
struct GizmoFrame {
    /// The gizmo's centre, also the pivot of rotation and scale.
    vec3 origin;
    /// Unit axes 0, 1, 2 in world space.
    std::array<vec3, 3> axes{vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1)};
    /// World length of an axis: the style's `size` × `unitsPerPoint`; above 0.
    float length = 0;
    /// World units one screen point covers at `origin`; above 0.
    float unitsPerPoint = 0;
    /// Unit direction from `origin` towards the viewer.
    vec3 toViewer;

    bool operator==(const GizmoFrame&) const = default;
};

/// One entity's part of an edit.
struct TransformChange {
    Entity entity;
    std::optional<EntityID> id;
    /// The local transform at the press.
    Transform oldValue;
    /// The local transform now.
    Transform newValue;

    bool operator==(const TransformChange&) const = default;
};

/// What the gizmo reports for one step of a drag. The change list is shared
/// with the gizmo while it is unchanged: a drag rewrites it in place only
/// when no edit holds it any more, so updates need not allocate and an edit
/// kept by the caller never changes.
class GizmoEdit {
public:
    enum class Phase : uint8_t { began, changed, ended, cancelled };

    Phase phase = Phase::began;
    /// The mode the drag was begun in.
    GizmoMode mode = GizmoMode::translate;
    GizmoHandle handle;
    /// The frame origin at the press.
    vec3 pivot;
    /// World translation so far (zero unless translating).
    vec3 translation;
    /// World rotation so far (the identity unless rotating).
    Quat rotation = Quat::identity;
    /// Factors along the frame axes (ones unless scaling).
    vec3 scale{1, 1, 1};

    GizmoEdit(Phase phase, GizmoMode mode, GizmoHandle handle, std::vector<TransformChange> changes, vec3 pivot,
              vec3 translation, Quat rotation, vec3 scale);
    GizmoEdit(Phase phase, GizmoMode mode, GizmoHandle handle,
              std::shared_ptr<const std::vector<TransformChange>> changes, vec3 pivot, vec3 translation,
              Quat rotation, vec3 scale);

    /// One per edited entity, in the order of the edited entities.
    const std::vector<TransformChange>& changes() const { return *changes_; }
    /// "Move", "Rotate" or "Scale" by `mode`.
    std::string_view label() const;
    /// Whether some change's old and new transforms differ.
    bool hasChanges() const;

    /// One `SetComponentCommand` (labelled like the edit) per change whose
    /// transforms differ, in change order, in a `GroupCommand` of the edit's
    /// label. An entity without an identifier is given one; a change whose
    /// entity is gone (no identifier, or one no live entity carries) is left
    /// out, as its command could only fail. None when no command is made.
    std::optional<GroupCommand> undoCommand(World& world) const;
    /// Performs `undoCommand` of the stack's world on the stack; false when
    /// there is none. Passes on what `UndoStack::perform` throws.
    bool record(UndoStack& stack) const;

private:
    std::shared_ptr<const std::vector<TransformChange>> changes_;
};

namespace detail {
/// cos and sin of the ring angles 2π·k / 64 for k = 0…64, the last equal to
/// the first: rings, circles and their picking share them, so no per-frame
/// trigonometry is needed.
struct GizmoRingAngles {
    std::array<float, 65> cos{};
    std::array<float, 65> sin{};
};
const GizmoRingAngles& gizmoRingAngles();

/// One ring of the gizmo: sample k lies at centre + cos·ru + sin·rv, for the
/// basis (u, v) of the ring's axis (`DebugDraw::basis`) scaled by the world
/// radius, and faces the viewer when its offset's dot with the direction to
/// the viewer, cos·du + sin·dv, is at least `limit`. Picking, drawing and
/// the samples all read it, so they agree on every sample.
class GizmoRing {
public:
    GizmoRing(const vec3& centre, const vec3& axis, float worldRadius, const vec3& toViewer, float limit)
        : angles_(gizmoRingAngles()) {
        const auto [u, v] = DebugDraw::basis(axis);
        ru_ = worldRadius * u;
        rv_ = worldRadius * v;
        du_ = dot(ru_, toViewer);
        dv_ = dot(rv_, toViewer);
        limit_ = limit;
        centre4_ = float4{centre.x, centre.y, centre.z, 0};
        ru4_ = float4{ru_.x, ru_.y, ru_.z, 0};
        rv4_ = float4{rv_.x, rv_.y, rv_.z, 0};
    }
    /// Sample k of 0…64, on whole registers.
    vec3 point(size_t k) const {
        const float4 p = centre4_ + ru4_ * angles_.cos[k] + rv4_ * angles_.sin[k];
        return {p[0], p[1], p[2]};
    }
    bool front(size_t k) const { return angles_.cos[k] * du_ + angles_.sin[k] * dv_ >= limit_; }
    const vec3& ru() const { return ru_; }
    const vec3& rv() const { return rv_; }
    const GizmoRingAngles& angles() const { return angles_; }

private:
    using float4 = quarn::detail::float4;
    const GizmoRingAngles& angles_;
    vec3 ru_, rv_;
    float du_ = 0, dv_ = 0, limit_ = 0;
    float4 centre4_, ru4_, rv4_;
};

/// Whether all ten floats are finite, on whole registers, as it runs once
/// per target and update: x − x is 0 for a finite x and NaN otherwise.
inline bool gizmoIsFinite(const Transform& t) {
    using float4 = quarn::detail::float4;
    typedef int int4 __attribute__((vector_size(16)));
    const vec3& p = t.position;
    const vec3& s = t.scale;
    const vec4& q = t.rotation.vector;
    const float4 a{p.x, p.y, p.z, s.x}, b{s.y, s.z, q.x, q.y}, c{q.z, q.w, 0, 0};
    const int4 zero = ((a - a) == 0) & ((b - b) == 0) & ((c - c) == 0);
    return (zero[0] & zero[1] & zero[2] & zero[3]) != 0;
}
} // namespace detail

/// One gizmo per viewport. It holds no world, view or selection between
/// calls: each operation takes them and works out the frame again, so the
/// gizmo follows entities that move, go or change parents. Setting the
/// public settings does nothing else; a drag keeps the mode and frame it
/// began with, but reads snapping and the style's `size` at every update.
class TransformGizmo {
public:
    /// One sample of a ring.
    struct RingPoint {
        vec3 point;
        /// On the half of the ring that faces the viewer (with a small
        /// tolerance, so a ring seen edge-on keeps its two rim samples).
        bool front = false;
    };

    /// An edited entity as it was at the press.
    struct Target {
        Entity entity;
        /// Its identifier at the press, if it had one.
        std::optional<EntityID> id;
        Transform local;
        /// Parent world matrix × the local matrix.
        Mat4 world;
        /// Inverse of the parent world matrix (the identity for a root). Not
        /// finite under a parent of zero scale: such a target can't be
        /// displaced in world space and keeps its position.
        Mat4 parentInverse;
        /// The rotation of the parent world matrix.
        Quat parentRotation = Quat::identity;
    };

    /// How pointer motion maps to the edit, chosen at the press.
    struct Constraint {
        /// Along a frame axis; `start` is the pointer's place on the axis line at the press.
        struct Line {
            int64_t axis = 0;
            float start = 0;
        };
        /// In the plane through `start` with `normal`, moving along the
        /// first `axisCount` of `axes`.
        struct Plane {
            vec3 normal;
            vec3 start;
            std::array<vec3, 3> axes{};
            int64_t axisCount = 0;
        };
        /// About a unit axis. Without a tangent the angle follows the pointer
        /// around the ring (`last` is the previous in-plane pointer vector);
        /// with one, the pointer's screen motion along it, in points per
        /// radian. `start` is where the rotation began, seen from the origin.
        struct Angle {
            vec3 axis;
            vec3 last;
            vec3 start;
            std::optional<vec2> tangent;
        };
        struct Uniform {};

        std::variant<Line, Plane, Angle, Uniform> kind{Uniform{}};
    };

    /// A drag in progress.
    struct Drag {
        GizmoHandle handle;
        /// The gizmo's mode at the press.
        GizmoMode mode = GizmoMode::translate;
        /// The frame at the press.
        GizmoFrame frame;
        std::vector<Target> targets;
        std::array<float, 2> startPointer{0, 0};
        Constraint constraint;
        /// Accumulated rotation in radians, not snapped.
        float angle = 0;
        vec3 translation;
        Quat rotation = Quat::identity;
        vec3 scale{1, 1, 1};
        /// Each target's current local transform.
        std::vector<Transform> applied;
        /// Room for the next update's transforms, made at the press.
        std::vector<Transform> next;
        /// The change list edits share (see `GizmoEdit`).
        std::shared_ptr<std::vector<TransformChange>> changes;
    };

    GizmoMode mode = GizmoMode::translate;
    GizmoSpace space = GizmoSpace::world;
    GizmoPivot pivot = GizmoPivot::center;
    GizmoSnapping snapping;
    GizmoStyle style;
    /// Whether drags write the new transforms into the world themselves.
    bool appliesToWorld = true;

    TransformGizmo() = default;

    /// The handle under the pointer while not dragging.
    const std::optional<GizmoHandle>& hovered() const { return hovered_; }
    /// The dragged handle; none when not dragging.
    std::optional<GizmoHandle> activeHandle() const;
    bool isDragging() const { return drag_.has_value(); }

    // ---- Model and frame (TransformGizmo.cpp) -------------------------

    /// The live selected entities with a `Transform`, each once, without
    /// those below another of them (moving the ancestor moves them), in
    /// selection order.
    static std::vector<Entity> editableEntities(const std::vector<Entity>& selection, const World& world);
    /// Where the gizmo stands; none when nothing is editable, when the
    /// origin is not in front of the camera, when the view gives no finite
    /// world scale there, or when the style's `size` is not above 0. The
    /// anchor is `primary` when it is alive with a `Transform` (edited or
    /// not), else the last editable entity.
    std::optional<GizmoFrame> frame(const ViewportProjection& view, const World& world,
                                    const std::vector<Entity>& selection, std::optional<Entity> primary) const;
    /// With the selection's live entities and its primary entity.
    std::optional<GizmoFrame> frame(const ViewportProjection& view, const World& world,
                                    const EditorSelection& selection) const;
    /// The current mode's handles that may be picked and drawn, in the order
    /// that gives picking ties to the earlier one: translate planes, axes,
    /// `screen`; rotate `viewRing`, rings; scale `uniform`, axes. Axes
    /// pointing at the viewer and planes seen edge-on are left out.
    GizmoHandles visibleHandles(const GizmoFrame& frame) const;
    /// The square of plane handle `plane` between 22 % and 44 % of the axis
    /// length along its two axes. Stops the program for a plane outside 0…2.
    static std::array<vec3, 4> planeCorners(int64_t plane, const GizmoFrame& frame);
    /// 65 samples of the ring of `radius` × length about the axis, the last
    /// on the first.
    static std::array<RingPoint, 65> ringPoints(const vec3& axis, float radius, const GizmoFrame& frame);

    // ---- Picking (TransformGizmo+Picking.cpp) -------------------------

    /// The visible handle nearest the pointer within `pickTolerance` points;
    /// ties go to the earlier handle. Changes no state.
    std::optional<GizmoHandle> hitTest(std::array<float, 2> point, const ViewportProjection& view, const World& world,
                                       const std::vector<Entity>& selection, std::optional<Entity> primary) const;
    std::optional<GizmoHandle> hitTest(std::array<float, 2> point, const ViewportProjection& view, const World& world,
                                       const EditorSelection& selection) const;
    /// The screen distance in points from the pointer to the handle; 0
    /// inside a plane square or the centre circle; none when the handle
    /// doesn't project or the pointer is not finite. Stops the program for an
    /// axis index outside 0…2.
    std::optional<float> distance(std::array<float, 2> from, const GizmoHandle& to, const ViewportProjection& view,
                                  const GizmoFrame& frame) const;
    /// From the point to the segment; a segment of zero length is its point.
    static float distance(std::array<float, 2> point, std::array<float, 2> segmentStart,
                          std::array<float, 2> segmentEnd);
    /// Whether the point lies in the convex polygon or on its edge, for
    /// either winding; an empty polygon contains every point.
    static bool contains(std::span<const std::array<float, 2>> polygon, std::array<float, 2> point);

    // ---- Drags (TransformGizmo+Drag.cpp) ------------------------------

    /// Feeds one pointer event: hovers while idle, begins a drag on a press
    /// over a handle, updates it on every event and ends it on release. Answers
    /// the drag's edits: `began`, `changed` (only when a transform changed)
    /// and `ended` (always, even without a change).
    std::optional<GizmoEdit> handle(const ViewportPointer& pointer, const ViewportProjection& view, World& world,
                                    const std::vector<Entity>& selection, std::optional<Entity> primary);
    std::optional<GizmoEdit> handle(const ViewportPointer& pointer, const ViewportProjection& view, World& world,
                                    const EditorSelection& selection);
    /// Begins a drag of the handle from the frame; none, changing nothing,
    /// when the press gives no constraint (a ray parallel to the axis or
    /// plane, a scale axis pressed within 0.001 of the length from the
    /// origin, a pointer that isn't finite). Clears `hovered`. Stops the
    /// program for an axis index outside 0…2.
    std::optional<GizmoEdit> begin(const GizmoHandle& handle, const ViewportPointer& pointer,
                                   const ViewportProjection& view, const GizmoFrame& frame, World& world,
                                   const std::vector<Entity>& selection);
    /// Recomputes every target from its press-time transform; none without
    /// a drag, when nothing changed, or when the pointer or the result is not
    /// finite (the drag then stays as it was). Writes the new transforms
    /// when `appliesToWorld`. Allocates nothing while no caller keeps an edit.
    std::optional<GizmoEdit> update(const ViewportPointer& pointer, const ViewportProjection& view, World& world);
    /// Ends the drag with every target back at its press transform (written
    /// when `appliesToWorld`); none without a drag. `hovered` stays.
    std::optional<GizmoEdit> cancel(World& world);
    /// The rotation constraint about a unit axis for a press: around the ring
    /// in its plane, or along the screen tangent of the nearest front ring
    /// sample when the ring is seen within about 17° of edge-on (or the
    /// press gives no usable point in its plane).
    static Constraint angleConstraint(const vec3& axis, float radius, std::array<float, 2> pointer, const Ray& ray,
                                      const ViewportProjection& view, const GizmoFrame& frame);
    /// The target's local transform with the drag applied: translated,
    /// orbited and turned about the origin, or scaled along the frame axes.
    static Transform apply(const Drag& drag, const Target& target);

    // ---- Drawing (TransformGizmo+Drawing.cpp) --------------------------

    /// Queues the gizmo over the scene for this frame: the current mode's
    /// handles, only the dragged one while dragging (with the press axes),
    /// the hovered or dragged one in `highlightColor`. Nothing without a frame.
    void draw(DebugDraw& into, const ViewportProjection& view, const World& world,
              const std::vector<Entity>& selection, std::optional<Entity> primary) const;
    void draw(DebugDraw& into, const ViewportProjection& view, const World& world,
              const EditorSelection& selection) const;
    /// Axis indices back to front: by dot(axis, toViewer) ascending, ties in index order.
    static std::array<int64_t, 3> depthOrder(const GizmoFrame& frame);

private:
    /// `editableEntities` into a list of the caller's.
    static void collectEditable(const std::vector<Entity>& selection, const World& world, std::vector<Entity>& into);
    /// The frame of already editable entities.
    std::optional<GizmoFrame> frameOf(const std::vector<Entity>& targets, const ViewportProjection& view,
                                      const World& world, std::optional<Entity> primary) const;
    /// The pick rule on a frame.
    std::optional<GizmoHandle> pick(std::array<float, 2> point, const ViewportProjection& view,
                                    const GizmoFrame& frame) const;
    std::optional<GizmoHandle> pick(std::array<float, 2> point, const ViewportProjection& view, const World& world,
                                    const std::vector<Entity>& selection, std::optional<Entity> primary) const;
    /// The edit of the drag as it stands.
    GizmoEdit editFromDrag(GizmoEdit::Phase phase, const World& world);

    std::optional<GizmoHandle> hovered_;
    std::optional<Drag> drag_;
    /// Room for the editable entities of a frame and for the points of a
    /// drawn ring; the gizmo is used from one thread.
    mutable std::vector<Entity> targetScratch_;
    mutable std::vector<vec3> pointScratch_;
};

/// What one drawing of the gizmo needs; every shape is drawn over the scene
/// for this frame only, its widths in points × `scale`.
struct GizmoPainter {
    DebugDraw& debug;
    GizmoFrame frame;
    /// The view's `pixelScale`.
    float scale = 1;
    GizmoStyle style;

    /// A filled sector from `start` (unit) turned by `angle` radians about
    /// the unit axis, of `radius` × length, with its two edge lines: one
    /// triangle per 1/64 turn and one more, at most 65. An angle that is
    /// not finite counts as 0.
    void sweep(const vec3& axis, const vec3& start, float angle, float radius) const;
    /// The scale handle of an axis: a line to 0.94 × stretch × length and a
    /// cube there. Stops the program for an axis outside 0…2.
    void scaleHandle(int64_t axis, float stretch, bool highlighted) const;
    /// The uniform-scale cube at the origin.
    void centerCube(bool highlighted) const;

    /// A style of `points` wide, over the scene.
    DebugDraw::Style width(float points) const;
};

} // namespace quarn

template <> struct std::hash<quarn::GizmoHandle> {
    size_t operator()(const quarn::GizmoHandle& h) const noexcept {
        return std::hash<uint64_t>()((uint64_t(h.kind) << 56) ^ uint64_t(h.index));
    }
};
