#include "EnginePhysics/World/PhysicsWorld.h"
#include "EnginePhysics/World/PhysicsWorldStages.h"
#include "EnginePhysics/Collision/Narrowphase.h"
#include "EnginePhysics/Collision/PointLanes.h"

#include "EngineCore/Diagnostics/Profiler.h"
#include "EngineScene/Jobs/JobSystem.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>
#include <utility>

namespace quarn {

namespace {

bool movingAndAwake(const Body& b) { return b.isAwake && !b.isStatic(); }

bool strictlyApart(const AABB& a, const AABB& b) {
    return a.min.x > b.max.x || b.min.x > a.max.x || a.min.y > b.max.y || b.min.y > a.max.y || a.min.z > b.max.z ||
           b.min.z > a.max.z;
}

/// How far (metres) any point of one shape may have moved against the other
/// since their manifold was found for the points to be refreshed rather
/// than found afresh. Far below the speculative distance: a feature left out
/// of the manifold was at least that far apart and so cannot touch before the
/// manifold is found again.
constexpr float manifoldReuseDistance = 0.001f;

/// Body b's pose in body a's frame.
Pose relativePose(const Body& A, const Body& B) {
    const Quat inverse = A.pose.rotation.conjugate();
    return {inverse * (B.pose.position - A.pose.position), inverse * B.pose.rotation};
}

/// Whether the pair still has the relative pose its manifold was found at:
/// every point of b's shape, at most `reachB` from b's origin, moved by at
/// most the turn angle times that reach plus the shift of the origin. The
/// angle is bounded by 2.01·|sin(θ/2)| while |sin(θ/2)| stays below 0.1.
bool keepsManifold(const Contact& c, const Pose& now, float reachB) {
    if (!c.cache.valid) return false;
    const float moved = length(now.position - c.cache.relative.position);
    const float turn = length((c.cache.relative.rotation.conjugate() * now.rotation).imaginary());
    return turn < 0.1f && moved + 2.01f * turn * reachB <= manifoldReuseDistance;
}

/// The last manifold's points at the bodies' current poses: the same points
/// on each body and their impulses, with normals turned along with body a.
ManifoldPoints refreshedManifold(const Contact& c, const Body& A, const Body& B) {
    ManifoldPoints out = c.points;
    // The points a lane each; lanes past the count are never read.
    const auto& P = out.items;
    const std::array<vec3, 4>& N = c.cache.normals;
    const Vec3Lanes localA = Vec3Lanes::of(P[0].localA, P[1].localA, P[2].localA, P[3].localA);
    const Vec3Lanes localB = Vec3Lanes::of(P[0].localB, P[1].localB, P[2].localB, P[3].localB);
    const Vec3Lanes normals = Vec3Lanes::of(N[0], N[1], N[2], N[3]);
    const Vec3Lanes pA = Vec3Lanes::splat(A.center) + A.pose.rotation * localA;
    const Vec3Lanes pB = Vec3Lanes::splat(B.center) + B.pose.rotation * localB;
    const Vec3Lanes n = A.pose.rotation * normals;
    const Lanes separation = dot(n, pB - pA);
    const Vec3Lanes position = splat(0.5f) * (pA + pB);
    for (uint32_t i = 0; i < out.count; ++i) {
        ManifoldPoint& m = out[i];
        m.normal = n.at(i);
        m.separation = separation[i];
        m.position = position.at(i);
    }
    return out;
}

/// The new manifold of one contact, from read-only state only; `reuse` says
/// whether the last one still holds (see `keepsManifold`). `convexes()`
/// gives both shapes placed in the world (null for shapes that are not
/// convex), only when the manifold is found afresh.
template <class Convexes>
void narrowphase(ContactUpdate& out, const Contact& c, const Body& A, const Body& B, const Shape& shapeA,
                 const Shape& shapeB, Convexes&& convexes, float dt, float speculativeDistance, float linearSlop,
                 bool reuse, const Pose& relative) {
    // Written in place: the list keeps its storage, and nothing reads past
    // the point count.
    out.kind = ContactUpdate::Kind::inactive;
    out.touching = false;
    out.points.count = 0;
    out.cache = ManifoldCache{};
    out.deepest = -1;
    out.approach = 0;
    if (!movingAndAwake(A) && !movingAndAwake(B)) return;
    if (strictlyApart(A.fatBox, B.fatBox)) {
        out.kind = ContactUpdate::Kind::separated;
        return;
    }
    out.kind = ContactUpdate::Kind::updated;
    if (c.isTrigger) {
        ContactList points = Narrowphase::collide(shapeA, A.shapePose(), shapeB, B.shapePose(), 0);
        for (const ContactPoint& p : points) out.touching |= p.separation <= 0;
        return;
    }
    if (reuse) {
        out.points = refreshedManifold(c, A, B);
        out.cache = c.cache;
    } else {
        float margin = speculativeDistance + dt * (length(B.linearVelocity - A.linearVelocity) +
                                                   length(A.angularVelocity) * shapeA.extent() +
                                                   length(B.angularVelocity) * shapeB.extent());
        const auto [worldA, worldB] = convexes();
        ContactList points = worldA && worldB
                                 ? Narrowphase::collide(*worldA, *worldB, margin)
                                 : Narrowphase::collide(shapeA, A.shapePose(), shapeB, B.shapePose(), margin);
        if (points.size() > 4) points = Narrowphase::reduce(points);
        out.points = PhysicsWorld::makeManifold(c.points, points, A, B);
        out.cache.relative = relative;
        out.cache.valid = !out.points.empty();
        const Quat toA = A.pose.rotation.conjugate();
        for (size_t i = 0; i < out.points.size(); ++i) out.cache.normals[i] = toA * out.points[i].normal;
    }
    for (const ManifoldPoint& p : out.points) out.touching |= p.separation <= 2 * linearSlop;
}

} // namespace

ManifoldPoints PhysicsWorld::makeManifold(const ManifoldPoints& previous, const ContactList& points, const Body& A,
                                          const Body& B) {
    ManifoldPoints out;
    // Up to four points' arms at once, one lane each.
    Vec3Lanes armsA, armsB;
    const size_t laneCount = std::min<size_t>(points.size(), 4);
    for (uint32_t i = 0; i < laneCount; ++i) {
        armsA.set(i, points[i].pointA - A.center);
        armsB.set(i, points[i].pointB - B.center);
    }
    const Vec3Lanes localA = A.pose.rotation.conjugate() * armsA, localB = B.pose.rotation.conjugate() * armsB;
    for (const ContactPoint& p : points) {
        const size_t i = size_t(&p - points.begin());
        if (i >= 4) break;
        ManifoldPoint m;
        m.localA = localA.at(uint32_t(i));
        m.localB = localB.at(uint32_t(i));
        m.normal = p.normal;
        m.separation = p.separation;
        m.position = (p.pointA + p.pointB) * 0.5f;
        // Warm start from the nearest old point with a similar normal; one
        // old point may serve several new ones.
        float best = 4e-4f;
        for (const ManifoldPoint& old : previous) {
            if (!(dot(old.normal, m.normal) > 0.95f)) continue;
            float d2 = lengthSquared(old.localA - m.localA);
            if (d2 < best) {
                best = d2;
                m.normalImpulse = old.normalImpulse;
            }
        }
        out.push_back(m);
    }
    return out;
}

int64_t PhysicsWorld::advance(float frameTime) {
    clearEvents();
    accumulator_ += std::max(frameTime, 0.0f);
    int64_t taken = 0;
    for (;;) {
        if (fixedTimestep > accumulator_ + fixedTimestep * 1e-4f) return taken;
        if (taken == maxStepsPerAdvance) {
            accumulator_ = 0;
            return taken;
        }
        accumulator_ = std::max(accumulator_ - fixedTimestep, 0.0f);
        step(fixedTimestep);
        ++taken;
    }
}

void PhysicsWorld::step(float dt) {
    if (!(dt > 0)) return;
    size_t firstEvent = events_.size();
    solvedUnits_ = 0;
    if (settled_ && movedProxies.empty()) {
        // Nothing changed since the last resting step did its work once:
        // only the touching triggers report, and no body is read.
        for (size_t k : restingTriggers_)
            events_.push_back(triggerEvent(contacts[k], PhysicsEvent::Kind::triggerStayed));
        ++stepCount_;
        deliverEvents(firstEvent);
        return;
    }
    settled_ = false;
    bool anyAwake = false;
    for (Body& b : bodies)
        if (b.isAlive && !b.isStatic()) {
            b.previousPose = b.pose;
            anyAwake |= b.isAwake;
        }
    if (!anyAwake && movedProxies.empty()) {
        restingStep();
        settled_ = true;
        ++stepCount_;
        deliverEvents(firstEvent);
        return;
    }
    restingTriggersValid_ = false;
    stagesAlone_ = jobs->threadCount() > 1 && !colouredPace_.prefersEveryThread();
    findNewPairs();
    updateContacts(dt);
    Profiler::scope("islands", [&] { buildIslandsAndWake(); });
    Profiler::scope("solver", [&] { solve(dt); });
    contactLinksValid_ = false;
    Profiler::scope("continuous", [&] { sweepContinuousBodies(); });
    Profiler::scope("sleep update", [&] { updateSleep(dt); });
    for (size_t i = 0; i < bodies.size(); ++i) {
        const Body& b = bodies[i];
        if (!b.isAlive || b.isStatic() || !(b.isAwake || b.isKinematic())) continue;
        // A body the solve left inside its fat box keeps its proxy.
        const uint8_t solved = i < solvedBoxState_.size() ? solvedBoxState_[i] : 0;
        if (solved == 1) continue;
        if (solved == 2)
            refreshProxyWith(int64_t(i), false, solvedBoxes_[i]);
        else
            refreshProxy(int64_t(i), false);
    }
    ++stepCount_;
    deliverEvents(firstEvent);
}

void PhysicsWorld::restingStep() {
    // What the whole step does when every body sleeps and nothing moved: no
    // pair is new, no contact changes, no island wakes and nothing is solved.
    contactLinksValid_ = false;
    if (!restingTriggersValid_) {
        restingTriggers_.clear();
        for (size_t k = 0; k < contacts.size(); ++k)
            if (contacts[k].isTrigger && contacts[k].touching) restingTriggers_.push_back(k);
        restingTriggersValid_ = true;
    }
    for (size_t k : restingTriggers_)
        events_.push_back(triggerEvent(contacts[k], PhysicsEvent::Kind::triggerStayed));
    finishKinematicMoves();
    for (size_t i = 0; i < bodies.size(); ++i)
        if (bodies[i].isAlive && bodies[i].isKinematic()) refreshProxy(int64_t(i), false);
}

void PhysicsWorld::deliverEvents(size_t from) {
    if (!onEvent) return;
    // The callback may add bodies or clear events; read by index against the live list.
    for (size_t i = from; i < events_.size(); ++i) {
        PhysicsEvent e = events_[i];
        onEvent(e);
    }
}

bool PhysicsWorld::shouldCollide(int64_t i, int64_t j) const {
    const Body& a = bodies[size_t(i)];
    const Body& b = bodies[size_t(j)];
    const Shape* sa = bodyScene[size_t(i)].shape.get();
    const Shape* sb = bodyScene[size_t(j)].shape.get();
    if (!sa || !sb) return false;
    if ((a.layer & b.mask) == 0 || (a.mask & b.layer) == 0) return false;
    if (a.isTrigger && b.isTrigger) return false;
    if (!a.isDynamic() && !b.isDynamic()) {
        if (!a.isTrigger && !b.isTrigger) return false;
        if (!a.isKinematic() && !b.isKinematic()) return false;
    }
    if (sa->as<Shape::Mesh>() && sb->as<Shape::Mesh>()) return false;
    if (a.group != 0 && a.group == b.group) return false;
    if (!jointPairs.empty() && jointPairs.contains(pairKey(i, j))) return false;
    return true;
}

void PhysicsWorld::findNewPairs() {
    if (movedProxies.empty()) return;
    // The lists swap, so both keep their storage.
    std::vector<int64_t>& moved = movedScratch_;
    std::swap(moved, movedProxies);
    movedProxies.clear();
    for (int64_t m : moved) bodies[size_t(m)].queued = false;
    std::sort(moved.begin(), moved.end());

    const PhysicsWorld& world = *this;
    std::vector<std::vector<uint64_t>>& found = pairScratch_;
    if (found.size() < moved.size()) found.resize(moved.size());
    parallelStage(0, int64_t(moved.size()), 32, "physics pairs", [&](int64_t from, int64_t to) {
        for (int64_t k = from; k < to; ++k) {
            std::vector<uint64_t>& keys = found[size_t(k)];
            keys.clear();
            int64_t m = moved[size_t(k)];
            const Body& body = world.bodies[size_t(m)];
            if (!body.isAlive || !body.proxy) continue;
            world.tree.query(body.fatBox, [&](int64_t o) {
                if (o == m || !world.shouldCollide(m, o)) return;
                uint64_t key = pairKey(m, o);
                if (!world.contactKeys.contains(key)) keys.push_back(key);
            });
        }
    });

    std::vector<uint64_t>& keys = pairKeys_;
    keys.clear();
    for (size_t k = 0; k < moved.size(); ++k) keys.insert(keys.end(), found[k].begin(), found[k].end());
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    for (uint64_t key : keys) {
        contactKeys.insert(key);
        Contact c;
        c.a = int64_t(key >> 32);
        c.b = int64_t(key & 0xFFFFFFFFu);
        c.key = key;
        const Body& a = bodies[size_t(c.a)];
        const Body& b = bodies[size_t(c.b)];
        c.isTrigger = a.isTrigger || b.isTrigger;
        // Frictions are finite and not negative; a product that overflows is taken in double.
        const float product = a.material.friction * b.material.friction;
        c.friction = std::isfinite(product) ? std::sqrt(product)
                                            : float(std::sqrt(double(a.material.friction) * b.material.friction));
        c.restitution = std::max(a.material.restitution, b.material.restitution);
        contacts.push_back(c);
    }
}

PhysicsEvent PhysicsWorld::endEvent(const Contact& c) const {
    if (c.isTrigger) return triggerEvent(c, PhysicsEvent::Kind::triggerExited);
    PhysicsEvent e;
    e.kind = PhysicsEvent::Kind::collisionEnded;
    e.bodyA = idOf(c.a);
    e.bodyB = idOf(c.b);
    e.entityA = bodyScene[size_t(c.a)].entity;
    e.entityB = bodyScene[size_t(c.b)].entity;
    return e;
}

PhysicsEvent PhysicsWorld::triggerEvent(const Contact& c, PhysicsEvent::Kind kind) const {
    int64_t first = bodies[size_t(c.a)].isTrigger ? c.a : c.b;
    int64_t second = first == c.a ? c.b : c.a;
    PhysicsEvent e;
    e.kind = kind;
    e.bodyA = idOf(first);
    e.bodyB = idOf(second);
    e.entityA = bodyScene[size_t(first)].entity;
    e.entityB = bodyScene[size_t(second)].entity;
    return e;
}

void PhysicsWorld::updateContacts(float dt) {
    contactLinksValid_ = false;
    bool anyActive = false;
    for (const Contact& c : contacts)
        if (movingAndAwake(bodies[size_t(c.a)]) || movingAndAwake(bodies[size_t(c.b)])) {
            anyActive = true;
            break;
        }
    if (!anyActive) {
        // Every contact is frozen: only touching triggers report.
        for (const Contact& c : contacts)
            if (c.isTrigger && c.touching) events_.push_back(triggerEvent(c, PhysicsEvent::Kind::triggerStayed));
        return;
    }
    const PhysicsWorld& world = *this;
    // A body's placed shape is made by the first job that needs it; making
    // it reads only the body, so the result is the same whichever thread does.
    const size_t bodyCount = bodies.size();
    if (bodyConvexCapacity_ < bodyCount) {
        bodyConvexCapacity_ = std::max(bodyCount, 2 * bodyConvexCapacity_);
        bodyConvexState_ = std::make_unique<std::atomic<uint8_t>[]>(bodyConvexCapacity_);
    }
    bodyConvexes_.resize(bodyCount);
    bodyHasConvex_.resize(bodyCount);
    std::atomic<uint8_t>* convexState = bodyConvexState_.get();
    for (size_t i = 0; i < bodyCount; ++i) convexState[i].store(0, std::memory_order_relaxed);
    auto convexOf = [&](int64_t i) -> const WorldConvex* {
        enum : uint8_t { none, making, made };
        std::atomic<uint8_t>& state = convexState[size_t(i)];
        uint8_t expected = none;
        if (state.load(std::memory_order_acquire) != made) {
            if (state.compare_exchange_strong(expected, making, std::memory_order_acquire)) {
                const Shape* shape = world.bodyScene[size_t(i)].shape.get();
                bodyHasConvex_[size_t(i)] =
                    shape && WorldConvex::assign(*shape, world.bodies[size_t(i)].shapePose(), bodyConvexes_[size_t(i)]);
                state.store(made, std::memory_order_release);
            } else {
                while (state.load(std::memory_order_acquire) != made) std::this_thread::yield();
            }
        }
        return bodyHasConvex_[size_t(i)] ? &bodyConvexes_[size_t(i)] : nullptr;
    };

    // What one contact reports and keeps of its update: its event, touching
    // flag and closing speed. Reads only the contact, its bodies and the update.
    auto steadyAcceleration = [&](const Body& b) {
        return b.isDynamic() && b.isAwake ? gravity * b.gravityScale + b.force * b.invMass : vec3();
    };
    auto settle = [this](Contact& c, ContactUpdate& u) {
        u.hasEvent = false;
        auto report = [&](const PhysicsEvent& e) {
            u.event = e;
            u.hasEvent = true;
        };
        switch (u.kind) {
        case ContactUpdate::Kind::separated:
            if (c.touching) report(endEvent(c));
            return;
        case ContactUpdate::Kind::inactive:
            if (c.isTrigger && c.touching) report(triggerEvent(c, PhysicsEvent::Kind::triggerStayed));
            return;
        case ContactUpdate::Kind::updated:
            break;
        }
        if (c.isTrigger) {
            if (u.touching && c.touching)
                report(triggerEvent(c, PhysicsEvent::Kind::triggerStayed));
            else if (u.touching)
                report(triggerEvent(c, PhysicsEvent::Kind::triggerEntered));
            else if (c.touching)
                report(triggerEvent(c, PhysicsEvent::Kind::triggerExited));
            c.touching = u.touching;
            return;
        }
        const ManifoldPoint* deepest = u.deepest >= 0 ? &u.points[size_t(u.deepest)] : nullptr;
        const float approach = u.approach;
        if (u.touching && !c.touching) {
            // The same pair as the ending event, with the point of contact.
            PhysicsEvent e = endEvent(c);
            e.kind = PhysicsEvent::Kind::collisionBegan;
            e.point = deepest->position;
            e.normal = deepest->normal;
            e.speed = std::max(approach, c.closingSpeed);
            report(e);
            c.closingSpeed = 0;
        } else if (u.touching) {
            c.closingSpeed = 0;
        } else if (c.touching) {
            report(endEvent(c));
            c.closingSpeed = approach;
        } else {
            c.closingSpeed = approach;
        }
        c.touching = u.touching;
    };

    const float speculative = speculativeDistance, slop = linearSlop;
    // The updates keep their storage from step to step. Whether an active
    // solid contact keeps its last manifold reads only its own pair; the
    // deepest point and its approach speed read only the snapshot, so the
    // workers find them. A batch with an event or a separated contact is
    // marked for the pass in index order below.
    constexpr int64_t batch = 16;
    std::vector<ContactUpdate>& updates = contactUpdates_;
    updates.resize(contacts.size());
    std::vector<ContactLink>& links = contactLinks_;
    links.resize(contacts.size());
    std::vector<uint8_t>& busy = contactBatchBusy_;
    busy.assign(size_t((int64_t(contacts.size()) + batch - 1) / batch), 0);
    parallelStage(0, int64_t(contacts.size()), batch, "narrowphase", [&](int64_t from, int64_t to) {
        for (int64_t k = from; k < to; ++k) {
            Contact& c = contacts[size_t(k)];
            const Body& a = world.bodies[size_t(c.a)];
            const Body& b = world.bodies[size_t(c.b)];
            Pose relative;
            bool reuse = false;
            if (!c.isTrigger && (movingAndAwake(a) || movingAndAwake(b))) {
                relative = relativePose(a, b);
                const float reach = world.bodyScene[size_t(c.b)].shape->extent() + length(b.shapeOffset.position);
                reuse = keepsManifold(c, relative, reach);
            }
            ContactUpdate& u = updates[size_t(k)];
            narrowphase(
                u, c, a, b, *world.bodyScene[size_t(c.a)].shape, *world.bodyScene[size_t(c.b)].shape,
                [&] { return std::pair(convexOf(c.a), convexOf(c.b)); }, dt, speculative, slop, reuse, relative);
            if (u.kind == ContactUpdate::Kind::updated && !c.isTrigger) {
                // Each job owns its contacts' records.
                c.points = u.points;
                c.cache = u.cache;
                for (size_t i = 0; i < u.points.size(); ++i)
                    if (u.deepest < 0 || u.points[i].separation < u.points[size_t(u.deepest)].separation)
                        u.deepest = int32_t(i);
                if (u.deepest >= 0) {
                    const ManifoldPoint& p = u.points[size_t(u.deepest)];
                    u.approach = std::max(0.0f, dot(p.normal, PhysicsWorld::pointVelocity(a, p.position) -
                                                                  PhysicsWorld::pointVelocity(b, p.position)));
                    // Still apart, the pair meets at the speed it reaches
                    // under its steady accelerations: the solver stops it
                    // within the step it touches, before the next measure.
                    // Never faster than the solver lets two bodies close,
                    // since a finite force on a light body can overflow.
                    if (u.approach > 0 && p.separation > 0) {
                        const float closing = dot(p.normal, steadyAcceleration(a) - steadyAcceleration(b));
                        const float reach = std::max(u.approach, 2 * PhysicsWorld::maxLinearSpeed);
                        u.approach = std::min(
                            std::sqrt(std::max(0.0f, u.approach * u.approach + 2 * closing * p.separation)), reach);
                    }
                }
            }
            settle(c, u);
            links[size_t(k)] = {c.a, c.b, uint32_t(c.points.size()), c.touching, c.isTrigger};
            if (u.hasEvent || u.kind == ContactUpdate::Kind::separated) busy[size_t(from / batch)] = 1;
        }
    });

    // Events and keys in index order, from the marked batches only.
    bool anySeparated = false;
    for (size_t at = 0; at < busy.size(); ++at) {
        if (!busy[at]) continue;
        const size_t end = std::min(contacts.size(), (at + 1) * size_t(batch));
        for (size_t k = at * size_t(batch); k < end; ++k) {
            const ContactUpdate& u = updates[k];
            if (u.hasEvent) events_.push_back(u.event);
            if (u.kind == ContactUpdate::Kind::separated) {
                contactKeys.erase(contacts[k].key);
                anySeparated = true;
            }
        }
    }
    contactLinksValid_ = !anySeparated;
    if (anySeparated) {
        // Only when a contact separated do the records move; the new
        // manifolds are already in them.
        std::vector<int64_t>& target = contactTargets_;
        target.assign(contacts.size(), -1);
        int64_t kept = 0;
        for (size_t k = 0; k < contacts.size(); ++k)
            if (updates[k].kind != ContactUpdate::Kind::separated) target[k] = kept++;
        nextContacts_.resize(size_t(kept));
        parallelStage(0, int64_t(contacts.size()), 256, "contact merge", [&](int64_t from, int64_t to) {
            for (int64_t k = from; k < to; ++k)
                if (target[size_t(k)] >= 0) nextContacts_[size_t(target[size_t(k)])] = contacts[size_t(k)];
        });
        std::swap(contacts, nextContacts_);
    }
}

int64_t PhysicsWorld::findRoot(int64_t i) {
    while (islandParent[size_t(i)] != i) {
        islandParent[size_t(i)] = islandParent[size_t(islandParent[size_t(i)])];
        i = islandParent[size_t(i)];
    }
    return i;
}

void PhysicsWorld::buildIslandsAndWake() {
    islandParent.resize(bodies.size());
    for (size_t i = 0; i < bodies.size(); ++i) islandParent[i] = int64_t(i);
    auto unite = [&](int64_t a, int64_t b) {
        int64_t ra = findRoot(a), rb = findRoot(b);
        if (ra != rb) islandParent[size_t(std::max(ra, rb))] = std::min(ra, rb);
    };
    forEachContactLink([&](size_t, const ContactLink& c) {
        if (c.touching && !c.isTrigger && bodies[size_t(c.a)].isDynamic() && bodies[size_t(c.b)].isDynamic())
            unite(c.a, c.b);
    });
    for (const JointData& j : joints)
        if (j.isAlive && bodies[size_t(j.a)].isDynamic() && bodies[size_t(j.b)].isDynamic()) unite(j.a, j.b);

    std::vector<uint8_t>& awakeRoot = awakeRoot_;
    awakeRoot.assign(bodies.size(), 0);
    for (size_t i = 0; i < bodies.size(); ++i) {
        const Body& b = bodies[i];
        if (b.isAlive && b.isDynamic() && b.isAwake) awakeRoot[size_t(findRoot(int64_t(i)))] = 1;
    }
    forEachContactLink([&](size_t, const ContactLink& c) {
        if (!c.touching || c.isTrigger) return;
        Body& a = bodies[size_t(c.a)];
        Body& b = bodies[size_t(c.b)];
        int64_t dynamicIndex = -1;
        if (a.isKinematic() && a.isAwake && b.isDynamic()) dynamicIndex = c.b;
        if (b.isKinematic() && b.isAwake && a.isDynamic()) dynamicIndex = c.a;
        if (dynamicIndex < 0) return;
        awakeRoot[size_t(findRoot(dynamicIndex))] = 1;
        bodies[size_t(dynamicIndex)].sleepTime = 0;
    });
    for (size_t i = 0; i < bodies.size(); ++i) {
        const Body& b = bodies[i];
        if (b.isAlive && b.isDynamic() && !b.isAwake && awakeRoot[size_t(findRoot(int64_t(i)))]) wake(int64_t(i));
    }
}

void PhysicsWorld::updateSleep(float dt) {
    const float linear2 = sleepLinearVelocity * sleepLinearVelocity;
    const float angular2 = sleepAngularVelocity * sleepAngularVelocity;
    // Standing alone (without the island stage of this step) every body is its own island.
    for (size_t i = islandParent.size(); i < bodies.size(); ++i) islandParent.push_back(int64_t(i));
    std::vector<float>& islandMinimum = islandMinimum_;
    islandMinimum.assign(bodies.size(), std::numeric_limits<float>::infinity());
    for (size_t i = 0; i < bodies.size(); ++i) {
        Body& b = bodies[i];
        if (!b.isAlive || !b.isDynamic() || !b.isAwake) continue;
        if (!b.allowSleep || lengthSquared(b.linearVelocity) > linear2 || lengthSquared(b.angularVelocity) > angular2)
            b.sleepTime = 0;
        else
            b.sleepTime += dt;
        float& minimum = islandMinimum[size_t(findRoot(int64_t(i)))];
        minimum = std::min(minimum, b.sleepTime);
    }
    for (size_t i = 0; i < bodies.size(); ++i) {
        Body& b = bodies[i];
        if (!b.isAlive || !b.isAwake) continue;
        if (b.isDynamic()) {
            if (islandMinimum[size_t(findRoot(int64_t(i)))] >= timeToSleep) {
                b.isAwake = false;
                b.linearVelocity = b.angularVelocity = {};
                // Its island rested through this step too: it sleeps where
                // the step began, where its contacts were found, so a
                // settled stack does not keep the last step's creep.
                b.pose = b.previousPose;
                b.updateDerived();
            }
        } else if (b.isKinematic() && b.linearVelocity == vec3() && b.angularVelocity == vec3() &&
                   !b.kinematicTarget) {
            b.isAwake = false;
        }
    }
}

void PhysicsWorld::removeContacts(int64_t index) {
    restingTriggersValid_ = false;
    std::vector<PhysicsEvent> ended;
    size_t kept = 0;
    for (size_t k = 0; k < contacts.size(); ++k) {
        const Contact& c = contacts[k];
        if (c.a == index || c.b == index) {
            contactKeys.erase(c.key);
            if (c.touching) ended.push_back(endEvent(c));
            continue;
        }
        if (kept != k) contacts[kept] = c;
        ++kept;
    }
    contacts.resize(kept);
    events_.insert(events_.end(), ended.begin(), ended.end());
}

} // namespace quarn
