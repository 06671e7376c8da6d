/*
 * Reduces a selection to the entities a drag may edit, derives from them where the gizmo stands,
 * and turns that frame into visible handles, plane corners and ring samples. The entity list
 * yields an anchor, an origin and axes; the view then adds the on-screen scale and the direction
 * to the viewer, and may reject the result. Handle visibility and shape geometry start from a
 * finished frame and never read the world. Even the const `frame` calls write a scratch list held
 * by the gizmo, so calls on one gizmo must not overlap.
 */
#include "Engine/Viewport/TransformGizmo.h"

#include "Engine/Viewport/EditorSelection.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Math/Constants.h"
#include "EngineScene/World/World.h"

#include <cmath>
#include <string>
#include <unordered_set>

namespace quarn {

namespace {

// These tables are indexed by enumerator value, so their order must match the enum declarations;
// reordering one side alone would swap names silently.
constexpr std::array<std::string_view, 3> gizmoModeNames{"translate", "rotate", "scale"};
constexpr std::array<std::string_view, 2> gizmoSpaceNames{"world", "local"};
constexpr std::array<std::string_view, 2> gizmoPivotNames{"primary", "center"};

// The index of the matching text is cast straight back to the enum: "rotate" sits at index 1 and
// gives `GizmoMode(1)`. The match is exact, including case.
template <class E, size_t N> std::optional<E> gizmoEnumFromName(const std::array<std::string_view, N>& names,
                                                                 std::string_view text) {
    for (size_t i = 0; i < N; ++i)
        if (names[i] == text) return E(i);
    return std::nullopt;
}

// Length and scale must be above zero as well as finite, which is how a style size of 0 or below
// ends up with no gizmo.
bool isFiniteFrame(const GizmoFrame& f) {
    for (const vec3& a : f.axes)
        if (!isFinite(a)) return false;
    return isFinite(f.origin) && isFinite(f.toViewer) && std::isfinite(f.length) && f.length > 0 &&
           std::isfinite(f.unitsPerPoint) && f.unitsPerPoint > 0;
}

// Below this many a linear scan beats building a hash set.
constexpr size_t gizmoLinearSelection = 16;

} // namespace

std::string_view EnumText<GizmoMode>::name(GizmoMode mode) { return gizmoModeNames[size_t(mode)]; }
std::optional<GizmoMode> EnumText<GizmoMode>::fromName(std::string_view text) {
    return gizmoEnumFromName<GizmoMode>(gizmoModeNames, text);
}
std::string_view EnumText<GizmoSpace>::name(GizmoSpace space) { return gizmoSpaceNames[size_t(space)]; }
std::optional<GizmoSpace> EnumText<GizmoSpace>::fromName(std::string_view text) {
    return gizmoEnumFromName<GizmoSpace>(gizmoSpaceNames, text);
}
std::string_view EnumText<GizmoPivot>::name(GizmoPivot pivot) { return gizmoPivotNames[size_t(pivot)]; }
std::optional<GizmoPivot> EnumText<GizmoPivot>::fromName(std::string_view text) {
    return gizmoEnumFromName<GizmoPivot>(gizmoPivotNames, text);
}

float GizmoSnapping::snap(float value, float step) {
    // Written as a negated comparison so that a NaN step, for which every comparison is false,
    // also returns the value unchanged.
    if (!(step > 0)) return value;
    // With a step of 0.5, 1.3 becomes 2.6 steps, rounds to 3 and gives 1.5; -1.25 is -2.5 steps,
    // rounds to -3 and gives -1.5.
    return step * std::round(value / step);
}

namespace detail {

const GizmoRingAngles& gizmoRingAngles() {
    // Built on the first call and only read afterwards, so references to it stay valid for the
    // life of the program.
    static const GizmoRingAngles table = [] {
        GizmoRingAngles t;
        // The angle as `DebugDraw::circle` forms it, so a 64-segment circle
        // drawn from the table queues the same points.
        for (size_t k = 0; k < 64; ++k) {
            const float theta = ((float(k) / 64.0f) * 2.0f) * pi;
            t.cos[k] = std::cos(theta);
            t.sin[k] = std::sin(theta);
        }
        // Copied rather than computed, because the float sine of a full turn is not exactly 0 and
        // the ring would not close on its first point.
        t.cos[64] = t.cos[0];
        t.sin[64] = t.sin[0];
        return t;
    }();
    return table;
}

} // namespace detail

std::optional<GizmoHandle> TransformGizmo::activeHandle() const {
    if (!drag_) return std::nullopt;
    return drag_->handle;
}

std::vector<Entity> TransformGizmo::editableEntities(const std::vector<Entity>& selection, const World& world) {
    std::vector<Entity> kept;
    collectEditable(selection, world, kept);
    return kept;
}

// `kept` must not be the same vector as `selection`, since it is cleared before the selection is
// read.
void TransformGizmo::collectEditable(const std::vector<Entity>& selection, const World& world,
                                     std::vector<Entity>& kept) {
    kept.clear();
    kept.reserve(selection.size());
    const bool linear = selection.size() <= gizmoLinearSelection;
    std::unordered_set<Entity> keptSet;
    // Serves both passes: it rejects duplicates while the list grows, then finds selected
    // ancestors during compaction.
    auto isKept = [&](Entity e) {
        if (!linear) return keptSet.contains(e);
        for (Entity k : kept)
            if (k == e) return true;
        return false;
    };
    for (Entity e : selection) {
        if (!world.isAlive(e) || !world.has<Transform>(e) || isKept(e)) continue;
        kept.push_back(e);
        if (!linear) keptSet.insert(e);
    }
    // Moving an ancestor already moves the entities below it. Compacted in
    // place: the list only ever holds selected entities, and the topmost
    // selected ancestor of any entity is never dropped, so the walk up still
    // finds it.
    size_t n = 0;
    // For a selection of child then parent, the child finds its parent in slot 1 and is skipped,
    // then the parent moves to slot 0. The list is cut to size only after the loop, because
    // lookups still scan entries not yet visited.
    for (size_t i = 0; i < kept.size(); ++i) {
        const Entity e = kept[i];
        bool below = false;
        // Climbs through unselected ancestors too, so an entity is dropped even when only its
        // grandparent is selected.
        for (std::optional<Entity> up = world.parent(e); up && !below; up = world.parent(*up)) below = isKept(*up);
        if (!below) kept[n++] = e;
    }
    kept.resize(n);
}

std::optional<GizmoFrame> TransformGizmo::frame(const ViewportProjection& view, const World& world,
                                                const std::vector<Entity>& selection,
                                                std::optional<Entity> primary) const {
    // The gizmo's own list, so a frame per pointer event and per drawing
    // allocates nothing once it has grown.
    collectEditable(selection, world, targetScratch_);
    if (targetScratch_.empty()) return std::nullopt;
    return frameOf(targetScratch_, view, world, primary);
}

std::optional<GizmoFrame> TransformGizmo::frame(const ViewportProjection& view, const World& world,
                                                const EditorSelection& selection) const {
    return frame(view, world, selection.entities(world), selection.primaryEntity(world));
}

std::optional<GizmoFrame> TransformGizmo::frameOf(const std::vector<Entity>& targets, const ViewportProjection& view,
                                                  const World& world, std::optional<Entity> primary) const {
    if (targets.empty()) return std::nullopt;
    // The fallback is the last editable entity in selection order. A valid primary may be absent
    // from `targets`, for example when it was dropped for lying below another selected entity.
    const Entity anchor =
        primary && world.isAlive(*primary) && world.has<Transform>(*primary) ? *primary : targets.back();
    const Mat4 anchorMatrix = world.worldMatrix(anchor);

    GizmoFrame f;
    // For a lone target that is also the anchor the mean is its own position, so the matrix
    // already fetched is used. If the anchor is some other entity, the mean still has to be taken
    // from the target.
    if (pivot == GizmoPivot::center && !(targets.size() == 1 && targets[0] == anchor)) {
        vec3 sum;
        for (Entity e : targets) sum += world.worldMatrix(e).c3.xyz();
        f.origin = sum / float(targets.size());
    } else {
        f.origin = anchorMatrix.c3.xyz();
    }
    // Scale mode takes the anchor's axes even when `space` is world. Otherwise the frame keeps its
    // default world axes.
    if (space == GizmoSpace::local || mode == GizmoMode::scale) {
        // The decomposed rotation: scale in the anchor's matrix never
        // stretches the axes, and a zero scale gives the world axes.
        const Mat4 r = Transform(anchorMatrix).rotation.matrix();
        f.axes = {r.c0.xyz(), r.c1.xyz(), r.c2.xyz()};
    }
    if (!view.isInFront(f.origin)) return std::nullopt;
    const std::optional<float> unitsPerPoint = view.worldUnitsPerPoint(f.origin);
    if (!unitsPerPoint) return std::nullopt;
    f.unitsPerPoint = *unitsPerPoint;
    // A size of 100 points at 0.02 world units per point gives an axis 2 units long, which keeps
    // the gizmo the same size on screen at any distance.
    f.length = style.size * *unitsPerPoint;
    f.toViewer = view.directionToViewer(f.origin);
    // A singular view, a non-finite world or a size of 0 gives nothing to
    // show rather than shapes and drags of NaN.
    if (!isFiniteFrame(f)) return std::nullopt;
    return f;
}

GizmoHandles TransformGizmo::visibleHandles(const GizmoFrame& frame) const {
    std::array<float, 3> cosines;
    // The absolute value treats an axis pointing away from the viewer like one pointing towards
    // it, as both are foreshortened equally.
    for (size_t i = 0; i < 3; ++i) cosines[i] = std::fabs(dot(frame.axes[i], frame.toViewer));
    GizmoHandles handles;
    switch (mode) {
    case GizmoMode::translate:
        // Seen straight along axis 2 the cosines are 0, 0 and 1, so with the default style plane
        // 2, axes 0 and 1 and the centre remain. Planes are appended first because the earlier
        // handle wins a picking tie.
        for (int64_t i = 0; i < 3; ++i)
            if (cosines[size_t(i)] > style.planeHideCosine) handles.append(GizmoHandle::plane(i));
        for (int64_t i = 0; i < 3; ++i)
            if (cosines[size_t(i)] < style.axisHideCosine) handles.append(GizmoHandle::axis(i));
        handles.append(GizmoHandle::screen);
        break;
    case GizmoMode::rotate:
        handles.append(GizmoHandle::viewRing);
        for (int64_t i = 0; i < 3; ++i) handles.append(GizmoHandle::ring(i));
        break;
    case GizmoMode::scale:
        handles.append(GizmoHandle::uniform);
        for (int64_t i = 0; i < 3; ++i)
            if (cosines[size_t(i)] < style.axisHideCosine) handles.append(GizmoHandle::axis(i));
        break;
    }
    return handles;
}

std::array<vec3, 4> TransformGizmo::planeCorners(int64_t plane, const GizmoFrame& frame) {
    if (plane < 0 || plane > 2) engineFatal("TransformGizmo: no plane " + std::to_string(plane));
    // The two following axes, wrapping round, span the plane: plane 1 uses axes 2 and 0.
    const vec3 u = frame.axes[size_t((plane + 1) % 3)], v = frame.axes[size_t((plane + 2) % 3)];
    const float inner = 0.22f * frame.length, outer = 0.44f * frame.length;
    const vec3& o = frame.origin;
    // The corners run around the square's edge, so consecutive ones are joined by a side and the
    // result is a convex polygon.
    return {o + inner * u + inner * v, o + outer * u + inner * v, o + outer * u + outer * v, o + inner * u + outer * v};
}

std::array<TransformGizmo::RingPoint, 65> TransformGizmo::ringPoints(const vec3& axis, float radius,
                                                                     const GizmoFrame& frame) {
    // The limit is slightly negative so that samples whose offset is perpendicular to the view
    // direction still count as front after rounding. It scales with the length because the dot
    // product it is compared with is in world units.
    const detail::GizmoRing ring(frame.origin, axis, radius * frame.length, frame.toViewer, -0.0001f * frame.length);
    std::array<RingPoint, 65> samples;
    for (size_t k = 0; k < samples.size(); ++k) samples[k] = {ring.point(k), ring.front(k)};
    return samples;
}

} // namespace quarn
