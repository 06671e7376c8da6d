#include "EnginePhysics/Solver/SolverIsland.h"

#include "EngineScene/Jobs/JobSystem.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <tuple>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quarn {

namespace {

// Lanes are filled and emptied by loading four floats of each lane's body
// and transposing: plain moves, so the values are those of the records.
static_assert(offsetof(SolverBody, invMass) == offsetof(SolverBody, linearVelocity) + 12);
static_assert(offsetof(SolverBody, angularVelocity) == 16 && offsetof(SolverBody, invInertiaWorld) == 28);
static_assert(offsetof(SolverBody, center) == 64 && offsetof(SolverBody, rotation) == 80);
static_assert(sizeof(Mat3) == 36 && sizeof(Quat) == 16);

/// Four floats from `offset` bytes into a body record.
[[gnu::always_inline]] inline Lanes load4(const SolverBody& s, size_t offset) {
    Lanes v;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(&s) + offset, sizeof v);
    return v;
}

[[gnu::always_inline]] inline void store4(SolverBody& s, size_t offset, Lanes v) {
    std::memcpy(reinterpret_cast<unsigned char*>(&s) + offset, &v, sizeof v);
}

/// Rows to columns of a 4×4 block (its own inverse).
struct Block {
    Lanes r0, r1, r2, r3;
};

[[gnu::always_inline]] inline Block transposed(const Block& b) {
    const Lanes t0 = __builtin_shufflevector(b.r0, b.r1, 0, 4, 1, 5);
    const Lanes t1 = __builtin_shufflevector(b.r2, b.r3, 0, 4, 1, 5);
    const Lanes t2 = __builtin_shufflevector(b.r0, b.r1, 2, 6, 3, 7);
    const Lanes t3 = __builtin_shufflevector(b.r2, b.r3, 2, 6, 3, 7);
    return {__builtin_shufflevector(t0, t1, 0, 1, 4, 5), __builtin_shufflevector(t0, t1, 2, 3, 6, 7),
            __builtin_shufflevector(t2, t3, 0, 1, 4, 5), __builtin_shufflevector(t2, t3, 2, 3, 6, 7)};
}

[[gnu::always_inline]] inline Block gatherBlock(const std::vector<SolverBody>& state,
                                                const std::array<int32_t, 4>& index, size_t offset) {
    return transposed({load4(state[size_t(index[0])], offset), load4(state[size_t(index[1])], offset),
                       load4(state[size_t(index[2])], offset), load4(state[size_t(index[3])], offset)});
}

/// The velocities of one lane's bodies, with the float that follows each
/// (the inverse mass, the inertia's first entry) to store them back whole.
struct VelocityLanes {
    Vec3Lanes v, w;
    Lanes afterV{}, afterW{};
};

[[gnu::always_inline]] inline VelocityLanes gatherVelocities(const std::vector<SolverBody>& state,
                                                             const std::array<int32_t, 4>& index) {
    const Block v = gatherBlock(state, index, offsetof(SolverBody, linearVelocity));
    const Block w = gatherBlock(state, index, offsetof(SolverBody, angularVelocity));
    return {{v.r0, v.r1, v.r2}, {w.r0, w.r1, w.r2}, v.r3, w.r3};
}

/// Lanes sharing a body share only a static or kinematic one, whose
/// velocities no row changes (they start at +0); only the moving bodies
/// before `members` are stored, so groups solved at once on other threads
/// never write the same record.
[[gnu::always_inline]] inline void scatterVelocities(std::vector<SolverBody>& state, size_t members,
                                                     const std::array<int32_t, 4>& index, const VelocityLanes& in) {
    const Block v = transposed({in.v.x, in.v.y, in.v.z, in.afterV});
    const Block w = transposed({in.w.x, in.w.y, in.w.z, in.afterW});
    const Lanes vs[4] = {v.r0, v.r1, v.r2, v.r3}, ws[4] = {w.r0, w.r1, w.r2, w.r3};
    for (uint32_t l = 0; l < 4; ++l) {
        if (size_t(index[l]) >= members) continue;
        SolverBody& s = state[size_t(index[l])];
        store4(s, offsetof(SolverBody, linearVelocity), vs[l]);
        store4(s, offsetof(SolverBody, angularVelocity), ws[l]);
    }
}

struct PoseLanes {
    Vec3Lanes u, center;
    Lanes w{};
    Mat3Lanes invInertia;
};

PoseLanes gatherPoses(const std::vector<SolverBody>& state, const std::array<int32_t, 4>& index) {
    constexpr size_t inertia = offsetof(SolverBody, invInertiaWorld);
    const Block q = gatherBlock(state, index, offsetof(SolverBody, rotation));
    // The inertia's nine floats and the centre, from the float before each block.
    const Block m0 = gatherBlock(state, index, inertia - 12);
    const Block m1 = gatherBlock(state, index, inertia + 4);
    const Block m2 = gatherBlock(state, index, inertia + 20);
    const Block c = gatherBlock(state, index, inertia + 32);
    PoseLanes out;
    out.u = {q.r0, q.r1, q.r2};
    out.w = q.r3;
    out.invInertia.c0 = {m0.r3, m1.r0, m1.r1};
    out.invInertia.c1 = {m1.r2, m1.r3, m2.r0};
    out.invInertia.c2 = {m2.r1, m2.r2, m2.r3};
    out.center = {c.r1, c.r2, c.r3};
    return out;
}

/// As the scalar rows: an impulse of `amount` along each lane's point normal.
[[gnu::always_inline]] inline void applyNormal(VelocityLanes& A, VelocityLanes& B, const ContactGroup& g,
                                               const ContactGroup::Point& p, Lanes amount) {
    A.v = A.v - (amount * g.invMassA) * p.normal;
    A.w = A.w - amount * p.turnA;
    B.v = B.v + (amount * g.invMassB) * p.normal;
    B.w = B.w + amount * p.turnB;
}

[[gnu::always_inline]] inline Lanes normalVelocity(const VelocityLanes& A, const VelocityLanes& B,
                                                   const ContactGroup::Point& p) {
    return (dot(p.normal, B.v - A.v) + dot(p.crossB, B.w)) - dot(p.crossA, A.w);
}

[[gnu::always_inline]] inline void applyFriction(VelocityLanes& A, VelocityLanes& B, const ContactGroup& g, Lanes x,
                                                 Lanes y) {
    const Vec3Lanes p = x * g.tangent1 + y * g.tangent2;
    A.v = A.v - g.invMassA * p;
    A.w = A.w - (x * g.turnA1 + y * g.turnA2);
    B.v = B.v + g.invMassB * p;
    B.w = B.w + (x * g.turnB1 + y * g.turnB2);
}

} // namespace

void SolverIsland::buildGroups() {
    const std::vector<ContactSolution>& cs = contacts;
    // Buckets by (level, point count), filled in array order by a counting sort.
    constexpr uint32_t counts = 5;
    std::vector<uint32_t>& bodyLevel = groupScratch_.bodyLevel;
    std::vector<uint32_t>& bucketOf = groupScratch_.bucketOf;
    std::vector<uint32_t>& bucketStart = groupScratch_.bucketStart;
    std::vector<uint32_t>& order = groupScratch_.order;
    bodyLevel.assign(memberCount_, 0);
    bucketOf.resize(cs.size());
    uint32_t levels = 0;
    coloured_ = cs.size() + colouredJointWeight * joints.size() >= colouredContacts;
    jointOrder_.clear();
    jointStart_.clear();
    if (coloured_) {
        // A body with all 64 colours taken sends its later constraints to
        // levels past them, as the plain grouping does.
        std::vector<uint64_t>& bodyColours = groupScratch_.bodyColours;
        bodyColours.assign(memberCount_, 0);
        auto colourOf = [&](size_t a, size_t b) {
            const bool movesA = a < memberCount_, movesB = b < memberCount_;
            const uint64_t taken = (movesA ? bodyColours[a] : 0) | (movesB ? bodyColours[b] : 0);
            if (~taken != 0) {
                const uint32_t colour = uint32_t(__builtin_ctzll(~taken));
                if (movesA) bodyColours[a] |= uint64_t(1) << colour;
                if (movesB) bodyColours[b] |= uint64_t(1) << colour;
                return colour;
            }
            uint32_t level = 0;
            if (movesA) level = bodyLevel[a];
            if (movesB) level = std::max(level, bodyLevel[b]);
            if (movesA) bodyLevel[a] = level + 1;
            if (movesB) bodyLevel[b] = level + 1;
            return 64 + level;
        };
        // Coloured from the last contact back: the contacts come lowest body
        // first, and a stack settles at its plain pace and depth when each
        // body's upper rows take the colours before its lower ones.
        for (size_t i = cs.size(); i-- > 0;) {
            const uint32_t colour = colourOf(size_t(cs[i].a), size_t(cs[i].b));
            bucketOf[i] = colour * counts + std::min(cs[i].pointCount, counts - 1);
            levels = std::max(levels, colour + 1);
        }
        // Joints after the contacts, each in a colour of its own bodies'
        // free ones; one that solves nothing this step takes none.
        std::vector<uint32_t>& jointColour = groupScratch_.jointColour;
        jointColour.assign(joints.size(), UINT32_MAX);
        for (size_t k = 0; k < joints.size(); ++k) {
            if (!jointActive(joints[k])) continue;
            jointColour[k] = colourOf(size_t(joints[k].a), size_t(joints[k].b));
            levels = std::max(levels, jointColour[k] + 1);
        }
        jointStart_.assign(size_t(levels) + 1, 0);
        for (uint32_t colour : jointColour)
            if (colour != UINT32_MAX) ++jointStart_[colour + 1];
        for (size_t c = 0; c < levels; ++c) jointStart_[c + 1] += jointStart_[c];
        jointOrder_.resize(jointStart_[levels]);
        std::vector<uint32_t>& cursor = groupScratch_.jointCursor;
        cursor.assign(jointStart_.begin(), jointStart_.end() - 1);
        for (size_t k = 0; k < joints.size(); ++k)
            if (jointColour[k] != UINT32_MAX) jointOrder_[cursor[jointColour[k]]++] = uint32_t(k);
    } else {
        for (size_t i = 0; i < cs.size(); ++i) {
            const ContactSolution& c = cs[i];
            const bool movesA = size_t(c.a) < memberCount_, movesB = size_t(c.b) < memberCount_;
            uint32_t level = 0;
            if (movesA) level = bodyLevel[size_t(c.a)];
            if (movesB) level = std::max(level, bodyLevel[size_t(c.b)]);
            if (movesA) bodyLevel[size_t(c.a)] = level + 1;
            if (movesB) bodyLevel[size_t(c.b)] = level + 1;
            bucketOf[i] = level * counts + std::min(c.pointCount, counts - 1);
            levels = std::max(levels, level + 1);
        }
    }
    bucketStart.assign(size_t(levels) * counts + 1, 0);
    for (uint32_t bucket : bucketOf) ++bucketStart[bucket + 1];
    size_t groupCount = 0;
    for (size_t k = 0; k + 1 < bucketStart.size(); ++k) {
        groupCount += (bucketStart[k + 1] + 3) / 4;
        bucketStart[k + 1] += bucketStart[k];
    }
    order.resize(cs.size());
    for (size_t i = 0; i < cs.size(); ++i) order[bucketStart[bucketOf[i]]++] = uint32_t(i);
    // Where each group's lanes start in `order`, and each colour's first group.
    std::vector<uint32_t>& groupFirst = groupScratch_.groupFirst;
    groupFirst.resize(groupCount + 1);
    groups_.resize(groupCount);
    colourStart_.clear();
    size_t next = 0;
    for (size_t k = 0; k < order.size();) {
        const uint32_t bucket = bucketOf[order[k]];
        if (coloured_)
            for (uint32_t colour = bucket / counts; colourStart_.size() <= colour;)
                colourStart_.push_back(uint32_t(next));
        groupFirst[next++] = uint32_t(k);
        size_t lanes = 1;
        while (k + lanes < order.size() && lanes < 4 && bucketOf[order[k + lanes]] == bucket) ++lanes;
        k += lanes;
    }
    groupFirst[groupCount] = uint32_t(order.size());
    if (coloured_) {
        // Colours past the last contact's hold joints only.
        colourStart_.resize(size_t(levels) + 1, uint32_t(next));
        // Filled in the solve's first stage, on every thread that takes part.
        return;
    }
    fillGroups(0, groupCount);
}

void SolverIsland::fillGroups(size_t from, size_t to) {
    const std::vector<ContactSolution>& cs = contacts;
    const std::vector<uint32_t>& order = groupScratch_.order;
    const std::vector<uint32_t>& groupFirst = groupScratch_.groupFirst;
    const int32_t scratch = int32_t(state.size() - 1);
    // Fetched ahead past the last group too: the next chunk's first contacts.
    const size_t last = order.size();
    ContactSetup c;
    for (size_t n = from; n < to; ++n) {
        const size_t first = groupFirst[n], end = groupFirst[n + 1];
        // Full groups overwrite every lane they use; only partly filled ones
        // need zeros in their empty lanes.
        ContactGroup& g = groups_[n];
        if (end - first < 4) g = ContactGroup{};
        g.laneCount = 0;
        g.bounces = false;
        g.pointCount = cs[order[first]].pointCount;
        g.a.fill(scratch);
        g.b.fill(scratch);
        for (size_t k = first; k < end; ++k) {
            // Levels take their contacts from all over the list: fetch ahead.
            if (k + 8 < last) {
                const Contact& ahead = worldContacts_[size_t(cs[order[k + 8]].contact)];
                for (size_t line = 0; line < sizeof(Contact); line += 64)
                    __builtin_prefetch(reinterpret_cast<const char*>(&ahead) + line);
            }
            const uint32_t index = order[k];
            const uint32_t l = g.laneCount++;
            const ContactSolution& solution = cs[index];
            setup(c, worldContacts_[size_t(solution.contact)], solution.a, solution.b);
            g.constraint[l] = int32_t(index);
            g.a[l] = solution.a;
            g.b[l] = solution.b;
            for (uint32_t i = 0; i < g.pointCount; ++i) {
                ContactGroup::Point& p = g.points[i];
                p.localA.set(l, c.localA[i]);
                p.localB.set(l, c.localB[i]);
                p.normal.set(l, c.normals[i]);
                p.normalImpulse[l] = c.normalImpulse[i];
                p.approachSpeed[l] = c.approachSpeed[i];
                p.maxNormalImpulse[l] = 0;
            }
            g.centerA.set(l, c.centerA);
            g.centerB.set(l, c.centerB);
            g.normal.set(l, c.normal);
            g.tangent1.set(l, c.tangent1);
            g.tangent2.set(l, c.tangent2);
            g.twistRadius[l] = c.twistRadius;
            g.tangentImpulse1[l] = c.tangentImpulse.x;
            g.tangentImpulse2[l] = c.tangentImpulse.y;
            g.twistImpulse[l] = c.twistImpulse;
            g.friction[l] = c.friction;
            g.restitution[l] = c.restitution;
            g.bounces |= c.restitution > 0;
            g.invMassA[l] = state[size_t(solution.a)].invMass;
            g.invMassB[l] = state[size_t(solution.b)].invMass;
        }
    }
}

void SolverIsland::storeImpulses(size_t from, size_t to) {
    for (size_t n = from; n < to; ++n) {
        const ContactGroup& g = groups_[n];
        for (uint32_t l = 0; l < g.laneCount; ++l) {
            ContactSolution& c = contacts[size_t(g.constraint[l])];
            for (uint32_t i = 0; i < g.pointCount; ++i) c.normalImpulse[i] = g.points[i].normalImpulse[l];
            c.tangentImpulse = {g.tangentImpulse1[l], g.tangentImpulse2[l]};
            c.twistImpulse = g.twistImpulse[l];
        }
    }
}

void SolverIsland::turnArms(ContactGroup& g) {
    const PoseLanes A = gatherPoses(state, g.a), B = gatherPoses(state, g.b);
    for (uint32_t i = 0; i < g.pointCount; ++i) {
        ContactGroup::Point& p = g.points[i];
        const Vec3Lanes rA = rotated(A.u, A.w, p.localA), rB = rotated(B.u, B.w, p.localB);
        p.crossA = cross(rA, p.normal);
        p.crossB = cross(rB, p.normal);
        p.turnA = A.invInertia * p.crossA;
        p.turnB = B.invInertia * p.crossB;
        p.separation = dot(p.normal, (B.center + rB) - (A.center + rA));
    }
    const Vec3Lanes armA = rotated(A.u, A.w, g.centerA), armB = rotated(B.u, B.w, g.centerB);
    g.crossA1 = cross(armA, g.tangent1);
    g.crossA2 = cross(armA, g.tangent2);
    g.crossB1 = cross(armB, g.tangent1);
    g.crossB2 = cross(armB, g.tangent2);
    g.turnA1 = A.invInertia * g.crossA1;
    g.turnA2 = A.invInertia * g.crossA2;
    g.twistTurnA = A.invInertia * g.normal;
    g.turnB1 = B.invInertia * g.crossB1;
    g.turnB2 = B.invInertia * g.crossB2;
    g.twistTurnB = B.invInertia * g.normal;
}

void SolverIsland::setRowTerms(ContactGroup& g, bool massesToo, const std::optional<Softness>& softness, float h) {
    const Lanes zero = splat(0), one = splat(1);
    if (massesToo) {
        const Lanes m = g.invMassA + g.invMassB;
        for (uint32_t i = 0; i < g.pointCount; ++i) {
            ContactGroup::Point& p = g.points[i];
            p.normalMass = inverseOrZero((m + dot(p.crossA, p.turnA)) + dot(p.crossB, p.turnB));
        }
        g.tangentMass1 = inverseOrZero((m + dot(g.crossA1, g.turnA1)) + dot(g.crossB1, g.turnB1));
        g.tangentMass2 = inverseOrZero((m + dot(g.crossA2, g.turnA2)) + dot(g.crossB2, g.turnB2));
        // The twist row has no linear part.
        g.twistMass = inverseOrZero((zero + dot(g.normal, g.twistTurnA)) + dot(g.normal, g.twistTurnB));
    }
    for (uint32_t i = 0; i < g.pointCount; ++i) {
        ContactGroup::Point& p = g.points[i];
        const Lanes s = p.separation;
        Lanes bias = zero, massScale = one, impulseScale = zero;
        if (softness) {
            bias = lanesMax(splat(softness->biasRate) * lanesMin(s + splat(settings.linearSlop), zero), splat(-3));
            massScale = splat(softness->massScale);
            impulseScale = splat(softness->impulseScale);
        }
        const LaneMask speculative = s > zero;
        p.bias = select(speculative, s / splat(h), bias);
        p.impulseScale = select(speculative, zero, impulseScale);
        // The relax pass leaves rows apart by more than the slop alone, as the plain form.
        const Lanes speculativeScale = softness ? one : select(s > splat(settings.linearSlop), zero, one);
        p.rowMass = -p.normalMass * select(speculative, speculativeScale, massScale);
    }
}

void SolverIsland::warmStart(ContactGroup& g) {
    VelocityLanes A = gatherVelocities(state, g.a), B = gatherVelocities(state, g.b);
    for (uint32_t i = 0; i < g.pointCount; ++i) applyNormal(A, B, g, g.points[i], g.points[i].normalImpulse);
    applyFriction(A, B, g, g.tangentImpulse1, g.tangentImpulse2);
    A.w = A.w - g.twistImpulse * g.twistTurnA;
    B.w = B.w + g.twistImpulse * g.twistTurnB;
    scatterVelocities(state, memberCount_, g.a, A);
    scatterVelocities(state, memberCount_, g.b, B);
}

void SolverIsland::solveContact(ContactGroup& g, bool reversed) {
    VelocityLanes A = gatherVelocities(state, g.a), B = gatherVelocities(state, g.b);
    Lanes total = splat(0);
    for (uint32_t i = 0; i < g.pointCount; ++i) total = total + g.points[i].normalImpulse;
    const Lanes budget = g.friction * total;

    // Friction on a circle at the manifold centre.
    const Vec3Lanes dv = B.v - A.v;
    const Lanes vt1 = (dot(dv, g.tangent1) + dot(g.crossB1, B.w)) - dot(g.crossA1, A.w);
    const Lanes vt2 = (dot(dv, g.tangent2) + dot(g.crossB2, B.w)) - dot(g.crossA2, A.w);
    const Lanes old1 = g.tangentImpulse1, old2 = g.tangentImpulse2;
    Lanes impulse1 = old1 - g.tangentMass1 * vt1, impulse2 = old2 - g.tangentMass2 * vt2;
    const Lanes magnitude2 = impulse1 * impulse1 + impulse2 * impulse2;
    const LaneMask over = magnitude2 > budget * budget;
    if (anyLane(over)) {
        const Lanes scale = budget / sqrtLanes(magnitude2);
        impulse1 = select(over, impulse1 * scale, impulse1);
        impulse2 = select(over, impulse2 * scale, impulse2);
    }
    applyFriction(A, B, g, impulse1 - old1, impulse2 - old2);
    g.tangentImpulse1 = impulse1;
    g.tangentImpulse2 = impulse2;

    const LaneMask twisting = g.twistRadius > splat(0);
    if (anyLane(twisting)) {
        const Lanes limit = budget * g.twistRadius;
        const Lanes oldTwist = g.twistImpulse;
        // As std::clamp: the larger of it and −limit, then the smaller of that and limit.
        const Lanes twist =
            lanesMin(lanesMax(oldTwist - g.twistMass * dot(B.w - A.w, g.normal), -limit), limit);
        const Lanes delta = twist - oldTwist;
        A.w = select(twisting, A.w - delta * g.twistTurnA, A.w);
        B.w = select(twisting, B.w + delta * g.twistTurnB, B.w);
        g.twistImpulse = select(twisting, twist, oldTwist);
    }

    for (uint32_t k = 0; k < g.pointCount; ++k) {
        ContactGroup::Point& p = g.points[reversed ? g.pointCount - 1 - k : k];
        const Lanes vn = normalVelocity(A, B, p);
        const Lanes lambda = p.rowMass * (vn + p.bias) - p.impulseScale * p.normalImpulse;
        const Lanes updated = lanesMax(p.normalImpulse + lambda, splat(0));
        applyNormal(A, B, g, p, updated - p.normalImpulse);
        p.normalImpulse = updated;
        if (g.bounces) p.maxNormalImpulse = lanesMax(p.maxNormalImpulse, updated);
    }
    scatterVelocities(state, memberCount_, g.a, A);
    scatterVelocities(state, memberCount_, g.b, B);
}

void SolverIsland::pushEvenly(ContactGroup& g) {
    if (g.pointCount < 2) return;
    VelocityLanes A = gatherVelocities(state, g.a), B = gatherVelocities(state, g.b);
    const Lanes zero = splat(0);
    Vec3Lanes crossA, turnA, crossB, turnB;
    Lanes wanted = zero, least = splat(std::numeric_limits<float>::infinity());
    LaneMask allPushing = zero == zero, allEasing = allPushing;
    for (uint32_t i = 0; i < g.pointCount; ++i) {
        const ContactGroup::Point& p = g.points[i];
        crossA = crossA + p.crossA;
        turnA = turnA + p.turnA;
        crossB = crossB + p.crossB;
        turnB = turnB + p.turnB;
        const Lanes error = normalVelocity(A, B, p) + p.bias;
        const LaneMask active = p.rowMass < zero;
        allPushing = allPushing & (error < zero) & active;
        allEasing = allEasing & (error > zero) & active;
        wanted = wanted + error;
        least = lanesMin(least, p.normalImpulse);
    }
    const LaneMask any = allPushing | allEasing;
    if (!anyLane(any)) return;
    const float n = float(g.pointCount);
    const Lanes k = ((g.invMassA + g.invMassB) * splat(n * n) + dot(crossA, turnA)) + dot(crossB, turnB);
    Lanes share = -wanted * inverseOrZero(k);
    // Easing off takes back no more than the smallest point holds.
    share = selectOrZero(any, select(allEasing, lanesMax(share, -least), share));
    for (uint32_t i = 0; i < g.pointCount; ++i) {
        ContactGroup::Point& p = g.points[i];
        applyNormal(A, B, g, p, share);
        p.normalImpulse = p.normalImpulse + share;
        if (g.bounces) p.maxNormalImpulse = lanesMax(p.maxNormalImpulse, p.normalImpulse);
    }
    scatterVelocities(state, memberCount_, g.a, A);
    scatterVelocities(state, memberCount_, g.b, B);
}

void SolverIsland::applyRestitution(ContactGroup& g) {
    const LaneMask bouncy = g.restitution > splat(0);
    if (!g.bounces) return;
    VelocityLanes A = gatherVelocities(state, g.a), B = gatherVelocities(state, g.b);
    for (uint32_t i = 0; i < g.pointCount; ++i) {
        ContactGroup::Point& p = g.points[i];
        const LaneMask bounces =
            bouncy & (p.approachSpeed < splat(-settings.restitutionThreshold)) & (p.maxNormalImpulse > splat(0));
        if (!anyLane(bounces)) continue;
        const Lanes vn = normalVelocity(A, B, p);
        const Lanes updated =
            lanesMax(p.normalImpulse - p.normalMass * (vn + g.restitution * p.approachSpeed), splat(0));
        VelocityLanes nextA = A, nextB = B;
        applyNormal(nextA, nextB, g, p, updated - p.normalImpulse);
        A = {select(bounces, nextA.v, A.v), select(bounces, nextA.w, A.w)};
        B = {select(bounces, nextB.v, B.v), select(bounces, nextB.w, B.w)};
        p.normalImpulse = select(bounces, updated, p.normalImpulse);
    }
    scatterVelocities(state, memberCount_, g.a, A);
    scatterVelocities(state, memberCount_, g.b, B);
}

struct SolverIsland::SolveRun {
    /// Read only while a chunk is held: a chunk is taken only while the
    /// solve is under way, and the island then waits for it.
    SolverIsland* island = nullptr;
    std::vector<Stage> stages;
    /// First and last chunk (of the stage before) each chunk waits for;
    /// none when the first is past the last.
    std::vector<std::pair<uint32_t, uint32_t>> chunkAfter;
    struct alignas(64) StageProgress {
        std::atomic<uint32_t> done{0};
    };
    std::unique_ptr<StageProgress[]> items;
    size_t capacity = 0;
    /// By chunk, as the claims: taken, and finished.
    std::unique_ptr<std::atomic<uint8_t>[]> claims, finished;
    size_t claimCapacity = 0;
    /// Chunks finished so far, and the threads asleep until that changes;
    /// and, once the solve falls behind, the part (plus one) that takes the
    /// rest alone.
    alignas(64) std::atomic<uint32_t> finishedChunks{0};
    std::atomic<uint32_t> sleepers{0};
    alignas(64) std::atomic<uint32_t> finisher{0};
    /// Set by the last chunk to finish, for the calling thread asleep on it.
    alignas(64) std::atomic<uint32_t> allDone{0};
    std::atomic<uint32_t> callerSleeps{0};
    /// When the solve started, its chunks in all, the parts it is shared
    /// into, and what the calling thread alone would take for it (infinite
    /// when unknown).
    alignas(64) std::chrono::steady_clock::time_point solveStart;
    uint32_t totalChunks = 0;
    int64_t parts = 1;
    double aloneSeconds = 0;

    /// Runs the stages in order, taking chunks until each is done; any number
    /// of threads may take part. A chunk starts once every stage but the one
    /// before is done and, of that one, the chunks `after` names: each body's
    /// rows still come in stage order, so the result is that of one thread.
    /// A thread takes the chunks of its share (part `part` of `parts`) that
    /// may start, then any other's, so the same thread tends to keep the
    /// same groups in its cache; with none to take it waits for another chunk to
    /// finish, briefly awake, then asleep, and returns once every chunk of
    /// the last stage is taken.
    void takePart(int64_t part);
    /// Waits until every chunk has finished.
    void awaitAll();
};

uint32_t SolverIsland::groupChunks(uint32_t colour) const {
    return (colourStart_[colour + 1] - colourStart_[colour] + groupsPerChunk_ - 1) / groupsPerChunk_;
}

uint32_t SolverIsland::colourChunks(uint32_t colour) const {
    return groupChunks(colour) + (jointStart_[colour + 1] - jointStart_[colour] + jointsPerChunk_ - 1) / jointsPerChunk_;
}

void SolverIsland::addStage(Stage::Kind kind, bool flag, uint32_t colour) {
    Stage stage{kind, flag, colour};
    auto chunksOf = [](size_t items, uint32_t perChunk) { return uint32_t((items + perChunk - 1) / perChunk); };
    switch (kind) {
    case Stage::Kind::fillGroups:
    case Stage::Kind::storeImpulses:
        stage.chunks = chunksOf(groups_.size(), groupsPerChunk_);
        break;
    case Stage::Kind::integrateVelocities:
        stage.firstKindChunks = chunksOf(bodies.size(), bodiesPerChunk_);
        stage.chunks = stage.firstKindChunks + chunksOf(jointOrder_.size(), jointsPerChunk_);
        break;
    case Stage::Kind::integratePositions:
        stage.chunks = chunksOf(bodies.size(), bodiesPerChunk_);
        break;
    case Stage::Kind::warmStart:
    case Stage::Kind::iterate:
    case Stage::Kind::relax:
    case Stage::Kind::restitution:
        // Restitution has no joint rows, but keeps the colour's chunk
        // numbering, on which the chunk order is planned.
        stage.firstKindChunks = groupChunks(colour);
        stage.chunks = colourChunks(colour);
        break;
    default:
        break;
    }
    if (stage.chunks == 0) return;
    std::vector<Stage>& stages = runs_.run->stages;
    stage.firstClaim = stages.empty() ? 0 : stages.back().firstClaim + stages.back().chunks;
    stages.push_back(stage);
}

void SolverIsland::planStages(int64_t threads) {
    using Kind = Stage::Kind;
    const bool parallel = threads > 1;
    SolveRun& run = *runs_.run;
    run.island = this;
    run.parts = threads;
    run.stages.clear();
    const uint32_t colours = uint32_t(colourStart_.size() - 1);
    // Chunks many times the threads: a thread that is held up leaves
    // little of a stage undone, and the rest share it out. Group chunks
    // stay at eight groups, as each one's claim and count cost about as
    // much as solving a few groups. No result depends on the sizes, only
    // the order of the stages.
    groupsPerChunk_ = 8;
    jointsPerChunk_ = parallel ? 8 : 16;
    bodiesPerChunk_ = parallel ? 64 : 128;
    addStage(Kind::fillGroups);
    // Where each chunk may start without its whole stage before: planned
    // in these two stages, for more than one thread only.
    if (parallel) {
        run.stages.push_back({Kind::markColours, false, 0, colours});
        run.stages.push_back({Kind::orderChunks, false, 0, 0});
    }
    // The same passes in the same order as the plain loop in `solve`, with
    // each colour's joints beside its contacts.
    for (int64_t s = 0; s < settings.substeps; ++s) {
        addStage(Kind::integrateVelocities);
        for (uint32_t c = 0; c < colours; ++c) addStage(Kind::warmStart, s == 0, c);
        for (int64_t k = 0; k < settings.velocityIterations; ++k) {
            const bool reversed = (k & 1) != 0;
            for (uint32_t c = 0; c < colours; ++c) addStage(Kind::iterate, reversed, reversed ? colours - 1 - c : c);
        }
        addStage(Kind::integratePositions);
        for (uint32_t c = 0; c < colours; ++c) addStage(Kind::relax, false, c);
    }
    for (uint32_t c = 0; c < colours; ++c) addStage(Kind::restitution, false, c);
    addStage(Kind::storeImpulses);
    if (parallel) {
        planChunkOrder();
        for (Stage& stage : run.stages)
            if (stage.kind == Kind::orderChunks) stage.chunks = uint32_t(colourPairs_.size());
        uint32_t claim = 0;
        for (Stage& stage : run.stages) {
            stage.firstClaim = claim;
            claim += stage.chunks;
        }
    }
    if (run.capacity < run.stages.size()) {
        run.capacity = std::max(run.stages.size(), 2 * run.capacity);
        run.items = std::make_unique<SolveRun::StageProgress[]>(run.capacity);
    }
    for (size_t i = 0; i < run.stages.size(); ++i) run.items[i].done.store(0, std::memory_order_relaxed);
    const size_t claims = run.stages.empty() ? 0 : run.stages.back().firstClaim + run.stages.back().chunks;
    if (run.claimCapacity < claims) {
        run.claimCapacity = std::max(claims, 2 * run.claimCapacity);
        run.claims = std::make_unique<std::atomic<uint8_t>[]>(run.claimCapacity);
        run.finished = std::make_unique<std::atomic<uint8_t>[]>(run.claimCapacity);
    }
    for (size_t i = 0; i < claims; ++i) {
        run.claims[i].store(0, std::memory_order_relaxed);
        run.finished[i].store(0, std::memory_order_relaxed);
    }
    run.finishedChunks.store(0, std::memory_order_relaxed);
    run.sleepers.store(0, std::memory_order_relaxed);
    run.finisher.store(0, std::memory_order_relaxed);
    run.allDone.store(claims == 0 ? 1 : 0, std::memory_order_relaxed);
    run.callerSleeps.store(0, std::memory_order_relaxed);
    run.totalChunks = uint32_t(std::max<size_t>(claims, 1));
}

template <class Each>
void SolverIsland::forEachMovingBody(uint32_t colour, Each&& each) const {
    const std::vector<uint32_t>& order = groupScratch_.order;
    const std::vector<uint32_t>& groupFirst = groupScratch_.groupFirst;
    for (uint32_t n = colourStart_[colour]; n < colourStart_[colour + 1]; ++n) {
        const uint32_t chunk = (n - colourStart_[colour]) / groupsPerChunk_;
        for (uint32_t k = groupFirst[n]; k < groupFirst[n + 1]; ++k) {
            const ContactSolution& c = contacts[order[k]];
            if (size_t(c.a) < memberCount_) each(chunk, uint32_t(c.a));
            if (size_t(c.b) < memberCount_) each(chunk, uint32_t(c.b));
        }
    }
    const uint32_t firstJointChunk = groupChunks(colour);
    for (uint32_t n = jointStart_[colour]; n < jointStart_[colour + 1]; ++n) {
        const uint32_t chunk = firstJointChunk + (n - jointStart_[colour]) / jointsPerChunk_;
        const JointData& j = joints[jointOrder_[n]];
        if (size_t(j.a) < memberCount_) each(chunk, uint32_t(j.a));
        if (size_t(j.b) < memberCount_) each(chunk, uint32_t(j.b));
    }
}

void SolverIsland::planChunkOrder() {
    constexpr uint32_t none = UINT32_MAX;
    std::vector<Stage>& stages = runs_.run->stages;
    std::vector<std::pair<uint32_t, uint32_t>>& chunkAfter = runs_.run->chunkAfter;
    chunkAfter.clear();
    colourPairs_.clear();
    auto solvesGroups = [](Stage::Kind kind) {
        return kind == Stage::Kind::warmStart || kind == Stage::Kind::iterate || kind == Stage::Kind::relax ||
               kind == Stage::Kind::restitution;
    };
    for (size_t i = 1; i < stages.size(); ++i) {
        Stage& stage = stages[i];
        const Stage& before = stages[i - 1];
        if (!solvesGroups(stage.kind) || !solvesGroups(before.kind)) continue;
        if (before.colour == stage.colour) {
            // A colour's chunks share no moving body with one another.
            stage.after = Stage::sameChunk;
            continue;
        }
        auto known = std::find_if(colourPairs_.begin(), colourPairs_.end(), [&](const std::array<uint32_t, 3>& p) {
            return p[0] == before.colour && p[1] == stage.colour;
        });
        if (known != colourPairs_.end()) {
            stage.after = (*known)[2];
            continue;
        }
        stage.after = uint32_t(chunkAfter.size());
        colourPairs_.push_back({before.colour, stage.colour, stage.after});
        chunkAfter.resize(chunkAfter.size() + stage.chunks, {none, 0});
    }
    bodyChunk_.resize((colourStart_.size() - 1) * memberCount_);
}

void SolverIsland::markColour(uint32_t colour) {
    uint32_t* chunkOf = bodyChunk_.data() + size_t(colour) * memberCount_;
    std::fill(chunkOf, chunkOf + memberCount_, UINT32_MAX);
    forEachMovingBody(colour, [&](uint32_t chunk, uint32_t body) { chunkOf[body] = chunk; });
}

void SolverIsland::orderChunks(uint32_t pair) {
    const auto [before, colour, offset] = colourPairs_[pair];
    const uint32_t* chunkOf = bodyChunk_.data() + size_t(before) * memberCount_;
    std::pair<uint32_t, uint32_t>* ranges = runs_.run->chunkAfter.data() + offset;
    forEachMovingBody(colour, [&](uint32_t chunk, uint32_t body) {
        const uint32_t other = chunkOf[body];
        if (other == UINT32_MAX) return;
        ranges[chunk].first = std::min(ranges[chunk].first, other);
        ranges[chunk].second = std::max(ranges[chunk].second, other);
    });
}

void SolverIsland::runChunk(const Stage& stage, uint32_t chunk) {
    using Kind = Stage::Kind;
    const float h = settings.h;
    switch (stage.kind) {
    case Kind::integrateVelocities:
    case Kind::integratePositions: {
        if (chunk >= stage.firstKindChunks && stage.kind == Kind::integrateVelocities) {
            // Preparation reads only poses, which the velocities leave alone.
            const size_t from = size_t(chunk - stage.firstKindChunks) * jointsPerChunk_;
            const size_t to = std::min(jointOrder_.size(), from + jointsPerChunk_);
            for (size_t n = from; n < to; ++n) prepareJoint(joints[jointOrder_[n]]);
            return;
        }
        const size_t from = size_t(chunk) * bodiesPerChunk_, to = std::min(bodies.size(), from + bodiesPerChunk_);
        if (stage.kind == Kind::integrateVelocities)
            integrateVelocities(h, from, to);
        else
            integratePositions(h, from, to);
        return;
    }
    case Kind::fillGroups:
    case Kind::storeImpulses: {
        const size_t from = size_t(chunk) * groupsPerChunk_, to = std::min(groups_.size(), from + groupsPerChunk_);
        if (stage.kind == Kind::fillGroups)
            fillGroups(from, to);
        else
            storeImpulses(from, to);
        return;
    }
    case Kind::markColours:
        markColour(chunk);
        return;
    case Kind::orderChunks:
        orderChunks(chunk);
        return;
    default:
        break;
    }
    if (chunk >= stage.firstKindChunks) {
        const uint32_t from = jointStart_[stage.colour] + (chunk - stage.firstKindChunks) * jointsPerChunk_;
        const uint32_t to = std::min(jointStart_[stage.colour + 1], from + jointsPerChunk_);
        for (uint32_t n = from; n < to; ++n) {
            JointData& j = joints[jointOrder_[n]];
            switch (stage.kind) {
            case Kind::warmStart:
                warmStartJoint(j);
                break;
            case Kind::iterate:
                solveJoint(j, settings.jointSoftness, true);
                break;
            case Kind::relax:
                solveJoint(j, settings.jointSoftness, false);
                break;
            default:
                break;
            }
        }
        return;
    }
    const uint32_t from = colourStart_[stage.colour] + chunk * groupsPerChunk_;
    const uint32_t to = std::min(colourStart_[stage.colour + 1], from + groupsPerChunk_);
    for (uint32_t i = from; i < to; ++i) {
        ContactGroup& g = groups_[i];
        switch (stage.kind) {
        case Kind::warmStart:
            if (stage.flag) turnArms(g);
            setRowTerms(g, true, settings.softness, h);
            warmStart(g);
            break;
        case Kind::iterate:
            pushEvenly(g);
            solveContact(g, stage.flag);
            break;
        case Kind::relax:
            turnArms(g);
            setRowTerms(g, false, std::nullopt, h);
            pushEvenly(g);
            solveContact(g, false);
            break;
        case Kind::restitution:
            applyRestitution(g);
            break;
        default:
            break;
        }
    }
}

namespace {

// The threads of a solve sleep on the count of finished chunks.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);

void sleepWhileEqual(std::atomic<uint32_t>& word, uint32_t seen) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
}

void wakeAll(std::atomic<uint32_t>& word) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
}

// How long a thread with nothing to take waits awake for the next chunk
// before it sleeps: about one chunk's time, far below a time slice. On a
// busy machine a chunk's runner may be put aside for a whole slice; a
// waiter asleep then leaves its processor to others and, having used
// little of its share, gets it back at once when woken. Waiting awake any
// longer spends that share, and the scheduler takes it back later, maybe
// from a thread in the middle of a chunk.
constexpr auto awakeWait = std::chrono::microseconds(5);

// A solve on every thread that has taken longer than the calling thread
// alone would have for the chunks finished so far, by more than this share
// of the whole alone solve, is finished by one thread: the threads it waits
// on are then held by other processes far more than the calling thread is.
// Not after one stall: the chunk a thread put aside holds keeps a finisher
// waiting as much as the rest, and once it is back every thread goes on
// (on a busy machine, solves on every thread that stall and go on still
// take a little over half as long as one alone, where finishing alone after
// a first stall cost about a third more than alone). A solve that loses thus costs
// at most about twice one taken alone, and the pace soon stops choosing it.
constexpr double behindShare = 1.0;

// Waits while `word` holds `seen`, briefly awake, then asleep once; a
// spurious wake returns as a change does. The sleeper is counted in
// `sleepers` before the last look: a change made meanwhile either is seen
// here or sees the sleeper and wakes it. A count, not a flag: a waker that
// cleared a flag after this thread had seen its change would leave it
// asleep through the changes that follow.
void awaitChange(std::atomic<uint32_t>& word, uint32_t seen, std::atomic<uint32_t>& sleepers) {
    auto until = std::chrono::steady_clock::now() + awakeWait;
    for (int spins = 1; word.load(std::memory_order_acquire) == seen; ++spins) {
        if (spins % 32 != 0) {
            JobSystem::spinPause();
            continue;
        }
        if (std::chrono::steady_clock::now() < until) continue;
        sleepers.fetch_add(1, std::memory_order_seq_cst);
        if (word.load(std::memory_order_seq_cst) == seen) sleepWhileEqual(word, seen);
        sleepers.fetch_sub(1, std::memory_order_seq_cst);
        return;
    }
}

} // namespace

void SolverIsland::SolveRun::takePart(int64_t part) {
    const uint32_t self = uint32_t(part) + 1;
    const bool timed = parts > 1 && std::isfinite(aloneSeconds);
    // Whether this thread should take no more chunks: another finishes
    // alone, or the solve is behind and this thread now does.
    auto leave = [&] {
        if (!timed) return false;
        const uint32_t alone = finisher.load(std::memory_order_relaxed);
        if (alone != 0) return alone != self;
        const double done = double(finishedChunks.load(std::memory_order_relaxed)) / double(totalChunks);
        const double taken = std::chrono::duration<double>(std::chrono::steady_clock::now() - solveStart).count();
        if (taken <= aloneSeconds * (behindShare + done)) return false;
        uint32_t expected = 0;
        return !finisher.compare_exchange_strong(expected, self, std::memory_order_relaxed);
    };
    // Stages before `complete` are known to be done.
    size_t complete = 0;
    // Whether every stage before `i` is done.
    auto doneBefore = [&](size_t i) {
        while (complete < i &&
               items[complete].done.load(std::memory_order_acquire) >= stages[complete].chunks)
            ++complete;
        return complete >= i;
    };
    // Whether chunk `chunk` of stage `i` may start.
    auto ready = [&](size_t i, uint32_t chunk) {
        if (doneBefore(i)) return true;
        if (complete + 1 < i) return false;
        const Stage& stage = stages[i];
        if (stage.after == Stage::wholeStage) return false;
        const std::atomic<uint8_t>* before = finished.get() + stages[i - 1].firstClaim;
        uint32_t first = chunk, last = chunk;
        if (stage.after != Stage::sameChunk) std::tie(first, last) = chunkAfter[stage.after + chunk];
        for (uint32_t j = first; j <= last && first <= last; ++j)
            if (before[j].load(std::memory_order_acquire) == 0) return false;
        return true;
    };
    for (size_t i = 0; i < stages.size(); ++i) {
        const Stage& stage = stages[i];
        StageProgress& p = items[i];
        std::atomic<uint8_t>* stageClaims = claims.get() + stage.firstClaim;
        std::atomic<uint8_t>* stageFinished = finished.get() + stage.firstClaim;
        // A chunk is taken only once it may start and then run at once: a
        // thread that waits holds nothing, so one the system puts aside
        // while it waits keeps no one else waiting. Every chunk of the
        // stages before is taken, so each wait ends.
        // Each part owns a block of the stage's chunks, the same block in
        // every pass of a colour, so a chunk's groups and bodies stay in one
        // thread's cache. It takes its own from the front and, once those
        // are all taken, others' from their back, where their owners come
        // last.
        auto blockStart = [&](int64_t of) { return uint32_t(uint64_t(stage.chunks) * uint64_t(of) / uint64_t(parts)); };
        // Whether the chunk was left for not being ready; false once this
        // thread is to leave.
        bool leaving = false;
        auto tryChunk = [&](uint32_t chunk) {
            std::atomic<uint8_t>& claim = stageClaims[chunk];
            if (claim.load(std::memory_order_relaxed) != 0) return false;
            if (!ready(i, chunk)) return true;
            // A thread leaves only between chunks: what it took is done.
            if (leave()) {
                leaving = true;
                return false;
            }
            if (claim.exchange(1, std::memory_order_relaxed) != 0) return false;
            island->runChunk(stage, chunk);
            stageFinished[chunk].store(1, std::memory_order_release);
            p.done.fetch_add(1, std::memory_order_release);
            const bool last = finishedChunks.fetch_add(1, std::memory_order_seq_cst) + 1 == totalChunks;
            // One wake for all that sleep.
            if (sleepers.load(std::memory_order_seq_cst) != 0) wakeAll(finishedChunks);
            if (last) {
                allDone.store(1, std::memory_order_seq_cst);
                if (callerSleeps.load(std::memory_order_seq_cst) != 0) wakeAll(allDone);
            }
            return false;
        };
        for (;;) {
            const uint32_t seen = finishedChunks.load(std::memory_order_acquire);
            bool left = false;
            for (uint32_t chunk = blockStart(part); chunk < blockStart(part + 1) && !leaving; ++chunk)
                left |= tryChunk(chunk);
            // Another's chunk is taken only when none of this part's own is
            // left: one that waits on the stage before comes soon.
            for (int64_t q = 1; q < parts && !left && !leaving; ++q) {
                const int64_t other = (part + q) % parts;
                for (uint32_t chunk = blockStart(other + 1); chunk-- > blockStart(other) && !leaving;)
                    left |= tryChunk(chunk);
            }
            if (leaving) return;
            if (!left) break;
            awaitChange(finishedChunks, seen, sleepers);
        }
    }
    // Every chunk is taken; the caller has the results once every one has
    // finished, whichever part took it.
}

void SolverIsland::SolveRun::awaitAll() {
    // Woken by the last chunk only: the chunks before it are no reason to
    // take a processor from the threads that run them.
    while (allDone.load(std::memory_order_acquire) == 0) awaitChange(allDone, 0, callerSleeps);
}

std::optional<double> ColouredSolvePace::aloneSecondsPerWork() {
    std::lock_guard guard(mutex_);
    if (!known_[0]) return std::nullopt;
    return estimate_[0];
}

bool ColouredSolvePace::preferredLocked() const {
    // Every thread until the calling thread alone is known to be faster.
    return !known_[0] || !known_[1] || estimate_[1] <= estimate_[0];
}

bool ColouredSolvePace::everyThread() {
    std::lock_guard guard(mutex_);
    const bool preferred = preferredLocked();
    if (known_[preferred ? 1 : 0] && ++sinceTry_ >= tryInterval_) {
        sinceTry_ = 0;
        return !preferred;
    }
    return preferred;
}

bool ColouredSolvePace::prefersEveryThread() {
    std::lock_guard guard(mutex_);
    return preferredLocked();
}

void ColouredSolvePace::record(bool everyThread, double secondsPerWork) {
    if (!(secondsPerWork >= 0) || !std::isfinite(secondsPerWork)) return;
    std::lock_guard guard(mutex_);
    const bool before = preferredLocked();
    const size_t way = everyThread ? 1 : 0;
    // A running mean over the last few solves of the way chosen: one that a
    // stall or a cold cache slowed moves it only partly. A try of the other
    // way replaces what is known of it, which is old.
    constexpr double weight = 0.3;
    const bool tried = everyThread != before;
    estimate_[way] = known_[way] && !tried ? estimate_[way] + weight * (secondsPerWork - estimate_[way])
                                           : secondsPerWork;
    known_[way] = true;
    const bool after = preferredLocked();
    if (after != before) {
        tryInterval_ = firstTry;
        sinceTry_ = 0;
    } else if (tried) {
        // A try of the other way that lost: try it less often.
        tryInterval_ = std::min(2 * tryInterval_, lastTry);
    }
}

void SolverIsland::solveColoured(JobSystem* jobs, ColouredSolvePace* pace) {
    const bool everyThread = jobs && jobs->threadCount() > 1 && (!pace || pace->everyThread());
    const int64_t threads = everyThread ? jobs->threadCount() : 1;
    const auto start = std::chrono::steady_clock::now();
    const double work = double(contacts.size() + colouredJointWeight * joints.size() + bodies.size());
    // A kept run no thread of an earlier solve still holds (then only the
    // store and `run` own it); the count is read relaxed, and the fence
    // orders this thread's writes after that thread's last reads. With all
    // held, the oldest goes to its holders and a fresh one takes its place.
    std::shared_ptr<SolveRun>* free = nullptr;
    for (std::shared_ptr<SolveRun>& kept : runs_.kept)
        if (kept && kept.use_count() == (kept == runs_.run ? 2 : 1)) {
            free = &kept;
            break;
        }
    if (free) {
        std::atomic_thread_fence(std::memory_order_acquire);
    } else {
        auto empty = std::find(runs_.kept.begin(), runs_.kept.end(), nullptr);
        free = empty != runs_.kept.end() ? &*empty : &runs_.kept[runs_.oldest++ % runs_.kept.size()];
        *free = std::make_shared<SolveRun>();
    }
    runs_.run = *free;
    SolveRun& run = *runs_.run;
    // One thread takes every chunk in order: nothing to wait for.
    planStages(threads);
    const std::optional<double> alone = threads > 1 && pace ? pace->aloneSecondsPerWork() : std::nullopt;
    run.aloneSeconds = alone ? *alone * std::max(work, 1.0) : std::numeric_limits<double>::infinity();
    run.solveStart = start;
    if (threads > 1) {
        // Returns once every part is taken; the solve is over once every
        // chunk is done, not once every part has returned.
        SolveRun* shared = &run;
        jobs->startParts(threads, "solve colours", runs_.run, [shared](int64_t part) { shared->takePart(part); });
        run.awaitAll();
    } else {
        run.takePart(0);
    }
    finishedByOne_ = run.finisher.load(std::memory_order_relaxed) != 0;
    if (pace && jobs && jobs->threadCount() > 1) {
        pace->record(everyThread, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                                      std::max(work, 1.0));
    }
    state.pop_back();
    writeBack();
}

void SolverIsland::solve(JobSystem* jobs, ColouredSolvePace* pace) {
    // A scratch body for the empty lanes of groups.
    state.push_back(SolverBody{});
    finishedByOne_ = false;
    buildGroups();
    if (coloured_) {
        solveColoured(jobs, pace);
        return;
    }
    const float h = settings.h;
    for (int64_t s = 0; s < settings.substeps; ++s) {
        integrateVelocities(h);
        // Preparation reads only poses, which the warm start leaves alone.
        // After the first substep the arms are those the last relax pass
        // turned at the current poses; only masses and row terms are new.
        prepareJoints();
        for (ContactGroup& g : groups_) {
            if (s == 0) turnArms(g);
            setRowTerms(g, true, settings.softness, h);
            warmStart(g);
        }
        warmStartJoints();
        for (int64_t k = 0; k < settings.velocityIterations; ++k) {
            solveJoints(settings.jointSoftness, true);
            if ((k & 1) != 0) {
                for (size_t i = groups_.size(); i-- > 0;) {
                    pushEvenly(groups_[i]);
                    solveContact(groups_[i], true);
                }
            } else {
                for (ContactGroup& g : groups_) {
                    pushEvenly(g);
                    solveContact(g, false);
                }
            }
        }
        integratePositions(h);
        solveJoints(settings.jointSoftness, false);
        for (ContactGroup& g : groups_) {
            turnArms(g);
            setRowTerms(g, false, std::nullopt, h);
            pushEvenly(g);
            solveContact(g, false);
        }
    }
    for (ContactGroup& g : groups_) applyRestitution(g);
    storeImpulses(0, groups_.size());
    state.pop_back();
    writeBack();
}

} // namespace quarn
