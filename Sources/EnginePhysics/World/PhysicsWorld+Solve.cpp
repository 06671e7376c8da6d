#include "EnginePhysics/World/PhysicsWorld.h"

#include "EngineCore/Diagnostics/Profiler.h"
#include "EngineScene/Jobs/JobSystem.h"

#include <algorithm>
#include <numeric>

namespace quarn {

SolverSettings PhysicsWorld::solverSettings(float dt) const {
    SolverSettings s;
    s.substeps = substeps > 1 ? substeps : 1;
    s.velocityIterations = velocityIterations;
    s.h = dt / float(s.substeps);
    float cap = 0.25f / s.h;
    float contactHz = cap < contactHertz ? cap : contactHertz;
    s.softness = Softness::make(contactHz, contactDampingRatio, s.h);
    float jointHz = cap < 2 * contactHz ? cap : 2 * contactHz;
    s.jointSoftness = Softness::make(jointHz, jointDampingRatio, s.h);
    s.gravity = gravity;
    s.linearSlop = linearSlop;
    s.restitutionThreshold = restitutionThreshold;
    return s;
}

SolverPlanner PhysicsWorld::solverPlannerInputs() const {
    SolverPlanner planner(bodies.size());
    for (size_t i = 0; i < bodies.size(); ++i) {
        const Body& b = bodies[i];
        planner.isDynamic[i] = b.isAlive && b.isDynamic();
        planner.active[i] = b.isAlive && b.isDynamic() && b.isAwake;
    }
    auto awakeDynamic = [&](int64_t i) {
        const Body& b = bodies[size_t(i)];
        return b.isAlive && b.isDynamic() && b.isAwake;
    };
    planner.contacts.reserve(contacts.size());
    forEachContactLink([&](size_t k, const ContactLink& c) {
        if (c.isTrigger || c.pointCount == 0) return;
        if (!awakeDynamic(c.a) && !awakeDynamic(c.b)) return;
        planner.contacts.push_back({int64_t(k), c.a, c.b, 2 * int64_t(c.pointCount)});
    });
    for (size_t k = 0; k < joints.size(); ++k) {
        const JointData& j = joints[k];
        if (!j.isAlive || (!awakeDynamic(j.a) && !awakeDynamic(j.b))) continue;
        planner.joints.push_back({int64_t(k), j.a, j.b});
    }
    return planner;
}

namespace {

SolverPlan linkedUnits(SolverPlanner& planner) {
    for (const SolverPlanner::PlannedContact& c : planner.contacts) planner.link(c.a, c.b);
    for (const SolverPlanner::PlannedJoint& j : planner.joints) planner.link(j.a, j.b);
    return planner.units();
}

} // namespace

SolverPlan PhysicsWorld::planSolverUnits() const {
    SolverPlanner planner = solverPlannerInputs();
    return linkedUnits(planner);
}

const SolverPlan& PhysicsWorld::plannedUnits() {
    SolverPlanner planner = solverPlannerInputs();
    if (hasPlan_ && planner.active == planInputs_.active && planner.isDynamic == planInputs_.isDynamic &&
        planner.contacts == planInputs_.contacts && planner.joints == planInputs_.joints)
        return plan_;
    planInputs_.active = planner.active;
    planInputs_.isDynamic = planner.isDynamic;
    planInputs_.contacts = planner.contacts;
    planInputs_.joints = planner.joints;
    plan_ = linkedUnits(planner);
    hasPlan_ = true;
    return plan_;
}

void PhysicsWorld::solveUnits(const SolverPlan& plan, const SolverSettings& settings) {
    std::vector<size_t> order(plan.units.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t x, size_t y) { return plan.units[x].work > plan.units[y].work; });
    std::span<const Body> worldBodies(bodies);
    std::span<const Contact> worldContacts(contacts);
    std::span<const JointData> worldJoints(joints);
    std::span<const int32_t> local(plan.local);
    // Islands of earlier steps lend their storage: no fresh pages each step.
    std::vector<SolverIsland>& spare = spareIslands_;
    spare.resize(std::max(spare.size(), order.size()));
    solvedBoxes_.resize(bodies.size());
    solvedBoxState_.assign(bodies.size(), 0);
    // Units share no member, joint or contact, and read no other unit's
    // members, so each writes back as soon as it is solved.
    jobs->parallelFor(0, int64_t(order.size()), 1, "solve islands", [&](int64_t from, int64_t to) {
        for (int64_t i = from; i < to; ++i) {
            SolverIsland& island = spare[size_t(i)];
            const SolverUnit& unit = plan.units[order[size_t(i)]];
            island.assign(unit, worldBodies, worldContacts, worldJoints, local, settings);
            island.solve();
            writeBack(unit, island);
        }
    });
}

void PhysicsWorld::solve(float dt) {
    SolverSettings settings = solverSettings(dt);
    const SolverPlan& plan = Profiler::scope("solver islands", [&]() -> const SolverPlan& { return plannedUnits(); });
    solveUnits(plan, settings);
    const float h = settings.h;
    for (Body& b : bodies) {
        if (!b.isAlive || !b.isAwake || !b.isKinematic()) continue;
        for (int64_t s = 0; s < settings.substeps; ++s) {
            b.center += b.linearVelocity * h;
            b.pose.rotation = integrated(b.pose.rotation, b.angularVelocity, h);
            b.pose.position = b.center - b.pose.rotation * b.localCenter;
            b.updateDerived();
        }
    }
    finishKinematicMoves();
}

void PhysicsWorld::writeBack(const SolverUnit& unit, const SolverIsland& island) {
    for (size_t k = 0; k < unit.members.size(); ++k) {
        const size_t i = size_t(unit.members[k]);
        Body& b = bodies[i];
        b = island.bodies[k];
        // What the proxy refresh at the end of the step needs, found here in
        // parallel; only the continuous sweep moves a body in between.
        if (const Shape* shape = bodyScene[i].shape.get()) {
            solvedBoxes_[i] = shape->bounds(b.shapePose());
            solvedBoxState_[i] = b.proxy && b.fatBox.contains(solvedBoxes_[i]) ? 1 : 2;
        }
    }
    for (size_t k = 0; k < unit.joints.size(); ++k) {
        JointData& j = joints[size_t(unit.joints[k])];
        int64_t a = j.a, b = j.b;
        j = island.joints[k];
        j.a = a;
        j.b = b;
    }
    for (const ContactSolution& c : island.contacts) {
        Contact& contact = contacts[size_t(c.contact)];
        for (uint32_t p = 0; p < c.pointCount; ++p) contact.points[p].normalImpulse = c.normalImpulse[p];
        contact.tangentImpulse = c.tangentImpulse;
        contact.twistImpulse = c.twistImpulse;
    }
}

void PhysicsWorld::finishKinematicMoves() {
    for (Body& b : bodies) {
        if (!b.isAlive || b.isStatic()) continue;
        b.force = b.torque = {};
        if (!b.isKinematic()) continue;
        b.carryLinear = b.kinematicTarget ? b.linearVelocity : vec3();
        b.carryAngular = b.kinematicTarget ? b.angularVelocity : vec3();
        if (b.kinematicTarget) {
            b.pose = *b.kinematicTarget;
            b.kinematicTarget.reset();
            b.linearVelocity = b.angularVelocity = {};
            b.updateDerived();
        }
    }
}

} // namespace quarn
