/*
 * Carries a gizmo drag from press to release or cancel and packs its results into undoable edits.
 * handle routes pointer events: a press picks a handle and begin stores a constraint along with
 * each target's press transform, then update measures the pointer against that constraint and
 * apply computes new transforms from the stored ones. All of this state lives in drag_, which is
 * set exactly while a drag is running. editFromDrag reports the state as a GizmoEdit, which can in
 * turn build one grouped undo command.
 */
#include "Engine/Viewport/TransformGizmo.h"

#include "Engine/Viewport/EditorSelection.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Math/Constants.h"
#include "EngineScene/UndoCommands/ComponentCommands.h"
#include "EngineScene/UndoStack/UndoStack.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

namespace quarn {

namespace {

bool isFiniteQuat(const Quat& q) {
    return std::isfinite(q.x()) && std::isfinite(q.y()) && std::isfinite(q.z()) && std::isfinite(q.w());
}

bool isFinitePointer(std::array<float, 2> p) { return std::isfinite(p[0]) && std::isfinite(p[1]); }

// Guards the places where a handle's index picks one of the frame's three axes.
void checkDragAxis(int64_t index) {
    if (index < 0 || index > 2) engineFatal("TransformGizmo: no axis " + std::to_string(index));
}

/// The in-plane part of a ray's meeting with the plane through `origin`
/// normal to the unit `axis`; none when the ray misses the plane.
std::optional<vec3> inRingPlane(const Ray& ray, const vec3& origin, const vec3& axis) {
    const std::optional<float> t = ray.intersectPlane(origin, axis);
    if (!t) return std::nullopt;
    const vec3 d = ray.point(*t) - origin;
    // Rounding leaves the hit point slightly off the plane; removing the part along the axis keeps
    // the angle measurements flat.
    return d - axis * dot(axis, d);
}

} // namespace

// ---- Edits ---------------------------------------------------------------

GizmoEdit::GizmoEdit(Phase phase, GizmoMode mode, GizmoHandle handle, std::vector<TransformChange> changes,
                     vec3 pivot, vec3 translation, Quat rotation, vec3 scale)
    : GizmoEdit(phase, mode, handle, std::make_shared<const std::vector<TransformChange>>(std::move(changes)),
                pivot, translation, rotation, scale) {}

// A null list becomes an empty one, so code that reads the changes needs no null case.
GizmoEdit::GizmoEdit(Phase phase, GizmoMode mode, GizmoHandle handle,
                     std::shared_ptr<const std::vector<TransformChange>> changes, vec3 pivot, vec3 translation,
                     Quat rotation, vec3 scale)
    : phase(phase), mode(mode), handle(handle), pivot(pivot), translation(translation), rotation(rotation),
      scale(scale), changes_(changes ? std::move(changes) : std::make_shared<const std::vector<TransformChange>>()) {}

std::string_view GizmoEdit::label() const {
    switch (mode) {
    case GizmoMode::translate: return "Move";
    case GizmoMode::rotate: return "Rotate";
    case GizmoMode::scale: return "Scale";
    }
    // Reached only by a mode value outside the three enumerators.
    return "Move";
}

// Compares press values with current ones, so a drag that was brought back exactly to its start
// counts as no change.
bool GizmoEdit::hasChanges() const {
    for (const TransformChange& c : changes())
        if (!(c.oldValue == c.newValue)) return true;
    return false;
}

// Builds one command per entity that really changed and groups them, so that a single undo step
// covers the whole drag.
std::optional<GroupCommand> GizmoEdit::undoCommand(World& world) const {
    const std::string name(label());
    std::vector<AnyUndoCommand> commands;
    for (const TransformChange& c : changes()) {
        if (c.oldValue == c.newValue) continue;
        // Commands address entities by id. An entity that has none gets one here, which is why the
        // world is not const.
        const std::optional<EntityID> id = c.id ? c.id : world.ensureID(c.entity);
        // A gone entity's command would only throw, and take the whole step with it.
        if (!id || !world.entity(*id)) continue;
        commands.emplace_back(SetComponentCommand(*id, AnyComponent(c.oldValue), AnyComponent(c.newValue), name));
    }
    // No group at all instead of an empty one, so record adds no step that does nothing.
    if (commands.empty()) return std::nullopt;
    return GroupCommand(name, std::move(commands));
}

// False means nothing went onto the stack, because no target changed or those that did are gone.
bool GizmoEdit::record(UndoStack& stack) const {
    std::optional<GroupCommand> command = undoCommand(stack.world());
    if (!command) return false;
    stack.perform(std::move(*command));
    return true;
}

GizmoEdit TransformGizmo::editFromDrag(GizmoEdit::Phase phase, const World& world) {
    Drag& d = *drag_;
    // Rewritten in place unless an edit still holds the list; the entities
    // and press transforms then stay from the last time.
    const bool fresh = !d.changes || d.changes.use_count() > 1;
    // One entry per target: index i means the same entity in targets, applied, next and changes.
    if (fresh) d.changes = std::make_shared<std::vector<TransformChange>>(d.targets.size());
    std::vector<TransformChange>& changes = *d.changes;
    for (size_t i = 0; i < d.targets.size(); ++i) {
        const Target& t = d.targets[i];
        TransformChange& c = changes[i];
        if (fresh) {
            c.entity = t.entity;
            c.oldValue = t.local;
        }
        // Looked up again each time when the press found no id, since the entity may have been
        // given one since, for example by undoCommand.
        c.id = t.id ? t.id : world.id(t.entity);
        c.newValue = d.applied[i];
    }
    // The edit shares the list. As long as a caller holds it, the use count is above 1 and the
    // next call makes a new list, so an edit that was kept does not change under its owner.
    return GizmoEdit(phase, d.mode, d.handle, std::shared_ptr<const std::vector<TransformChange>>(d.changes),
                     d.frame.origin, d.translation, d.rotation, d.scale);
}

// ---- Pointer events ------------------------------------------------------

std::optional<GizmoEdit> TransformGizmo::handle(const ViewportPointer& pointer, const ViewportProjection& view,
                                                World& world, const std::vector<Entity>& selection,
                                                std::optional<Entity> primary) {
    using Phase = ViewportPointer::Phase;
    switch (pointer.phase) {
    case Phase::moved:
    case Phase::dragged:
        // During a drag both kinds of motion move the targets; hovering is worked out only when no
        // drag is running.
        if (drag_) return update(pointer, view, world);
        hovered_ = pick(pointer.position, view, world, selection, primary);
        return std::nullopt;
    case Phase::pressed: {
        // A further press in the middle of a drag counts as motion and does not start a second
        // one.
        if (drag_) return update(pointer, view, world);
        const std::optional<GizmoFrame> f = frame(view, world, selection, primary);
        // Without a frame there is no gizmo to hit, so the press counts as a miss.
        const std::optional<GizmoHandle> picked = f ? pick(pointer.position, view, *f) : std::nullopt;
        if (!picked) {
            hovered_ = std::nullopt;
            return std::nullopt;
        }
        return begin(*picked, pointer, view, *f, world, selection);
    }
    case Phase::released: {
        if (!drag_) {
            hovered_ = pick(pointer.position, view, world, selection, primary);
            return std::nullopt;
        }
        // The release position is applied too, as it may differ from that of the last motion
        // event.
        std::optional<GizmoEdit> edit = update(pointer, view, world);
        // update returns nothing when the pointer brought no change or gave unusable numbers. The
        // drag still has to be reported as ended, so the edit is made from the last accepted
        // state.
        if (!edit) edit = editFromDrag(GizmoEdit::Phase::ended, world);
        // An edit from update carries the phase changed, which must not reach the caller as the
        // last word on the drag.
        edit->phase = GizmoEdit::Phase::ended;
        // Safe for the edit, which shares ownership of its list. Picking comes afterwards so that
        // the hover matches where the gizmo now stands.
        drag_.reset();
        hovered_ = pick(pointer.position, view, world, selection, primary);
        return edit;
    }
    }
    return std::nullopt;
}

std::optional<GizmoEdit> TransformGizmo::handle(const ViewportPointer& pointer, const ViewportProjection& view,
                                                World& world, const EditorSelection& selection) {
    return handle(pointer, view, world, selection.entities(world), selection.primaryEntity(world));
}

// ---- Beginning -----------------------------------------------------------

std::optional<GizmoEdit> TransformGizmo::begin(const GizmoHandle& handle, const ViewportPointer& pointer,
                                               const ViewportProjection& view, const GizmoFrame& frame,
                                               World& world, const std::vector<Entity>& selection) {
    // As with every early return in this method, drag_ has not been set yet, so a press that can't
    // be used starts no drag.
    if (!isFinitePointer(pointer.position)) return std::nullopt;
    const Ray ray = view.ray(pointer.position);
    const vec3& o = frame.origin;
    const float length = frame.length;

    Constraint constraint;
    switch (handle.kind) {
    case GizmoHandle::Kind::axis: {
        checkDragAxis(handle.index);
        // The position along the axis closest to the pointer's ray. update compares later
        // positions with this one, so the handle does not jump to the pointer at the press.
        const std::optional<float> s = ray.closestParameter(o, frame.axes[size_t(handle.index)]);
        if (!s || !std::isfinite(*s)) return std::nullopt;
        // A factor is the ratio to the press distance: none from the origin.
        if (mode == GizmoMode::scale && !(std::fabs(*s) > 0.001f * length)) return std::nullopt;
        constraint.kind = Constraint::Line{handle.index, *s};
        break;
    }
    case GizmoHandle::Kind::plane: {
        checkDragAxis(handle.index);
        const size_t i = size_t(handle.index);
        const std::optional<float> t = ray.intersectPlane(o, frame.axes[i]);
        if (!t || !isFinite(ray.point(*t))) return std::nullopt;
        // The handle's index names the plane's normal and the other two axes span it: index 1
        // gives axes 2 and 0. The point hit is kept as the start of the movement.
        constraint.kind =
            Constraint::Plane{frame.axes[i], ray.point(*t), {frame.axes[(i + 1) % 3], frame.axes[(i + 2) % 3]}, 2};
        break;
    }
    case GizmoHandle::Kind::screen: {
        const std::optional<float> t = ray.intersectPlane(o, frame.toViewer);
        if (!t || !isFinite(ray.point(*t))) return std::nullopt;
        // Faces the viewer but moves along all three frame axes. If those are perpendicular unit
        // vectors, the unsnapped parts add up to the movement itself; with snapping each part is
        // rounded separately, so the result may leave the plane.
        constraint.kind = Constraint::Plane{frame.toViewer, ray.point(*t), frame.axes, 3};
        break;
    }
    case GizmoHandle::Kind::ring:
        checkDragAxis(handle.index);
        constraint = angleConstraint(frame.axes[size_t(handle.index)], 1, pointer.position, ray, view, frame);
        break;
    case GizmoHandle::Kind::viewRing:
        // The 1.2 is this ring's radius relative to the axis rings. It matters only if
        // angleConstraint has to fall back to sampling points on the ring.
        constraint = angleConstraint(frame.toViewer, 1.2f, pointer.position, ray, view, frame);
        break;
    case GizmoHandle::Kind::uniform:
        // Nothing to store: this handle works from the pointer's distance to startPointer.
        constraint.kind = Constraint::Uniform{};
        break;
    }

    Drag d;
    d.handle = handle;
    // Mode and frame are fixed at the press, so neither a change of mode nor the moving targets
    // can alter the meaning of a running drag.
    d.mode = mode;
    d.frame = frame;
    d.startPointer = pointer.position;
    d.constraint = constraint;
    for (Entity e : editableEntities(selection, world)) {
        Target t;
        t.entity = e;
        t.id = world.id(e);
        // Relies on editableEntities returning only entities that have a Transform.
        t.local = *world.get<Transform>(e);
        const std::optional<Entity> parent = world.parent(e);
        // An entity without a parent is treated as the child of an identity matrix, so apply needs
        // no special case for roots.
        const Mat4 parentWorld = parent ? world.worldMatrix(*parent) : Mat4::identity;
        t.world = parentWorld * t.local.matrix();
        t.parentInverse = parentWorld.inverse();
        t.parentRotation = Transform(parentWorld).rotation;
        d.targets.push_back(t);
        d.applied.push_back(t.local);
    }
    // next is the buffer update writes into by index, so it must have the same length as applied.
    d.next = d.applied;
    drag_ = std::move(d);
    hovered_ = std::nullopt;
    // Old and new values are still equal here: the edit announces the targets before anything
    // moves.
    return editFromDrag(GizmoEdit::Phase::began, world);
}

// Chooses between two ways of measuring a turn. Without a tangent, update follows the angle in the
// ring's plane; with one, it turns pointer movement along that screen direction into radians.
TransformGizmo::Constraint TransformGizmo::angleConstraint(const vec3& axis, float radius,
                                                           std::array<float, 2> pointer, const Ray& ray,
                                                           const ViewportProjection& view, const GizmoFrame& frame) {
    const vec3& o = frame.origin;
    // For unit vectors, 0.3 means the axis is within about 72.5° of the view direction. Closer to
    // edge-on, a small pointer movement would sweep a huge distance across the plane.
    if (std::fabs(dot(axis, frame.toViewer)) >= 0.3f) {
        const std::optional<vec3> w = inRingPlane(ray, o, axis);
        // Close to the centre the direction is ill-defined and would make the angle jump, hence
        // the minimum distance of a thousandth of the gizmo's length.
        if (w && length(*w) > 0.001f * frame.length) return {Constraint::Angle{axis, *w, normalize(*w), std::nullopt}};
    }
    // Nearly edge-on (or no usable point in the ring's plane): follow the
    // pointer along the screen tangent of the nearest front sample.
    const std::array<RingPoint, 65> samples = ringPoints(axis, radius, frame);
    const RingPoint* nearest = nullptr;
    float nearestDistance = std::numeric_limits<float>::infinity();
    for (const RingPoint& s : samples) {
        if (!s.front) continue;
        // A front sample that can't be projected stays at infinity, so it is kept only until one
        // with a finite distance turns up.
        float d = std::numeric_limits<float>::infinity();
        if (std::optional<std::array<float, 2>> p = view.project(s.point)) {
            const float dx = (*p)[0] - pointer[0], dy = (*p)[1] - pointer[1];
            d = dx * dx + dy * dy;
        }
        if (!nearest || d < nearestDistance) {
            nearest = &s;
            nearestDistance = d;
        }
    }
    // With no sample on the front side, the first sample serves as the point to follow.
    const vec3 q = nearest ? nearest->point : samples[0].point;
    const vec3 radial = q - o;
    vec2 tangent(0, 0);
    // The cross product is the direction in which q moves as the ring turns. Projecting q again
    // after 0.001 radian of turn and dividing by 0.001 gives screen movement per radian.
    const std::optional<std::array<float, 2>> s0 = view.project(q), s1 = view.project(q + 0.001f * cross(axis, radial));
    if (s0 && s1) {
        tangent = vec2(((*s1)[0] - (*s0)[0]) / 0.001f, ((*s1)[1] - (*s0)[1]) / 0.001f);
        // A rate too small to divide by, or NaN, becomes zero, and update then leaves the angle
        // alone.
        if (!(std::sqrt(tangent.x * tangent.x + tangent.y * tangent.y) > 0.001f)) tangent = vec2(0, 0);
    }
    return {Constraint::Angle{axis, radial, normalize(radial), tangent}};
}

// ---- Updating ------------------------------------------------------------

std::optional<GizmoEdit> TransformGizmo::update(const ViewportPointer& pointer, const ViewportProjection& view,
                                                World& world) {
    if (!drag_) return std::nullopt;
    if (!isFinitePointer(pointer.position)) return std::nullopt;
    Drag& d = *drag_;
    const Ray ray = view.ray(pointer.position);
    // Asked at every event, so snapping can be switched on and off during the drag.
    const bool snap = snapping.isActive(pointer.modifiers);
    const GizmoFrame& f = d.frame;

    // Worked out on copies: values that are not finite leave the drag as it was.
    vec3 translation = d.translation, scale = d.scale;
    Quat rotation = d.rotation;
    float angle = d.angle;
    // A copy because the angle branch advances the constraint's last direction, which must not
    // stick if the step is rejected.
    Constraint constraint = d.constraint;
    std::optional<vec3> last;

    if (const auto* line = std::get_if<Constraint::Line>(&constraint.kind)) {
        const vec3& a = f.axes[size_t(line->axis)];
        if (const std::optional<float> s = ray.closestParameter(f.origin, a)) {
            if (d.mode == GizmoMode::scale) {
                // Pressed at 2 and now at 3 gives a factor of 1.5. The division is sound because
                // begin refuses a scale press too close to the origin.
                float factor = *s / line->start;
                if (snap) factor = GizmoSnapping::snap(factor, snapping.scaleStep);
                // Through the origin it mirrors, but never reaches zero.
                if (std::fabs(factor) < 0.001f) factor = factor < 0 ? -0.001f : 0.001f;
                // The other two axes go back to 1, as the factors describe the whole drag and not
                // a step.
                scale = vec3(1);
                scale[int(line->axis)] = factor;
            } else {
                float delta = *s - line->start;
                if (snap) delta = GizmoSnapping::snap(delta, snapping.translateStep);
                // Measured from the press each time, so rounding and snapping errors do not add
                // up.
                translation = a * delta;
            }
        }
    } else if (const auto* plane = std::get_if<Constraint::Plane>(&constraint.kind)) {
        // The plane passes through the point pressed, so the movement is zero until the pointer
        // moves.
        if (const std::optional<float> t = ray.intersectPlane(plane->start, plane->normal)) {
            const vec3 moved = ray.point(*t) - plane->start;
            vec3 sum;
            // Each direction snaps on its own grid.
            for (int64_t k = 0; k < plane->axisCount; ++k) {
                const vec3& a = plane->axes[size_t(k)];
                float along = dot(moved, a);
                if (snap) along = GizmoSnapping::snap(along, snapping.translateStep);
                sum += a * along;
            }
            translation = sum;
        }
    } else if (auto* turn = std::get_if<Constraint::Angle>(&constraint.kind)) {
        if (!turn->tangent) {
            const std::optional<vec3> w = inRingPlane(ray, f.origin, turn->axis);
            if (w && length(*w) > 0.001f * f.length) {
                // Turn by turn, so a drag can go round several times.
                angle += std::atan2(dot(turn->axis, cross(turn->last, *w)), dot(turn->last, *w));
                turn->last = *w;
                // Remembered separately so the finite check below covers it before it is stored.
                last = *w;
            }
        } else {
            // The tangent is in screen units per radian, so projecting the movement onto it and
            // dividing by its squared length gives radians. With a tangent of (100, 0), 50 to the
            // right is 5000 / 10000 = 0.5.
            const vec2 tau = *turn->tangent;
            const float squared = tau.x * tau.x + tau.y * tau.y;
            if (squared > 0)
                angle = ((pointer.position[0] - d.startPointer[0]) * tau.x +
                         (pointer.position[1] - d.startPointer[1]) * tau.y) /
                        squared;
        }
        // Only the reported rotation snaps: releasing the key resumes the exact angle.
        float theta = angle;
        const float step = snapping.rotateDegrees * pi / 180;
        if (snap && step > 0) theta = GizmoSnapping::snap(theta, step);
        rotation = Quat(theta, turn->axis);
    } else {
        // Screen y grows downwards, hence dx − dy: with a style size of 100, 30 right and 20 up
        // give (30 + 20) / 100 + 1 = 1.5.
        const float dx = pointer.position[0] - d.startPointer[0], dy = pointer.position[1] - d.startPointer[1];
        // Right and up grow, left and down shrink.
        float factor = (dx - dy) / style.size + 1;
        // Unlike the single-axis handles, this one never mirrors; shrinking stops at a hundredth.
        if (factor <= 0.01f) factor = 0.01f;
        // Snapping could bring a small factor to 0, so the result is held at one step or more.
        if (snap && snapping.scaleStep > 0)
            factor = std::max(snapping.scaleStep, GizmoSnapping::snap(factor, snapping.scaleStep));
        scale = vec3(factor);
    }

    // Everything up to here worked on local values, so returning now leaves the drag untouched.
    if (!isFinite(translation) || !isFinite(scale) || !isFiniteQuat(rotation) || !std::isfinite(angle) ||
        (last && !isFinite(*last)))
        return std::nullopt;

    // Every target starts again from its press transform.
    const vec3 keptTranslation = d.translation, keptScale = d.scale;
    // apply reads the values from the drag, so the new ones are stored before the loop and the old
    // ones kept for putting back.
    const Quat keptRotation = d.rotation;
    d.translation = translation;
    d.rotation = rotation;
    d.scale = scale;
    bool changed = false;
    for (size_t i = 0; i < d.targets.size(); ++i) {
        const Transform t = apply(d, d.targets[i]);
        // One target with unusable numbers rejects the step for all of them. Results so far went
        // into next, so applied still holds the last good transforms.
        if (!detail::gizmoIsFinite(t)) {
            d.translation = keptTranslation;
            d.rotation = keptRotation;
            d.scale = keptScale;
            return std::nullopt;
        }
        changed = changed || !(t == d.applied[i]);
        d.next[i] = t;
    }
    // Stored only once every target has passed, so the angle and its last direction stay in step
    // with the transforms.
    d.angle = angle;
    d.constraint = constraint;
    std::swap(d.next, d.applied);
    // Comes after the angle is stored: with snapping, small turns that show no change yet still
    // add up towards the next step.
    if (!changed) return std::nullopt;
    // When this is off, the world stays as it is and the caller gets the new transforms through
    // the edit alone.
    if (appliesToWorld)
        for (size_t i = 0; i < d.targets.size(); ++i) world.add(d.applied[i], d.targets[i].entity);
    return editFromDrag(GizmoEdit::Phase::changed, world);
}

// Computes the result from the press transform alone, so repeated calls do not pile up errors.
// Each mode yields a world displacement, which is then brought into the parent's space.
Transform TransformGizmo::apply(const Drag& drag, const Target& target) {
    vec3 position = target.local.position, scale = target.local.scale;
    Quat rotation = target.local.rotation;
    const vec3& o = drag.frame.origin;
    const vec3 p = target.world.c3.xyz();
    vec3 delta;
    switch (drag.mode) {
    case GizmoMode::translate:
        delta = drag.translation;
        break;
    case GizmoMode::rotate:
        // An identity turn leaves the rotation's bits as they were, so a
        // press without motion changes nothing.
        if (!(drag.rotation == Quat::identity)) {
            const vec3 f = p - o;
            // The displacement of a point turning about the pivot: an offset of (1, 0, 0) turned
            // 90° about z becomes (0, 1, 0), so delta is (−1, 1, 0).
            delta = drag.rotation * f - f;
            const Quat& pr = target.parentRotation;
            // Expresses the world turn in the parent's space. Multiplied by the parent's rotation
            // it gives turn × parent × local, the old world rotation turned as a whole.
            rotation = (pr.conjugate() * drag.rotation * pr * rotation).normalized();
        }
        break;
    case GizmoMode::scale: {
        const vec3 f = p - o;
        for (size_t i = 0; i < 3; ++i) {
            const vec3& a = drag.frame.axes[i];
            // Moves the target away from or towards the pivot along each axis: 2 units out with a
            // factor of 1.5 adds 1 unit, and a factor of 1 adds nothing.
            delta += (drag.scale[int(i)] - 1) * dot(f, a) * a;
        }
        // Component by component on the local scale; the frame's axes affect only the position.
        scale = scale * drag.scale;
        break;
    }
    }
    // Skipped for no displacement, so the position keeps its exact bits and compares equal to the
    // one at the press.
    if (!(delta == vec3(0, 0, 0))) {
        // A world displacement in the parent's space; under a parent of zero
        // scale there is none, and the position stays.
        const vec3 local = (target.parentInverse * vec4(delta, 0)).xyz();
        // A finite number minus itself is 0, while infinity or NaN gives NaN, so the sum equals 0
        // only if all three parts are finite.
        if ((local.x - local.x) + (local.y - local.y) + (local.z - local.z) == 0) position = position + local;
    }
    return Transform(position, rotation, scale);
}

// ---- Cancelling ----------------------------------------------------------

std::optional<GizmoEdit> TransformGizmo::cancel(World& world) {
    if (!drag_) return std::nullopt;
    Drag& d = *drag_;
    for (size_t i = 0; i < d.targets.size(); ++i) {
        if (appliesToWorld) world.add(d.targets[i].local, d.targets[i].entity);
        // Makes new values equal old ones in the cancelled edit, so that it reports no changes and
        // yields no undo command.
        d.applied[i] = d.targets[i].local;
    }
    d.translation = vec3();
    d.rotation = Quat::identity;
    d.scale = vec3(1);
    // Has to come before the reset, since editFromDrag reads drag_.
    GizmoEdit edit = editFromDrag(GizmoEdit::Phase::cancelled, world);
    drag_.reset();
    return edit;
}

} // namespace quarn
