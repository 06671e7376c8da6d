/*
 * Runs the 2D simulation in steps of fixed length and works out poses between them. advance()
 * banks frame time and spends it in calls of step(), which finds pairs, updates contacts, builds
 * islands, solves, then updates sleep. That order matters: waking must come before the solver, and
 * the sleep update reads the island forest built earlier in the same step. The pose saved at the
 * start of a step and the time left in the accumulator are what interpolation blends with.
 */
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Diagnostics/Profiler.h"
#include "EnginePhysics/Physics2D/PhysicsWorld2D.h"
#include "EnginePhysics/World/PhysicsLog.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarn {

int PhysicsWorld2D::advance(float frameTime) {
    clearEvents();
    mendSettings();
    if (!(fixedTimestep > 0)) {
        // Steps of no length would be counted without running.
        accumulator = 0;
        return 0;
    }
    if (!std::isfinite(frameTime)) frameTime = 0;
    accumulator += std::max(frameTime, 0.f);
    int n = 0;
    for (;;) {
        // The small tolerance lets a step run when rounding leaves the sum just short: with a step
        // of 0.02, an accumulator of 0.019999 still counts as full. The clamp below then keeps the
        // remainder from going negative.
        if (fixedTimestep > accumulator + fixedTimestep * 0.0001f) return n;
        // A backlog beyond the limit is dropped, not carried over. With a limit of 4, a step of
        // 0.02 and a frame of 0.1, four steps run and the last 0.02 is lost.
        if (n == maxStepsPerAdvance) {
            accumulator = 0;
            return n;
        }
        accumulator = std::max(accumulator - fixedTimestep, 0.f);
        step(fixedTimestep);
        ++n;
    }
}

void PhysicsWorld2D::step(float h) {
    if (!(h > 0)) return;
    if (!(h <= maxStepLength)) {
        EngineLog::warning([&] { return "PhysicsWorld2D: refused a step longer than one second"; }, physicsLog);
        return;
    }
    mendSettings();
    const size_t firstEvent = events_.size();
    // Sleeping bodies are included, so their two poses become equal and interpolation leaves them
    // in place.
    for (size_t i = 1; i < bodies.size(); ++i) {
        Body2D& b = bodies[i];
        if (b.isAlive && !b.isStatic()) b.previousPose = b.pose;
    }
    findNewPairs();
    updateContacts(h);
    Profiler::scope("islands", [&] { buildIslandsAndWake(); });
    Profiler::scope("solver", [&] { solve(h); });
    Profiler::scope("sleep update", [&] { updateSleep(h); });
    for (size_t i = 1; i < bodies.size(); ++i) {
        const Body2D& b = bodies[i];
        if (b.isAlive && ((b.isAwake && !b.isStatic()) || b.isKinematic())) refreshProxies(int64_t(i), false);
    }
    ++stepCount_;
    // The list size is read again on each pass, so events appended by a callback are delivered
    // too.
    if (onEvent)
        for (size_t k = firstEvent; k < events_.size(); ++k) {
            // Copied: the callback may change the world and so the list.
            PhysicsEvent2D e = events_[k];
            onEvent(e);
        }
}

// Halves the path while climbing: with 5 under 3 and 3 under root 1, looking up 5 hangs it
// directly under 1.
int32_t PhysicsWorld2D::findRoot(int32_t i) {
    while (islandParent[size_t(i)] != i) {
        int32_t grand = islandParent[size_t(islandParent[size_t(i)])];
        islandParent[size_t(i)] = grand;
        i = grand;
    }
    return i;
}

void PhysicsWorld2D::buildIslandsAndWake() {
    const size_t n = bodies.size();
    islandParent.resize(n);
    for (size_t i = 0; i < n; ++i) islandParent[i] = int32_t(i);
    wakeRoot_.assign(n, 0);
    auto unite = [&](int32_t a, int32_t b) {
        // Static and kinematic bodies join no island, so two stacks on one floor can sleep
        // separately.
        if (!bodies[size_t(a)].isDynamic() || !bodies[size_t(b)].isDynamic()) return;
        int32_t ra = findRoot(a), rb = findRoot(b);
        if (ra == rb) return;
        // The lower index becomes the root, so the root does not depend on the order of contacts.
        if (ra < rb)
            islandParent[size_t(rb)] = ra;
        else
            islandParent[size_t(ra)] = rb;
    };
    for (const Contact2D& c : contacts)
        if (c.touching && !c.isTrigger) unite(c.a, c.b);
    for (const JointData2D& j : joints)
        if (j.isAlive) unite(j.a, j.b);
    // Marked only after every union, because a later union could replace a marked root.
    for (size_t i = 0; i < n; ++i) {
        const Body2D& b = bodies[i];
        if (b.isAlive && b.isDynamic() && b.isAwake) wakeRoot_[size_t(findRoot(int32_t(i)))] = 1;
    }
    for (const Contact2D& c : contacts) {
        if (!c.touching || c.isTrigger) continue;
        for (int side = 0; side < 2; ++side) {
            int32_t k = side ? c.b : c.a, d = side ? c.a : c.b;
            Body2D& dyn = bodies[size_t(d)];
            if (bodies[size_t(k)].isKinematic() && bodies[size_t(k)].isAwake && dyn.isDynamic()) {
                wakeRoot_[size_t(findRoot(d))] = 1;
                dyn.sleepTime = 0;
            }
        }
    }
    for (size_t i = 0; i < n; ++i) {
        Body2D& b = bodies[i];
        if (b.isAlive && b.isDynamic() && !b.isAwake && wakeRoot_[size_t(findRoot(int32_t(i)))]) {
            b.isAwake = true;
            b.sleepTime = 0;
        }
        // Only a body awake in a step can have moved: the scene sync copies
        // out and smooths these alone.
        if (b.isAlive && !b.isStatic() && b.isAwake && b.entity) noteMoved(int64_t(i));
    }
}

// An island sleeps by its least rested member: with times 0.6 and 0.1 and a timeToSleep of 0.5,
// both stay awake.
void PhysicsWorld2D::updateSleep(float h) {
    const size_t n = bodies.size();
    minSleep_.assign(n, std::numeric_limits<float>::infinity());
    const float linear2 = sleepLinearVelocity * sleepLinearVelocity;
    const float angular2 = sleepAngularVelocity * sleepAngularVelocity;
    for (size_t i = 0; i < n; ++i) {
        Body2D& b = bodies[i];
        if (!b.isAlive || !b.isDynamic() || !b.isAwake) continue;
        if (!b.allowSleep || lengthSquared2(b.linearVelocity) > linear2 ||
            b.angularVelocity * b.angularVelocity > angular2)
            b.sleepTime = 0;
        else
            b.sleepTime += h;
        float& m = minSleep_[size_t(findRoot(int32_t(i)))];
        m = std::min(m, b.sleepTime);
    }
    for (size_t i = 0; i < n; ++i) {
        Body2D& b = bodies[i];
        if (!b.isAlive || !b.isAwake) continue;
        if (b.isKinematic()) {
            if (b.linearVelocity.x == 0 && b.linearVelocity.y == 0 && b.angularVelocity == 0 && !b.kinematicTarget)
                b.isAwake = false;
        } else if (b.isDynamic() && minSleep_[size_t(findRoot(int32_t(i)))] >= timeToSleep) {
            b.isAwake = false;
            b.linearVelocity = {};
            b.angularVelocity = 0;
        }
    }
}

float PhysicsWorld2D::interpolationAlpha() const {
    if (!(fixedTimestep > 0)) return 1;
    return std::min(accumulator / fixedTimestep, 1.f);
}

// Blends cosine and sine, then normalises: halfway from 0 to 90 degrees gives (0.5, 0.5), scaled
// to 45 degrees. Opposite rotations cancel to length 0 at the middle, where the newer rotation is
// used.
Pose2D PhysicsWorld2D::interpolated(int64_t index, float a) const {
    const Body2D& b = bodies[size_t(index)];
    if (b.isStatic() || b.previousPose == b.pose || !std::isfinite(a)) return b.pose;
    const Pose2D& p = b.previousPose;
    vec2 position = p.position + (b.pose.position - p.position) * a;
    float c = p.rotation.c + a * (b.pose.rotation.c - p.rotation.c);
    float s = p.rotation.s + a * (b.pose.rotation.s - p.rotation.s);
    float l = std::sqrt(c * c + s * s);
    Rot2 r = l > 1e-9f ? Rot2(c / l, s / l) : b.pose.rotation;
    return {position, r};
}

std::optional<Pose2D> PhysicsWorld2D::interpolatedPose(Body2DID id, std::optional<float> alpha) const {
    int64_t i = liveIndex(id);
    if (i < 0) return std::nullopt;
    return interpolated(i, alpha.value_or(interpolationAlpha()));
}

} // namespace quarn
