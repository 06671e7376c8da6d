/*
 * Answers ray, circle-cast and overlap questions against the fixtures in the tree. Each query
 * gathers candidates by box, filters them through `passes`, tests the exact geometry and reports
 * bodies, not fixtures. The cast methods share castRay, which leaves its result in `rayHits_`, and
 * the overlap methods collect in `found_`. These buffers are members reused from query to query,
 * so although the methods are const, two queries must not run on one world at the same time, and
 * results have to be copied out before the next.
 */
#include "EnginePhysics/Physics2D/ColliderShape2D.h"
#include "EnginePhysics/Physics2D/Narrowphase2D.h"
#include "EnginePhysics/Physics2D/PhysicsWorld2D.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

// NaN and infinity fail as well as values beyond the world's coordinate limit.
bool inRange(float v) { return std::isfinite(v) && std::fabs(v) <= PhysicsWorld2D::maxCoordinate; }
bool inRange(const vec2& v) { return inRange(v.x) && inRange(v.y); }

// The box of the segment from `origin` to `end`.
AABB2 segmentBounds(const vec2& origin, const vec2& end) {
    return AABB2(vec2(std::min(origin.x, end.x), std::min(origin.y, end.y)),
                 vec2(std::max(origin.x, end.x), std::max(origin.y, end.y)));
}

// A shape's hit in world terms, its body left to the caller. Reaches past
// the float range answer nothing rather than a NaN.
std::optional<RaycastHit2D> worldHit(const Geom2D::RayHit& hit, const vec2& origin, const vec2& d, const Rot2& q) {
    RaycastHit2D h;
    h.point = origin + d * hit.t;
    h.normal = q.rotate(hit.normal);
    // `d` has unit length, so the ray parameter is also the distance in world units.
    h.distance = hit.t;
    if (!std::isfinite(h.distance) || !isFinite2(h.point) || !isFinite2(h.normal)) return std::nullopt;
    return h;
}

} // namespace

// An excluded id counts only if its generation matches too, so an old handle does not hide a new
// body that has taken over the same slot.
bool PhysicsWorld2D::passes(const Fixture2D& f, const QueryFilter2D& filter) const {
    if ((f.layer & filter.mask) == 0) return false;
    if (f.isTrigger && !filter.includeTriggers) return false;
    const uint32_t generation = bodies[size_t(f.body)].generation;
    for (const Body2DID& id : filter.excluding)
        if (id.index == uint32_t(f.body) && id.generation == generation) return false;
    return true;
}

template <class Visit> void PhysicsWorld2D::walkBox(const AABB2& box, Visit&& visit) const {
    tree.query(box, [&](int32_t f) { visit(f); });
}

// Finds the single nearest hit and appends it to `rayHits_`, or nothing. The caller must have
// cleared that list, normalised `d` and checked that the tree has a root.
void PhysicsWorld2D::nearestRay(const vec2& origin, const vec2& d, float T, const QueryFilter2D& filter) const {
    // The answer is the least (distance, fixture) of the hits, whatever the
    // order of the walk: nearer children go first so that the limit shrinks
    // early and the rest of the tree falls to it. A node is dropped by the
    // same tests at the same limit as in a walk in tree order.
    const vec2 inverse(1 / d.x, 1 / d.y);
    // The distance of the best hit so far, at first the full reach. It only shrinks, and `segment`
    // has to be rebuilt whenever it does.
    float limit = T;
    int32_t bestFixture = -1;
    RaycastHit2D best;
    auto segmentBox = [&] { return segmentBounds(origin, origin + d * limit); };
    AABB2 segment = segmentBox();
    // The entry distance does not depend on the limit, so a node pushed with
    // it needs only that compared once the limit has shrunk.
    auto entry = [&](const AABBTree2D::Node& n) -> std::optional<float> {
        if (!n.box.overlaps(segment)) return std::nullopt;
        return n.box.raycast(origin, inverse, limit);
    };
    auto leaf = [&](int32_t f) {
        const Fixture2D& fx = fixtures[size_t(f)];
        if (!passes(fx, filter)) return;
        const Body2D& b = bodies[size_t(fx.body)];
        const Rot2& q = b.pose.rotation;
        std::optional<Geom2D::RayHit> hit =
            fx.geom.castRay(q.inverseRotate(origin - b.pose.position), q.inverseRotate(d), limit, 0);
        if (!hit) return;
        // A tie goes to the lower fixture.
        if (bestFixture >= 0 && !(hit->t < limit || f < bestFixture)) return;
        std::optional<RaycastHit2D> h = worldHit(*hit, origin, d, q);
        if (!h) return;
        h->body = handle(fx.body);
        h->entity = b.entity;
        best = std::move(*h);
        bestFixture = f;
        // A tie won by the lower fixture leaves the limit as it is, so the box needs no rebuild.
        if (hit->t < limit) {
            limit = hit->t;
            segment = segmentBox();
        }
    };

    using Entry = std::pair<int32_t, float>;
    // In place for any balanced tree; a deeper one grows onto the heap.
    Entry local[128];
    Entry* stack = local;
    size_t capacity = 128, top = 0;
    auto push = [&](int32_t node, float at) {
        if (top == capacity) {
            rayStack_.assign(stack, stack + top);
            rayStack_.resize(capacity * 2);
            stack = rayStack_.data();
            capacity *= 2;
        }
        stack[top++] = {node, at};
    };
    if (std::optional<float> at = entry(tree.nodes[size_t(tree.root)])) push(tree.root, *at);
    while (top > 0) {
        const auto [index, at] = stack[--top];
        // The limit may have shrunk since the push: a node entered at 6 is dropped once something
        // was hit at 4. One entered at exactly the limit is still opened, since it may hold a tie
        // with a lower fixture.
        if (!(at <= limit)) continue;
        const AABBTree2D::Node& n = tree.nodes[size_t(index)];
        // The stored entry distance says nothing about the shorter segment's box, so that test is
        // repeated.
        if (!n.box.overlaps(segment)) continue;
        if (n.isLeaf()) {
            leaf(n.item);
            continue;
        }
        const std::optional<float> left = entry(tree.nodes[size_t(n.left)]);
        const std::optional<float> right = entry(tree.nodes[size_t(n.right)]);
        // The nearer child is pushed last and so taken first; on a tie the
        // left one, as in tree order.
        if (left && right) {
            if (*right < *left) {
                push(n.left, *left);
                push(n.right, *right);
            } else {
                push(n.right, *right);
                push(n.left, *left);
            }
        } else if (left) {
            push(n.left, *left);
        } else if (right) {
            push(n.right, *right);
        }
    }
    if (bestFixture >= 0) rayHits_.emplace_back(std::move(best), bestFixture);
}

// Fills `rayHits_` with hits in order of distance, one for each body, or with the nearest alone
// when `all` is false. `extra` is the radius of a swept circle, 0 for a plain ray. Bad input
// leaves the list empty instead of failing.
void PhysicsWorld2D::castRay(const vec2& origin, const vec2& direction, float maxDistance, float extra,
                             const QueryFilter2D& filter, bool all) const {
    rayHits_.clear();
    if (!inRange(origin) || !isFinite2(direction) || std::isnan(maxDistance) || !std::isfinite(extra)) return;
    const float len = length2(direction);
    // A direction too short to normalise becomes zero and is turned away on the next line,
    // together with a negative reach.
    const vec2 d = len > 1e-12f ? direction / len : vec2();
    if ((d.x == 0 && d.y == 0) || !(maxDistance >= 0)) return;
    // An infinite reach would give NaN in `origin + d * T` wherever a component of `d` is 0, so a
    // large finite length stands in.
    const float T = std::isinf(maxDistance) ? 1e9f : maxDistance;
    if (tree.root < 0) return;

    // A plain nearest ray needs neither sorting nor merging by body, so it takes the ordered walk.
    if (!all && extra == 0) {
        nearestRay(origin, d, T, filter);
        return;
    }

    auto leaf = [&](int32_t f, float& best) {
        const Fixture2D& fx = fixtures[size_t(f)];
        if (!passes(fx, filter)) return;
        const Body2D& b = bodies[size_t(fx.body)];
        const Rot2& q = b.pose.rotation;
        std::optional<Geom2D::RayHit> hit =
            // Hits past the best so far would be sorted away; a tie still reaches the sort.
            fx.geom.castRay(q.inverseRotate(origin - b.pose.position), q.inverseRotate(d), all ? T : best, extra);
        if (!hit) return;
        std::optional<RaycastHit2D> h = worldHit(*hit, origin, d, q);
        if (!h) return;
        h->body = handle(fx.body);
        h->entity = b.entity;
        rayHits_.emplace_back(std::move(*h), f);
        // With `all` set, `best` stays at the full reach, so no later hit is cut off.
        if (!all) best = std::min(best, hit->t);
    };

    // In place for any balanced tree; a deeper one grows onto the heap.
    int32_t local[128];
    int32_t* stack = local;
    size_t capacity = 128, top = 0;
    auto push = [&](int32_t node) {
        if (top == capacity) {
            stack_.assign(stack, stack + top);
            stack_.resize(capacity * 2);
            stack = stack_.data();
            capacity *= 2;
        }
        stack[top++] = node;
    };
    push(tree.root);
    if (extra > 0) {
        // The whole sweep is covered by one box, the segment's grown by the radius on each side.
        // It admits extra candidates on a slanted cast, which the exact test in `leaf` then
        // rejects.
        const AABB2 box = segmentBounds(origin, origin + d * T).expanded(extra);
        // The walk does not prune by this value, but in a nearest cast `leaf` still reads and
        // lowers it, which shortens the casts that follow.
        float unused = T;
        while (top > 0) {
            const AABBTree2D::Node& n = tree.nodes[size_t(stack[--top])];
            if (!n.box.overlaps(box)) continue;
            if (n.isLeaf()) {
                leaf(n.item, unused);
                continue;
            }
            // The stack is last in, first out, so pushing the right child first visits the left
            // one first.
            push(n.right);
            push(n.left);
        }
    } else {
        const vec2 inverse(1 / d.x, 1 / d.y);
        float limit = T, best = T;
        // The segment's box drops most nodes before the slab test; it
        // shrinks with the limit.
        auto segmentBox = [&] { return segmentBounds(origin, origin + d * limit); };
        AABB2 segment = segmentBox();
        while (top > 0) {
            const AABBTree2D::Node& n = tree.nodes[size_t(stack[--top])];
            if (!n.box.overlaps(segment) || !n.box.raycast(origin, inverse, limit)) continue;
            if (n.isLeaf()) {
                leaf(n.item, best);
                if (best < limit) {
                    limit = best;
                    segment = segmentBox();
                }
                continue;
            }
            push(n.right);
            push(n.left);
        }
    }
    // Distances are finite here, so the order is total.
    std::sort(rayHits_.begin(), rayHits_.end(), [](const auto& x, const auto& y) {
        if (x.first.distance != y.first.distance) return x.first.distance < y.first.distance;
        return x.second < y.second;
    });
    // Keeps the first hit of each body, which is its nearest because the list is sorted. Hits on A
    // at 2, B at 3 and A at 4 leave A at 2 and B at 3. The inner loop looks only at entries
    // already kept.
    size_t kept = 0;
    for (size_t k = 0; k < rayHits_.size(); ++k) {
        bool seen = false;
        for (size_t j = 0; j < kept && !seen; ++j) seen = rayHits_[j].first.body == rayHits_[k].first.body;
        if (seen) continue;
        if (kept != k) rayHits_[kept] = rayHits_[k];
        ++kept;
        // The sort has put the nearest hit first, so a nearest cast ends here.
        if (!all) break;
    }
    rayHits_.resize(kept);
}

std::optional<RaycastHit2D> PhysicsWorld2D::raycast(const vec2& origin, const vec2& direction, float maxDistance,
                                                    const QueryFilter2D& filter) const {
    castRay(origin, direction, maxDistance, 0, filter, false);
    if (rayHits_.empty()) return std::nullopt;
    return rayHits_.front().first;
}

// Hits are copied without their fixture index, which served only to break ties.
std::vector<RaycastHit2D> PhysicsWorld2D::raycastAll(const vec2& origin, const vec2& direction, float maxDistance,
                                                     const QueryFilter2D& filter) const {
    castRay(origin, direction, maxDistance, 0, filter, true);
    std::vector<RaycastHit2D> out;
    out.reserve(rayHits_.size());
    for (auto& [hit, fixture] : rayHits_) out.push_back(hit);
    return out;
}

std::optional<RaycastHit2D> PhysicsWorld2D::circleCast(float radius, const vec2& origin, const vec2& direction,
                                                       float maxDistance, const QueryFilter2D& filter) const {
    if (std::isnan(radius) || std::isinf(radius) || radius > maxCoordinate) return std::nullopt;
    // A negative radius is treated as 0, which makes the cast a plain ray.
    const float r = radius > 0 ? radius : 0;
    castRay(origin, direction, maxDistance, r, filter, false);
    if (rayHits_.empty()) return std::nullopt;
    RaycastHit2D hit = rayHits_.front().first;
    // The cast reports the circle's centre at impact, so the point is moved onto the surface
    // against the normal. A circle of radius 0.5 moving along +x stops with its centre at 2.5
    // before a wall at 3; the normal (-1, 0) takes the point to 3.
    hit.point = hit.point - hit.normal * r;
    return hit;
}

std::vector<Body2DID> PhysicsWorld2D::overlapCircle(const vec2& center, float radius,
                                                    const QueryFilter2D& filter) const {
    if (!inRange(center) || !inRange(radius)) return {};
    found_.clear();
    const AABB2 box(center - vec2(radius, radius), center + vec2(radius, radius));
    walkBox(box, [&](int32_t f) {
        const Fixture2D& fx = fixtures[size_t(f)];
        if (!passes(fx, filter)) return;
        const Body2D& b = bodies[size_t(fx.body)];
        // The distance is measured to the shape's core without its rounding, so the shape's own
        // radius is added to the probe's. With radii 0.5 and 0.2, a core 0.6 away overlaps.
        Geom2D::Distance dist = fx.geom.distance(b.pose.inverseTransform(center));
        if (dist.distance <= radius + fx.geom.radius) found_.push_back(fx.body);
    });
    // A body with several fixtures inside is found several times. Sorting and removing repeats
    // lists it once and makes the order that of the body index, not of the tree.
    std::sort(found_.begin(), found_.end());
    found_.erase(std::unique(found_.begin(), found_.end()), found_.end());
    std::vector<Body2DID> out;
    out.reserve(found_.size());
    for (int64_t i : found_) out.push_back(handle(i));
    return out;
}

// A circle of radius 0 does the work, so a point exactly on a shape's edge counts as inside.
std::vector<Body2DID> PhysicsWorld2D::overlapPoint(const vec2& point, const QueryFilter2D& filter) const {
    return overlapCircle(point, 0, filter);
}

std::vector<Body2DID> PhysicsWorld2D::overlapBox(const vec2& center, const vec2& halfExtents, float angle,
                                                 const QueryFilter2D& filter) const {
    // The probe is a shape: past the shapes' size bound its geometry would
    // overflow the narrow phase.
    if (!inRange(center) || !isFinite2(halfExtents) || !std::isfinite(angle) ||
        !(std::fabs(halfExtents.x) <= maxShapeReach) || !(std::fabs(halfExtents.y) <= maxShapeReach))
        return {};
    // The box is built at the identity pose and placed by `pose` alone, so the rotation and centre
    // are not applied twice.
    std::vector<Geom2D> probes = ColliderShape2D::box(halfExtents).geoms(Pose2D::identity);
    if (probes.empty()) return {};
    const Geom2D& probe = probes.front();
    const Pose2D pose(center, Rot2(std::cos(angle), std::sin(angle)));
    found_.clear();
    walkBox(probe.bounds(pose), [&](int32_t f) {
        const Fixture2D& fx = fixtures[size_t(f)];
        if (!passes(fx, filter)) return;
        const Body2D& b = bodies[size_t(fx.body)];
        std::optional<Manifold2D> m = Narrowphase2D::collide(probe, pose, fx.geom, b.pose, 0, linearSlop);
        if (!m) return;
        // The manifold can hold points that are still apart, so at least one has to touch or
        // penetrate. One is enough, and the return keeps a two-point manifold from adding the body
        // twice.
        for (const ContactPoint2D& p : *m)
            if (p.separation <= 0) {
                found_.push_back(fx.body);
                return;
            }
    });
    std::sort(found_.begin(), found_.end());
    found_.erase(std::unique(found_.begin(), found_.end()), found_.end());
    std::vector<Body2DID> out;
    out.reserve(found_.size());
    for (int64_t i : found_) out.push_back(handle(i));
    return out;
}

} // namespace quarn
