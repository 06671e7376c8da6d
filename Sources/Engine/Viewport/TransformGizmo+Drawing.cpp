#include "Engine/Viewport/TransformGizmo.h"

#include "Engine/Viewport/EditorSelection.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Math/Constants.h"
#include "EngineCore/Math/FloatToInteger.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace quarn {

namespace {

constexpr DebugDepth overScene = DebugDepth::onTop;

vec4 withAlpha(const vec4& color, float alpha) { return vec4(color.x, color.y, color.z, alpha); }

/// The 64-segment circle `DebugDraw::circle` draws, as one closed polyline
/// through points kept in `points`, without trigonometry per point.
void gizmoCircle64(const GizmoPainter& painter, std::vector<vec3>& points, const vec3& normal, float radius,
                   const vec4& color, float width) {
    const detail::GizmoRing ring(painter.frame.origin, normal, radius, painter.frame.toViewer, 0);
    points.clear();
    for (size_t k = 0; k < 64; ++k) points.push_back(ring.point(k));
    painter.debug.polyline(points, true, color, painter.width(width));
}

} // namespace

// ---- The painter ---------------------------------------------------------

DebugDraw::Style GizmoPainter::width(float points) const { return {points * scale, false, overScene}; }


void GizmoPainter::sweep(const vec3& axis, const vec3& start, float turn, float radius) const {
    // An angle that is not finite sweeps nothing rather than queue NaN corners.
    const float angle = std::isfinite(turn) ? turn : 0.0f;
    const float r = radius * frame.length;
    const vec3 o = frame.origin;
    // One triangle per 1/64 turn and one more; more than a full turn adds
    // nothing to see, so the count stops there, whatever angle is asked.
    const int64_t n = std::min<int64_t>(floorToInt64(std::fabs(angle) / (2 * pi) * 64).value_or(0), 64);
    const int64_t steps = n + 1;
    const vec4 fill = withAlpha(style.highlightColor, 0.25f);
    // Turning `start` about the axis by angle·k / steps: the cosine and sine
    // of each step follow from the previous by one complex product, so one
    // sin and cos serve the whole sector.
    const vec3 along = axis * dot(axis, start), across = start - along;
    const vec3 centre = o + r * along, x = r * across, y = r * cross(axis, across);
    const float stepAngle = angle / float(steps);
    const float stepCos = std::cos(stepAngle), stepSin = std::sin(stepAngle);
    float c = 1, s = 0;
    const vec3 first = o + r * start;
    vec3 previous = first;
    for (int64_t k = 1; k <= steps; ++k) {
        const float nextCos = c * stepCos - s * stepSin, nextSin = s * stepCos + c * stepSin;
        c = nextCos;
        s = nextSin;
        const vec3 p = centre + c * x + s * y;
        debug.triangle(o, previous, p, fill, overScene);
        previous = p;
    }
    const DebugDraw::Style edge = width(1.5f);
    debug.line(o, first, style.highlightColor, edge);
    debug.line(o, previous, style.highlightColor, edge);
}

void GizmoPainter::scaleHandle(int64_t axis, float stretch, bool highlighted) const {
    if (axis < 0 || axis > 2) engineFatal("GizmoPainter: no axis " + std::to_string(axis));
    const vec4 color = highlighted ? style.highlightColor : style.axisColors[size_t(axis)];
    const float l = frame.length;
    const vec3& o = frame.origin;
    const vec3& a = frame.axes[size_t(axis)];
    // The handle stretches with the drag's factor along its axis.
    const vec3 end = o + (0.94f * stretch * l) * a;
    debug.line(o + 0.18f * l * a, end, color, width(style.lineWidth));
    const float h = 0.06f * l;
    debug.solidBox(Mat4(vec4(h * frame.axes[0], 0), vec4(h * frame.axes[1], 0), vec4(h * frame.axes[2], 0),
                        vec4(end, 1)),
                   color, overScene);
}

void GizmoPainter::centerCube(bool highlighted) const {
    const float h = 0.08f * frame.length;
    debug.solidBox(Mat4(vec4(h * frame.axes[0], 0), vec4(h * frame.axes[1], 0), vec4(h * frame.axes[2], 0),
                        vec4(frame.origin, 1)),
                   highlighted ? style.highlightColor : style.centerColor, overScene);
}

// ---- The gizmo -----------------------------------------------------------

std::array<int64_t, 3> TransformGizmo::depthOrder(const GizmoFrame& frame) {
    std::array<int64_t, 3> order{0, 1, 2};
    std::array<float, 3> toward;
    for (size_t i = 0; i < 3; ++i) toward[i] = dot(frame.axes[i], frame.toViewer);
    // Away from the viewer first, so nearer shapes are queued later and cover
    // farther ones. An insertion sort of three is stable and needs no buffer.
    for (size_t i = 1; i < 3; ++i)
        for (size_t j = i; j > 0 && toward[size_t(order[j])] < toward[size_t(order[j - 1])]; --j)
            std::swap(order[j], order[j - 1]);
    return order;
}

void TransformGizmo::draw(DebugDraw& into, const ViewportProjection& view, const World& world,
                          const EditorSelection& selection) const {
    draw(into, view, world, selection.entities(world), selection.primaryEntity(world));
}

void TransformGizmo::draw(DebugDraw& into, const ViewportProjection& view, const World& world,
                          const std::vector<Entity>& selection, std::optional<Entity> primary) const {
    std::optional<GizmoFrame> f = frame(view, world, selection, primary);
    if (!f) return;
    // The gizmo follows the entities during a drag but keeps the press axes.
    if (drag_) f->axes = drag_->frame.axes;
    const GizmoPainter painter{into, *f, view.pixelScale(), style};
    const GizmoHandles handles = drag_ ? GizmoHandles{drag_->handle} : visibleHandles(*f);
    const std::optional<GizmoHandle> active = drag_ ? std::optional<GizmoHandle>(drag_->handle) : hovered_;
    auto isActive = [&](const GizmoHandle& h) { return active && *active == h; };
    auto colorOf = [&](const GizmoHandle& h) {
        return isActive(h) ? style.highlightColor : style.axisColors[size_t(h.index)];
    };
    const std::array<int64_t, 3> order = depthOrder(*f);
    const vec3& o = f->origin;
    const vec3& v = f->toViewer;
    const float l = f->length;

    switch (mode) {
    case GizmoMode::translate: {
        if (drag_ && drag_->handle.kind == GizmoHandle::Kind::axis) {
            const vec3& a = f->axes[size_t(drag_->handle.index)];
            into.line(o - 40 * l * a, o + 40 * l * a, withAlpha(style.highlightColor, 0.5f), painter.width(1));
        }
        for (const GizmoHandle& h : handles) {
            if (h.kind != GizmoHandle::Kind::plane) continue;
            const std::array<vec3, 4> c = planeCorners(h.index, *f);
            const vec4 fill = isActive(h) ? withAlpha(style.highlightColor, 0.55f)
                                          : withAlpha(style.axisColors[size_t(h.index)], 0.3f);
            into.quad(c[0], c[1], c[2], c[3], fill, overScene);
            // The closed outline, as a closed polyline through the corners queues it.
            for (size_t k = 0; k < 4; ++k) into.line(c[k], c[(k + 1) % 4], colorOf(h), painter.width(1.5f));
        }
        for (int64_t i : order) {
            const GizmoHandle h = GizmoHandle::axis(i);
            if (!handles.contains(h)) continue;
            const vec3& a = f->axes[size_t(i)];
            const vec4 color = colorOf(h);
            into.line(o + 0.18f * l * a, o + 0.8f * l * a, color, painter.width(style.lineWidth));
            into.cone(o + 0.78f * l * a, o + l * a, 0.065f * l, color, 16, 0.6f, overScene);
        }
        if (handles.contains(GizmoHandle::screen)) {
            // A constant `centerRadius` points on screen.
            const float r = style.centerRadius * f->unitsPerPoint;
            const bool on = isActive(GizmoHandle::screen);
            if (on) into.disc(o, v, r, withAlpha(style.highlightColor, 0.35f), 24, overScene);
            into.circle(o, v, r, on ? style.highlightColor : style.centerColor, 24, painter.width(2));
        }
        break;
    }
    case GizmoMode::rotate: {
        std::vector<vec3>& points = pointScratch_;
        gizmoCircle64(painter, points, v, l, vec4(0.6f, 0.6f, 0.6f, 0.35f), 1);
        const bool dragging = drag_.has_value();
        for (int64_t i : order) {
            const GizmoHandle h = GizmoHandle::ring(i);
            if (!handles.contains(h)) continue;
            // The samples of `ringPoints`, made as they are drawn: each run of
            // segments between front samples is one polyline; the far half
            // shows faintly at rest and not at all while dragging.
            const detail::GizmoRing ring(o, f->axes[size_t(i)], l, v, -0.0001f * l);
            const vec4 color = colorOf(h), dim = withAlpha(style.axisColors[size_t(i)], 0.25f);
            const DebugDraw::Style near = painter.width(style.lineWidth), far = painter.width(1);
            std::array<bool, 65> front;
            for (size_t k = 0; k < front.size(); ++k) front[k] = ring.front(k);
            // Segment k joins samples k and k + 1; runs of near or far ones
            // are drawn in order, so the list matches a walk round the ring.
            for (size_t k = 0; k < 64;) {
                const bool isNear = front[k] && front[k + 1];
                size_t end = k + 1;
                while (end < 64 && (front[end] && front[end + 1]) == isNear) ++end;
                if (isNear) {
                    points.clear();
                    for (size_t j = k; j <= end; ++j) points.push_back(ring.point(j));
                    into.polyline(points, false, color, near);
                } else if (!dragging) {
                    vec3 previous = ring.point(k);
                    for (size_t j = k + 1; j <= end; ++j) {
                        const vec3 p = ring.point(j);
                        into.line(previous, p, dim, far);
                        previous = p;
                    }
                }
                k = end;
            }
        }
        if (handles.contains(GizmoHandle::viewRing))
            gizmoCircle64(painter, points, v, 1.2f * l,
                          isActive(GizmoHandle::viewRing) ? style.highlightColor : style.centerColor, style.lineWidth);
        if (drag_)
            if (const auto* turn = std::get_if<Constraint::Angle>(&drag_->constraint.kind)) {
                // The current, snapped rotation about the axis, within (−2π, 2π].
                const Quat& q = drag_->rotation;
                const float theta = 2 * std::atan2(dot(normalize(turn->axis), q.imaginary()), q.w());
                painter.sweep(turn->axis, turn->start, theta,
                              drag_->handle == GizmoHandle::viewRing ? 1.2f : 1.0f);
            }
        break;
    }
    case GizmoMode::scale: {
        const vec3 stretch = drag_ ? drag_->scale : vec3(1);
        for (int64_t i : order)
            if (handles.contains(GizmoHandle::axis(i)))
                painter.scaleHandle(i, stretch[int(i)], isActive(GizmoHandle::axis(i)));
        if (handles.contains(GizmoHandle::uniform)) painter.centerCube(isActive(GizmoHandle::uniform));
        break;
    }
    }
}

} // namespace quarn
