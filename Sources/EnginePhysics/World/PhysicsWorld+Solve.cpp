/*
 * Runs the solver part of a step. The awake bodies with their contacts and joints are grouped into
 * units that share nothing writable, the units are solved in parallel, and each result is copied
 * back to the world arrays as soon as it is ready. Kinematic bodies are advanced afterwards and
 * set exactly on their targets. The plan is reused while its inputs stay the same, and scratch
 * storage is kept between steps. Results that are not finite are left out by the workers and
 * reported once the parallel part is over.
 */
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EnginePhysics/World/PhysicsWorldStages.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Diagnostics/Profiler.h"
#include "EnginePhysics/World/PhysicsLog.h"
#include "EngineScene/Jobs/JobSystem.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace quarn {

SolverSettings PhysicsWorld::solverSettings(float dt) const {
    SolverSettings s;
    s.substeps = substeps > 1 ? substeps : 1;
    s.velocityIterations = velocityIterations;
    s.h = dt / float(s.substeps);
    // No spring may be faster than a quarter of the substep rate. With dt 1/60 and 4 substeps, h
    // is 1/240 and the cap 60 Hz, so a contactHertz of 30 stands and joints get 60; with one
    // substep the cap of 15 holds both.
    float cap = 0.25f / s.h;
    float contactHz = cap < contactHertz ? cap : contactHertz;
    s.softness = Softness::make(contactHz, contactDampingRatio, s.h);
    float jointHz = cap < 2 * contactHz ? cap : 2 * contactHz;
    s.jointSoftness = Softness::make(jointHz, jointDampingRatio, s.h);
    s.gravity = gravity;
    s.linearSlop = linearSlop;
    s.restitutionThreshold = restitutionThreshold;
    s.maxLinearSpeed = maxLinearSpeed;
    return s;
}

SolverPlanner PhysicsWorld::solverPlannerInputs() const {
    SolverPlanner planner;
    fillPlannerInputs(planner);
    return planner;
}

// Bodies are entered by world index, dead and sleeping ones too, so the planner's arrays line up
// with `bodies`.
void PhysicsWorld::fillPlannerInputs(SolverPlanner& planner) const {
    planner.reset(bodies.size());
    for (size_t i = 0; i < bodies.size(); ++i) {
        const Body& b = bodies[i];
        planner.isDynamic[i] = b.isAlive && b.isDynamic();
        planner.active[i] = b.isAlive && b.isDynamic() && b.isAwake;
    }
    // A contact or joint is planned when at least one end passes this test. Links among only
    // sleeping, static or kinematic bodies are left out.
    auto awakeDynamic = [&](int64_t i) {
        const Body& b = bodies[size_t(i)];
        return b.isAlive && b.isDynamic() && b.isAwake;
    };
    planner.contacts.reserve(contacts.size());
    forEachContactLink([&](size_t k, const ContactLink& c) {
        // Triggers are never solved, and a contact without points has nothing to push on.
        if (c.isTrigger || c.pointCount == 0) return;
        if (!awakeDynamic(c.a) && !awakeDynamic(c.b)) return;
        planner.contacts.push_back({int64_t(k), c.a, c.b, 2 * int64_t(c.pointCount)});
    });
    for (size_t k = 0; k < joints.size(); ++k) {
        const JointData& j = joints[k];
        if (!j.isAlive || (!awakeDynamic(j.a) && !awakeDynamic(j.b))) continue;
        planner.joints.push_back({int64_t(k), j.a, j.b});
    }
}

namespace {

// The links must all be made before units reads the groups out, or bodies that touch could land in
// different units and be written by two threads.
void linkedUnits(SolverPlanner& planner, SolverPlan& plan) {
    for (const SolverPlanner::PlannedContact& c : planner.contacts) planner.link(c.a, c.b);
    for (const SolverPlanner::PlannedJoint& j : planner.joints) planner.link(j.a, j.b);
    planner.units(plan);
}

} // namespace

// Plans afresh on each call and leaves the stored plan alone, unlike plannedUnits.
SolverPlan PhysicsWorld::planSolverUnits() const {
    SolverPlanner planner = solverPlannerInputs();
    SolverPlan plan;
    linkedUnits(planner, plan);
    return plan;
}

// The returned plan belongs to the world and is overwritten by the next call whose inputs differ.
const SolverPlan& PhysicsWorld::plannedUnits() {
    SolverPlanner& planner = plannerScratch_;
    fillPlannerInputs(planner);
    // The plan rests on who is linked to whom and not on poses or velocities, so a settled scene
    // passes this test step after step. Anything new that fillPlannerInputs feeds to the planner
    // must be compared and stored here too.
    if (hasPlan_ && planner.active == planInputs_.active && planner.isDynamic == planInputs_.isDynamic &&
        planner.contacts == planInputs_.contacts && planner.joints == planInputs_.joints)
        return plan_;
    planInputs_.active = planner.active;
    planInputs_.isDynamic = planner.isDynamic;
    planInputs_.contacts = planner.contacts;
    planInputs_.joints = planner.joints;
    linkedUnits(planner, plan_);
    hasPlan_ = true;
    return plan_;
}

void PhysicsWorld::solveUnits(const SolverPlan& plan, const SolverSettings& settings) {
    std::vector<size_t>& order = unitOrder_;
    order.resize(plan.units.size());
    solvedUnits_ = int64_t(plan.units.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // Heaviest first, ties in unit order: the order a stable sort gives,
    // without the buffer it allocates on every call.
    std::sort(order.begin(), order.end(), [&](size_t x, size_t y) {
        const auto wx = plan.units[x].work, wy = plan.units[y].work;
        return wx != wy ? wx > wy : x < y;
    });
    std::span<const Body> worldBodies(bodies);
    std::span<const Contact> worldContacts(contacts);
    std::span<const JointData> worldJoints(joints);
    std::span<const int32_t> local(plan.local);
    // Islands of earlier steps lend their storage: no fresh pages each step.
    std::vector<SolverIsland>& spare = spareIslands_;
    // Grows but never shrinks, so a step with few units does not throw away the buffers of a
    // busier one.
    spare.resize(std::max(spare.size(), order.size()));
    solvedBoxes_.resize(bodies.size());
    // 0 means no box was found this step, 1 that the new box still fits the fat box, 2 that it
    // does not or that there is no proxy.
    solvedBoxState_.assign(bodies.size(), 0);
    // Not cleared here: new entries start at zero, and the loop at the end resets each flag it
    // finds.
    unsolvedBodies_.resize(bodies.size());
    anyUnsolved_.store(false, std::memory_order_relaxed);
    // Units share no member, joint or contact, and read no other unit's
    // members, so each writes back as soon as it is solved.
    parallelStage(0, int64_t(order.size()), 1, "solve islands", [&](int64_t from, int64_t to) {
        for (int64_t i = from; i < to; ++i) {
            SolverIsland& island = spare[size_t(i)];
            // `i` is the place in the sorted order and picks the spare island; order[i] is the
            // unit. Each place belongs to one batch, so no two threads share an island.
            const SolverUnit& unit = plan.units[order[size_t(i)]];
            island.assign(unit, worldBodies, worldContacts, worldJoints, local, settings);
            island.solve(jobs.get(), &colouredPace_);
            writeBack(unit, island);
        }
    });
    if (!anyUnsolved_.load(std::memory_order_relaxed)) return;
    for (size_t i = 0; i < unsolvedBodies_.size(); ++i) {
        if (!unsolvedBodies_[i]) continue;
        // Reset before the check below, so a body already warned about does not stay marked into
        // later steps.
        unsolvedBodies_[i] = 0;
        BodySceneData& scene = bodyScene[i];
        if (scene.warnedNonFinite) continue;
        scene.warnedNonFinite = true;
        EngineLog::warning(
            [&] {
                return idOf(int64_t(i)).description() +
                       ": the solver's result turned non-finite (rows too ill-conditioned); it was left out and the body stopped";
            },
            physicsLog);
    }
}

// Islands are solved before kinematic bodies move, and targets are settled last, because
// finishKinematicMoves clears the velocities used in the loop.
void PhysicsWorld::solve(float dt) {
    SolverSettings settings = solverSettings(dt);
    const SolverPlan& plan = Profiler::scope("solver islands", [&]() -> const SolverPlan& { return plannedUnits(); });
    solveUnits(plan, settings);
    const float h = settings.h;
    for (Body& b : bodies) {
        if (!b.isAlive || !b.isAwake || !b.isKinematic()) continue;
        for (int64_t s = 0; s < settings.substeps; ++s) {
            // The center moves and the rotation turns first; the position then follows from both,
            // so the body spins about its center and not about its pose origin. At 2 m/s, four
            // substeps of 1/240 s move it about 0.033 m.
            b.center += b.linearVelocity * h;
            b.pose.rotation = integrated(b.pose.rotation, b.angularVelocity, h);
            b.pose.position = b.center - b.pose.rotation * b.localCenter;
            b.updateDerived();
        }
    }
    finishKinematicMoves();
}

namespace {

bool solvedLanesFinite(const vec3& v) { return isFinite(v); }

// Covers the world inverse inertia as well, because writeBack copies the whole body and a bad
// tensor would carry into the next step.
bool solvedBodyFinite(const Body& b) {
    const vec4& q = b.pose.rotation.vector;
    return solvedLanesFinite(b.pose.position) && solvedLanesFinite(b.center) && solvedLanesFinite(b.linearVelocity) &&
           solvedLanesFinite(b.angularVelocity) && solvedLanesFinite(b.invInertiaWorld.c0) &&
           solvedLanesFinite(b.invInertiaWorld.c1) && solvedLanesFinite(b.invInertiaWorld.c2) && std::isfinite(q.x) &&
           std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

bool solvedJointFinite(const JointData& j) {
    return solvedLanesFinite(j.linearImpulse) && solvedLanesFinite(j.angularImpulse) &&
           std::isfinite(j.hingeImpulse.x) && std::isfinite(j.hingeImpulse.y) && std::isfinite(j.axialImpulse) &&
           std::isfinite(j.swingImpulse) && std::isfinite(j.lowerImpulse) && std::isfinite(j.upperImpulse);
}

bool solvedContactFinite(const ContactSolution& c) {
    bool ok = std::isfinite(c.tangentImpulse.x) && std::isfinite(c.tangentImpulse.y) && std::isfinite(c.twistImpulse);
    // Only the first pointCount entries belong to this contact.
    for (uint32_t p = 0; p < c.pointCount; ++p) ok &= std::isfinite(c.normalImpulse[p]);
    return ok;
}

} // namespace

void PhysicsWorld::writeBack(const SolverUnit& unit, const SolverIsland& island) {
    // Rows so ill-conditioned (a speck of a body holding a heavy load on a
    // long arm, say) that their impulses overflow leave what turned
    // non-finite out: such a body keeps its pose and stops, such a
    // joint or contact lets go of its impulses; the main thread warns once
    // the step's solve is over.
    auto unsolved = [&](int64_t body) {
        // Batches on other threads may mark the same body.
        std::atomic_ref(unsolvedBodies_[size_t(body)]).store(1, std::memory_order_relaxed);
        anyUnsolved_.store(true, std::memory_order_relaxed);
    };
    // `k` counts within the unit, and unit.members[k] gives the world index of the body at
    // island.bodies[k].
    auto members = [&](int64_t from, int64_t to) {
        for (size_t k = size_t(from); k < size_t(to); ++k) {
            const size_t i = size_t(unit.members[k]);
            Body& b = bodies[i];
            // Tested before the copy, so the world's last finite pose survives. The skipped body
            // also keeps box state 0.
            if (!solvedBodyFinite(island.bodies[k])) {
                b.linearVelocity = b.angularVelocity = {};
                unsolved(int64_t(i));
                continue;
            }
            b = island.bodies[k];
            // What the proxy refresh at the end of the step needs, found here in
            // parallel; only the continuous sweep moves a body in between.
            if (const Shape* shape = bodyScene[i].shape.get()) {
                solvedBoxes_[i] = shape->bounds(b.shapePose());
                solvedBoxState_[i] = b.proxy && b.fatBox.contains(solvedBoxes_[i]) ? 1 : 2;
            }
        }
    };
    // Members are written to their own slots only; a large island (solved
    // alone on many threads) shares them out.
    constexpr int64_t membersPerBatch = 128;
    const int64_t memberCount = int64_t(unit.members.size());
    // Below 512 members the loop runs on the calling thread; from there on it is split into
    // batches of 128.
    if (memberCount >= 4 * membersPerBatch)
        parallelStage(0, memberCount, membersPerBatch, "island bodies", members);
    else
        members(0, memberCount);
    for (size_t k = 0; k < unit.joints.size(); ++k) {
        JointData& j = joints[size_t(unit.joints[k])];
        // The island may number bodies by its own local order, so the world indices are saved and
        // put back after the copy.
        int64_t a = j.a, b = j.b;
        j = island.joints[k];
        j.a = a;
        j.b = b;
        if (!solvedJointFinite(j)) {
            j.linearImpulse = j.angularImpulse = {};
            j.hingeImpulse = {};
            j.axialImpulse = j.swingImpulse = j.lowerImpulse = j.upperImpulse = 0;
            // Index 0 is the world anchor, which is no body to report, so the other end is marked.
            unsolved(a != 0 ? a : b);
        }
    }
    // Each contact is written to its own record only; a large island's are
    // shared out as its members are.
    auto solvedContacts = [&](int64_t from, int64_t to) {
        for (size_t k = size_t(from); k < size_t(to); ++k) {
            const ContactSolution& c = island.contacts[k];
            Contact& contact = contacts[size_t(c.contact)];
            if (!solvedContactFinite(c)) {
                // Clears every point, so no impulse from an earlier step is left beside the
                // dropped result.
                for (ManifoldPoint& p : contact.points) p.normalImpulse = 0;
                contact.tangentImpulse = {};
                contact.twistImpulse = 0;
                // Marks the dynamic end, so that the warning does not name a static or kinematic
                // body when a is one.
                unsolved(bodies[size_t(contact.a)].isDynamic() ? contact.a : contact.b);
                continue;
            }
            for (uint32_t p = 0; p < c.pointCount; ++p) contact.points[p].normalImpulse = c.normalImpulse[p];
            contact.tangentImpulse = c.tangentImpulse;
            contact.twistImpulse = c.twistImpulse;
        }
    };
    constexpr int64_t contactsPerBatch = 512;
    const int64_t contactCount = int64_t(island.contacts.size());
    // Splitting starts at 2048 contacts.
    if (contactCount >= 4 * contactsPerBatch)
        parallelStage(0, contactCount, contactsPerBatch, "island contacts", solvedContacts);
    else
        solvedContacts(0, contactCount);
}

void PhysicsWorld::finishKinematicMoves() {
    for (Body& b : bodies) {
        if (!b.isAlive || b.isStatic()) continue;
        // Forces and torques last one step. Sleeping bodies are cleared too; static ones were
        // skipped above.
        b.force = b.torque = {};
        if (!b.isKinematic()) continue;
        // Read before the velocities are zeroed below: it keeps the speed that brought the body to
        // its target. A kinematic body without a target carries zero but keeps its own velocity.
        b.carryLinear = b.kinematicTarget ? b.linearVelocity : vec3();
        b.carryAngular = b.kinematicTarget ? b.angularVelocity : vec3();
        if (b.kinematicTarget) {
            // The pose is set to the target itself, which removes the rounding left by the
            // substeps. The target then goes, so without a new one the body stands still in the
            // next step.
            b.pose = *b.kinematicTarget;
            b.kinematicTarget.reset();
            b.linearVelocity = b.angularVelocity = {};
            b.updateDerived();
        }
    }
}

} // namespace quarn
