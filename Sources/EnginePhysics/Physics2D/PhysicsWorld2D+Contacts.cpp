/*
 * Turns moved fixtures into contact pairs, keeps those pairs current and reports their begin, stay
 * and end as events. findNewPairs asks the tree about moved fixtures and creates contacts;
 * updateContacts then collides the shapes of each active pair, carries impulses over and drops
 * pairs whose fat boxes have parted. The key set and the contact list mirror each other: a key
 * goes in with its contact and has to leave with it, or the pair could not be found again. Events
 * gather in `events_` until they are cleared elsewhere.
 */
#include "EnginePhysics/Physics2D/Narrowphase2D.h"
#include "EnginePhysics/Physics2D/PhysicsWorld2D.h"

#include <algorithm>
#include <cmath>

namespace quarn {

// The smaller index goes into the upper half, so argument order does not matter: (7, 3) and (3, 7)
// both give 3 << 32 | 7. Indices must be non-negative and fit 32 bits, or the halves would mix.
// The same packing serves fixture pairs in `contactKeys` and body pairs in `jointPairs`.
uint64_t PhysicsWorld2D::pairKey(int64_t i, int64_t j) {
    uint64_t lo = uint64_t(std::min(i, j)), hi = uint64_t(std::max(i, j));
    return (lo << 32) | hi;
}

bool PhysicsWorld2D::shouldCollide(int32_t ia, int32_t ib) const {
    const Fixture2D& fa = fixtures[size_t(ia)];
    const Fixture2D& fb = fixtures[size_t(ib)];
    if (fa.body == fb.body) return false;
    // Both sides must agree: each fixture's layer has to share a bit with the other's mask, and
    // one refusal is enough to drop the pair.
    if ((fa.layer & fb.mask) == 0 || (fa.mask & fb.layer) == 0) return false;
    if (fa.isTrigger && fb.isTrigger) return false;
    const Body2D& a = bodies[size_t(fa.body)];
    const Body2D& b = bodies[size_t(fb.body)];
    // Without a dynamic body a pair survives only when at least one body is not static and one
    // fixture is a trigger, such as a kinematic body entering a static trigger zone.
    if (!a.isDynamic() && !b.isDynamic() && ((a.isStatic() && b.isStatic()) || (!fa.isTrigger && !fb.isTrigger)))
        return false;
    if (!jointPairs.empty() && jointPairs.count(pairKey(fa.body, fb.body))) return false;
    return true;
}

void PhysicsWorld2D::findNewPairs() {
    if (movedProxies.empty()) return;
    movedScratch_.assign(movedProxies.begin(), movedProxies.end());
    std::sort(movedScratch_.begin(), movedScratch_.end());
    // The list is copied out and emptied first, so the queries work on a fixed set of fixtures.
    movedProxies.clear();
    newKeys_.clear();
    for (int32_t f : movedScratch_) {
        const Fixture2D& fx = fixtures[size_t(f)];
        // A fixture may have died or lost its tree proxy since it was listed.
        if (!fx.isAlive || !fx.proxy) continue;
        tree.query(fx.fatBox, [&](int32_t g) {
            // Overlap and the filter are symmetric, so a pair of two moved
            // fixtures is taken from the earlier one's query alone.
            if (g == f || (g < f && fixtures[size_t(g)].isMoved) || !shouldCollide(f, g)) return;
            uint64_t key = pairKey(f, g);
            if (!contactKeys.count(key)) newKeys_.push_back(key);
        });
    }
    // The flags must hold until all queries are done, because the skip above reads them. If 2 and
    // 5 both moved, the query of 2 takes the pair and that of 5 passes over it.
    for (int32_t f : movedScratch_) fixtures[size_t(f)].isMoved = false;
    // Sorting puts equal keys side by side for the check below and makes the order of new contacts
    // independent of the tree's shape.
    std::sort(newKeys_.begin(), newKeys_.end());
    for (size_t k = 0; k < newKeys_.size(); ++k) {
        uint64_t key = newKeys_[k];
        if (k > 0 && key == newKeys_[k - 1]) continue;
        contactKeys.insert(key);
        Contact2D c;
        // Unpacks the key, so `fa` is always the lower fixture index and A and B keep their roles
        // for the contact's life.
        c.fa = int32_t(key >> 32);
        c.fb = int32_t(key & 0xFFFFFFFFu);
        const Fixture2D& a = fixtures[size_t(c.fa)];
        const Fixture2D& b = fixtures[size_t(c.fb)];
        c.a = a.body;
        c.b = b.body;
        c.key = key;
        c.isTrigger = a.isTrigger || b.isTrigger;
        // Friction is the geometric mean, so 0.4 and 0.9 give 0.6 and a frictionless side makes
        // the pair frictionless. Restitution takes the bouncier side.
        c.friction = std::sqrt(a.material.friction * b.material.friction);
        c.restitution = std::max(a.material.restitution, b.material.restitution);
        // The side is not judged here; oneWayAllows settles it when the first manifold appears.
        c.oneWay = a.isOneWay || b.isOneWay ? OneWayState::undecided : OneWayState::none;
        contacts.push_back(c);
    }
}

// Puts the trigger's body first whichever side of the contact it is on. shouldCollide refuses two
// triggers, so the choice is never ambiguous.
PhysicsEvent2D PhysicsWorld2D::triggerEvent(PhysicsEvent2D::Kind kind, const Contact2D& c) const {
    bool aIsTrigger = fixtures[size_t(c.fa)].isTrigger;
    int64_t first = aIsTrigger ? c.a : c.b, second = aIsTrigger ? c.b : c.a;
    PhysicsEvent2D e;
    e.kind = kind;
    e.bodyA = handle(first);
    e.bodyB = handle(second);
    e.entityA = bodies[size_t(first)].entity;
    e.entityB = bodies[size_t(second)].entity;
    return e;
}

PhysicsEvent2D PhysicsWorld2D::endEvent(const Contact2D& c) const {
    if (c.isTrigger) return triggerEvent(PhysicsEvent2D::Kind::triggerExited, c);
    PhysicsEvent2D e;
    e.kind = PhysicsEvent2D::Kind::collisionEnded;
    e.bodyA = handle(c.a);
    e.bodyB = handle(c.b);
    e.entityA = bodies[size_t(c.a)].entity;
    e.entityB = bodies[size_t(c.b)].entity;
    return e;
}

// Decides whether a one-way contact may push back. The choice between solid and passing is made
// once, at the first manifold, and lasts until the contact is dropped, so a passenger already
// moving through is not caught halfway. If both fixtures are one-way, A acts as the platform.
bool PhysicsWorld2D::oneWayAllows(Contact2D& c, const Fixture2D& fa, const Fixture2D& fb, const Body2D& a,
                                  const Body2D& b, const vec2& n) const {
    const bool platformIsA = fa.isOneWay;
    const Fixture2D& platform = platformIsA ? fa : fb;
    const Fixture2D& passenger = platformIsA ? fb : fa;
    const Body2D& platformBody = platformIsA ? a : b;
    const Body2D& passengerBody = platformIsA ? b : a;
    const Rot2& q = platformBody.pose.rotation;
    // The platform's local y axis in world terms, so a tilted platform has a tilted top.
    const vec2 up(-q.s, q.c);
    if (c.oneWay == OneWayState::passing || c.oneWay == OneWayState::none) return false;
    if (c.oneWay == OneWayState::undecided) {
        float top = -std::numeric_limits<float>::infinity();
        for (const vec2& v : platform.geom.verts) top = std::max(top, dot2(up, platformBody.pose.transform(v)));
        top += platform.geom.radius;
        float bottom = std::numeric_limits<float>::infinity();
        for (const vec2& w : passenger.geom.verts) bottom = std::min(bottom, dot2(up, passengerBody.pose.transform(w)));
        bottom -= passenger.geom.radius;
        // The passenger may start up to 0.05 below the top and still land. With the top at 1.00, a
        // bottom at 0.97 is solid and one at 0.90 passes.
        if (top - 0.05f <= bottom) {
            c.oneWay = OneWayState::solid;
        } else {
            c.oneWay = OneWayState::passing;
            return false;
        }
    }
    // The contact normal runs from A to B, so `m` points from platform to passenger. Side and
    // underside contacts fail the 0.1 test for this step, but the state stays solid.
    vec2 m = platformIsA ? n : -n;
    return dot2(up, m) > 0.1f;
}

void PhysicsWorld2D::updateContacts(float h) {
    nextContacts_.clear();
    nextContacts_.reserve(contacts.size());
    stepEvents_.clear();
    using Kind = PhysicsEvent2D::Kind;
    for (Contact2D& c : contacts) {
        const Body2D& A = bodies[size_t(c.a)];
        const Body2D& B = bodies[size_t(c.b)];
        // A pair with no awake, non-static body keeps its manifold and touching state untouched;
        // only a touched trigger still reports a stay each step.
        const bool active = (A.isAwake && !A.isStatic()) || (B.isAwake && !B.isStatic());
        if (!active) {
            if (c.isTrigger && c.touching) stepEvents_.push_back(triggerEvent(Kind::triggerStayed, c));
            nextContacts_.push_back(c);
            continue;
        }
        const Fixture2D& fa = fixtures[size_t(c.fa)];
        const Fixture2D& fb = fixtures[size_t(c.fb)];
        if (!fa.fatBox.overlaps(fb.fatBox)) {
            // Freeing the key lets findNewPairs create the pair anew later, with a one-way contact
            // undecided again.
            contactKeys.erase(c.key);
            if (c.touching) stepEvents_.push_back(endEvent(c));
            continue;
        }
        if (c.isTrigger) {
            // Triggers use no margin, as only real overlap counts and no impulses are needed.
            std::optional<Manifold2D> m = Narrowphase2D::collide(fa.geom, A.pose, fb.geom, B.pose, 0, linearSlop);
            bool overlapping = false;
            if (m)
                for (const ContactPoint2D& p : *m) overlapping |= p.separation <= 0;
            if (overlapping)
                stepEvents_.push_back(triggerEvent(c.touching ? Kind::triggerStayed : Kind::triggerEntered, c));
            else if (c.touching)
                stepEvents_.push_back(triggerEvent(Kind::triggerExited, c));
            c.touching = overlapping;
            c.pointCount = 0;
            nextContacts_.push_back(c);
            continue;
        }
        // The margin covers how far the surfaces can close within the step. With h 0.02, relative
        // speed 10 and one body spinning at 2 with extent 0.5, it is 0.02 * (10 + 1) = 0.22 on top
        // of the fixed distance.
        const float margin = speculativeDistance + h * (length2(B.linearVelocity - A.linearVelocity) +
                                                        std::fabs(A.angularVelocity) * A.extent +
                                                        std::fabs(B.angularVelocity) * B.extent);
        std::optional<Manifold2D> m = Narrowphase2D::collide(fa.geom, A.pose, fb.geom, B.pose, margin, linearSlop);
        const bool wasTouching = c.touching;
        // Copied because the new points are written over the same array; the ids below are matched
        // against this copy.
        const std::array<ManifoldPoint2D, 2> old = c.points;
        const uint8_t oldCount = c.pointCount;
        c.pointCount = 0;
        if (m && (c.oneWay == OneWayState::none || oneWayAllows(c, fa, fb, A, B, m->normal))) {
            const vec2 n = m->normal;
            c.normal = n;
            for (const ContactPoint2D& p : *m) {
                ManifoldPoint2D& mp = c.points[c.pointCount++];
                // The reported point lies midway between the surfaces. At separation 0.02, A's
                // point sits 0.01 back along the normal and B's 0.01 ahead.
                const vec2 pA = p.point - n * (p.separation / 2), pB = p.point + n * (p.separation / 2);
                mp.localA = A.pose.rotation.inverseRotate(pA - A.center);
                mp.localB = B.pose.rotation.inverseRotate(pB - B.center);
                mp.separation = p.separation;
                mp.position = p.point;
                mp.id = p.id;
                mp.normalImpulse = mp.tangentImpulse = 0;
                // A point with the same id keeps its impulses from the last step; a new one starts
                // from zero.
                for (uint8_t k = 0; k < oldCount; ++k)
                    if (old[k].id == p.id) {
                        mp.normalImpulse = old[k].normalImpulse;
                        mp.tangentImpulse = old[k].tangentImpulse;
                        break;
                    }
            }
        }
        bool touching = false;
        int deepest = -1;
        for (uint8_t k = 0; k < c.pointCount; ++k) {
            // Speculative points beyond this distance are kept in the manifold but do not count as
            // touching, so they raise no begin event.
            touching |= c.points[k].separation <= 2 * linearSlop;
            if (deepest < 0 || c.points[k].separation < c.points[size_t(deepest)].separation) deepest = k;
        }
        if (touching && !wasTouching) {
            PhysicsEvent2D e;
            e.kind = Kind::collisionBegan;
            e.bodyA = handle(c.a);
            e.bodyB = handle(c.b);
            e.entityA = A.entity;
            e.entityB = B.entity;
            // `touching` implies at least one point, so `deepest` is a valid index here.
            e.point = c.points[size_t(deepest)].position;
            e.normal = c.normal;
            stepEvents_.push_back(e);
        } else if (!touching && wasTouching) {
            stepEvents_.push_back(endEvent(c));
        }
        c.touching = touching;
        nextContacts_.push_back(c);
    }
    contacts.swap(nextContacts_);
    events_.insert(events_.end(), stepEvents_.begin(), stepEvents_.end());
}

// Drops the body's contacts by compacting the list in place, which keeps the order of the rest.
// endEvent reads the body's handle and entity, so this has to run while the body's slot still
// holds them.
void PhysicsWorld2D::removeContacts(int64_t body) {
    std::vector<PhysicsEvent2D> ended;
    size_t kept = 0;
    for (size_t k = 0; k < contacts.size(); ++k) {
        Contact2D& c = contacts[k];
        if (c.a != body && c.b != body) {
            if (kept != k) contacts[kept] = c;
            ++kept;
            continue;
        }
        contactKeys.erase(c.key);
        if (c.touching) ended.push_back(endEvent(c));
    }
    contacts.resize(kept);
    events_.insert(events_.end(), ended.begin(), ended.end());
}

} // namespace quarn
