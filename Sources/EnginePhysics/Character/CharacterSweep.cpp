/*
 * Moves an upright capsule through the physics world using shape casts, contact queries and rays,
 * and changes nothing but the feet position it is given. The constructor fixes the filter and the
 * walkable cosine that the later queries share. A slide carries the feet along a motion and
 * reports its first steep hit, which stepUp takes to retry the motion from a raised position. The
 * probes for ground and ledges judge surfaces by the same cosine. A slide stops one skin width
 * short of what it hits, while depenetrate restores only half of that gap.
 */
#include "EnginePhysics/Character/CharacterSweep.h"

#include "EngineCore/Threads/MainThread.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

vec3 flat(const vec3& v) { return {v.x, 0, v.z}; }

} // namespace

CharacterSweep::CharacterSweep(const PhysicsWorld& world, const CharacterController& controller,
                               std::optional<BodyID> body)
    : world(world), c(controller), shape(controller.colliderShape()), baked(shape, {1, 1, 1}) {
    assertMainThread("CharacterSweep");
    filter.mask = c.collisionMask;
    filter.includeTriggers = false;
    if (body) {
        filter.excluding.push_back(*body);
        if (world.contains(*body))
            if (std::optional<Entity> entity = world.entity(*body))
                for (const BodyID& bone : world.ragdollBodies(*entity)) filter.excluding.push_back(bone);
    }
    // Capping at 89.9 degrees keeps the cosine above zero, so a vertical wall, whose normal has y
    // = 0, never counts as walkable.
    float angle = std::min(c.maxSlopeAngle, 89.9f);
    // The negated test also catches NaN, which std::min passes through here; the threshold then
    // becomes 1 and only level ground is walkable.
    if (!(angle > 0)) angle = 0;
    walkable = std::cos(angle * 3.1415925f / 180);
}

void CharacterSweep::depenetrate(vec3& feet) const {
    assertMainThread("CharacterSweep::depenetrate");
    // Half the skin is the target gap, so a capsule resting a full skin away from a surface is
    // left where it is.
    const float half = c.skinWidth / 2;
    for (int pass = 0; pass < 4; ++pass) {
        InlineList<int64_t, 32> slots;
        world.tree.query(baked.bounds(pose(feet)), [&](int64_t index) {
            if (world.accepts(index, filter)) slots.push_back(index);
        });
        if (slots.empty()) return;
        // Each push moves the feet that the next contact query starts from, so the order affects
        // the result; sorting makes it independent of the tree's layout.
        std::sort(slots.begin(), slots.end());
        bool moved = false;
        for (int64_t index : slots) {
            ContactList points = world.contactsWith(baked, pose(feet), index, half);
            if (points.empty()) continue;
            const ContactPoint* deepest = &points[0];
            for (const ContactPoint& p : points)
                if (p.separation < deepest->separation) deepest = &p;
            if (deepest->separation < half - 0.0001f) {
                // The factor is negative, so the feet move against the contact normal: with half =
                // 0.01 and a separation of -0.02 they move 0.03.
                feet += deepest->normal * (deepest->separation - half);
                moved = true;
            }
        }
        if (!moved) return;
    }
}

CharacterSweep::Slide CharacterSweep::slide(vec3& feet, const vec3& motion, bool pushes) const {
    Slide out;
    const int64_t iterations = std::max<int64_t>(c.maxIterations, 1);
    const float skin = c.skinWidth;
    InlineList<vec3, 8> planes;
    vec3 rem = motion;
    for (int64_t i = 0; i < iterations; ++i) {
        const float len = length(rem);
        if (len < 1e-5f) break;
        const vec3 dir = rem / len;
        // The cast looks one skin beyond the motion so the gap also holds at its end: with skin
        // 0.02, motion 0.10 and a hit at 0.11, travel is 0.09 and 0.01 is left over.
        std::optional<RaycastHit> hit = world.shapeCast(baked, pose(feet), dir, len + skin, filter);
        if (!hit) {
            feet += rem;
            break;
        }
        if (hit->distance <= skin && dot(dir, hit->normal) >= -1e-4f) {
            // Touching but moving away.
            feet += rem;
            break;
        }
        // A start already inside the skin gives zero travel here, not a step backwards.
        const float travel = std::max(hit->distance - skin, 0.0f);
        feet += dir * travel;
        const float left = std::max(len - travel, 0.0f);
        // Without pushes only walkable hits are recorded; the wall below is noted either way.
        if (pushes || hit->normal.y >= walkable) out.hits.push_back(*hit);
        vec3 n = hit->normal;
        if (n.y < walkable) {
            if (!out.wall && n.y > -0.7f) out.wall = hit;
            // A steep slope met while not moving down is a vertical wall.
            if (n.y > 0 && dir.y * left >= 0) n = normalize(flat(n));
        }
        vec3 r = dir * left;
        // Only the part heading into the plane is removed, so motion leaving it keeps its full
        // length: (0.10, -0.05, 0) on level ground becomes (0.10, 0, 0).
        r -= n * std::min(dot(r, n), 0.0f);
        // Bending the motion along the new plane can turn it back into one met earlier, so the
        // earlier planes are checked again.
        for (const vec3& q : planes) {
            const float d = dot(r, q);
            if (d < -1e-5f) {
                const vec3 corrected = r - q * d;
                if (dot(corrected, n) < -1e-5f) {
                    // Satisfying either plane violates the other, so what is left can only run
                    // along the crease where they meet.
                    const vec3 e = normalize(cross(n, q));
                    r = e * dot(dir * left, e);
                } else {
                    r = corrected;
                }
            }
        }
        planes.push_back(n);
        rem = r;
    }
    return out;
}

std::optional<vec3> CharacterSweep::stepUp(const vec3& from, const vec3& flatMotion, const vec3& slid,
                                           const RaycastHit& wall) const {
    // A wall normal with no horizontal part gives no direction to step in.
    if (c.stepHeight <= 0 || lengthSquared(flat(wall.normal)) <= 1e-8f) return std::nullopt;
    const vec3 in = normalize(vec3(-wall.normal.x, 0, -wall.normal.z));
    // The ray starts 5 cm above the highest allowed step and 3 cm past the wall's face, so that it
    // comes down on the tread and not on the riser.
    const vec3 origin = vec3(wall.point.x, from.y + c.stepHeight + 0.05f, wall.point.z) + in * 0.03f;
    std::optional<RaycastHit> top =
        world.raycast(Ray(origin, normalize(down)), c.skinWidth + c.stepHeight + 0.05f, filter);
    if (!top || top->normal.y < walkable) return std::nullopt;
    if (!(from.y + 0.005f < top->point.y && top->point.y <= from.y + c.stepHeight + 0.005f)) return std::nullopt;
    // The feet end one skin above the tread: a stair 0.30 high with skin 0.02 gives a rise of
    // 0.32.
    const float rise = c.skinWidth + top->point.y - from.y;
    std::optional<RaycastHit> head = world.shapeCast(baked, pose(from), {0, 1, 0}, c.skinWidth + rise, filter);
    // A ceiling met before the full rise plus half a skin leaves no headroom, and the step is
    // refused.
    if (head && head->distance < c.skinWidth / 2 + rise) return std::nullopt;
    vec3 raised = from + vec3(0, rise, 0);
    slide(raised, flatMotion, false);
    if (length(raised - from) > length(slid - from) + std::max(length(flatMotion) * 0.25f, 0.001f)) return raised;
    return std::nullopt;
}

std::optional<CharacterSweep::Ground> CharacterSweep::probeGround(const vec3& feet, float reach) const {
    std::optional<RaycastHit> hit = world.shapeCast(baked, pose(feet), down, reach, filter);
    if (!hit) return std::nullopt;
    if (hit->normal.y >= walkable) return Ground{hit->distance, hit->normal, true, hit->body};
    // Resting on an edge tilts the contact normal: ask the surface itself.
    const vec3 n = hit->normal;
    vec3 normal = n;
    const vec3 rayDown = lengthSquared(down) > 0 ? normalize(down) : down;
    const float maxDistance = reach + c.radius + c.skinWidth;
    // Shifts the ray 2 cm against the normal's horizontal lean, back over the body: a normal of
    // (0.6, 0.8, 0) gives (-0.02, 0, 0). A ray exactly on the edge could miss the top.
    const vec3 off = n.x * n.x + n.z * n.z > 1e-8f ? normalize(vec3(-n.x, 0, -n.z)) * 0.02f : vec3();
    const vec3 origins[2] = {hit->point + off + vec3(0, 0.1f, 0), feet + vec3(0, c.radius, 0)};
    for (const vec3& origin : origins) {
        std::optional<RaycastHit> ray = world.raycast(Ray(origin, rayDown), maxDistance, filter);
        // The ray must find the same body within 3 cm of the contact's height, or a lower floor
        // beside the edge could pass for the support.
        if (ray && ray->body == hit->body && std::fabs(ray->point.y - hit->point.y) < 0.03f &&
            ray->normal.y >= walkable) {
            normal = ray->normal;
            break;
        }
    }
    // Steep ground is returned too, so callers must read the walkable flag; the distance stays
    // that of the capsule cast, even when a ray supplied the normal.
    return Ground{hit->distance, normal, normal.y >= walkable, hit->body};
}

bool CharacterSweep::fits(const vec3& feet, float height) const {
    assertMainThread("CharacterSweep::fits");
    // The half height leaves out the caps: height 1.8 and radius 0.3 give 0.6. A height under two
    // radii is clamped to 0.
    const Shape capsule(ColliderShape::capsule(c.radius, std::max(height / 2 - c.radius, 0.0f)), {1, 1, 1});
    const Pose at(feet + vec3(0, height / 2, 0), Quat::identity);
    bool clear = true;
    world.tree.query(capsule.bounds(at), [&](int64_t index) {
        // The tree walk can't be stopped from inside the visitor, so once an overlap is found the
        // remaining leaves are skipped here.
        if (!clear || !world.accepts(index, filter)) return;
        for (const ContactPoint& p : world.contactsWith(capsule, at, index, 0))
            if (p.separation < -0.001f) {
                clear = false;
                return;
            }
    });
    return clear;
}

std::optional<CharacterLedge> CharacterSweep::findLedge(const vec3& feet, const vec3& toward, float low, float high,
                                                        bool hangs) const {
    assertMainThread("CharacterSweep::findLedge");
    vec3 directions[8];
    int count = 0;
    if (toward.x * toward.x + toward.z * toward.z > 1e-6f) {
        directions[count++] = normalize(flat(toward));
    } else {
        for (int k = 0; k < 8; ++k) {
            const float a = float(k) * 3.1415925f * 0.25f;
            // Steps of 45 degrees starting at -z; k = 2 points along +x.
            directions[count++] = {std::sin(a), 0, -std::cos(a)};
        }
    }
    if (low - 0.06f > high) return std::nullopt;
    // Rays 10 cm apart from the top of the window down; a window taller than
    // the probes cover (a giant character's) spreads them, so a search of any
    // controller stays bounded.
    constexpr int mostProbes = 64;
    // A window from 1.0 to 2.0 keeps the 0.1 spacing and needs 11 rays; one where high - low +
    // 0.06 is 12.6 spreads its 64 rays 0.2 apart.
    const float spacing = std::max(0.1f, (high - (low - 0.06f)) / float(mostProbes - 1));
    std::optional<CharacterLedge> best;
    float bestDistance = 0;
    for (int i = 0; i < count; ++i) {
        const vec3 d = directions[i];
        std::optional<RaycastHit> wall;
        for (int step = 0; step < mostProbes; ++step) {
            const float h = high - spacing * float(step);
            if (!(h >= low - 0.06f)) break;
            auto hit = world.raycast(Ray(vec3(feet.x, feet.y + h, feet.z), d), c.radius + 0.45f, filter);
            // Hits within 1 cm of the start are ignored, and the face must be steep enough to
            // serve as a wall.
            if (hit && hit->distance > 0.01f && std::fabs(hit->normal.y) < 0.6f) {
                wall = hit;
                break;
            }
        }
        if (!wall) continue;
        const vec3 m0 = normalize(flat(wall->normal));
        const vec3 above(wall->point.x - 0.08f * m0.x, feet.y + high + 0.1f, wall->point.z - 0.08f * m0.z);
        // Something solid 8 cm behind the face and just above the window means the wall goes on
        // upwards and has no edge in reach.
        if (!world.overlapSphere(above, 0.02f, filter).empty()) continue;
        auto top = world.raycast(Ray(above, {0, -1, 0}), high - low + 0.2f, filter);
        if (!top || !(top->distance > 0.01f) || top->normal.y < walkable) continue;
        const float rise = top->point.y - feet.y;
        if (!(rise >= low - 0.001f && rise <= high + 0.001f)) continue;
        vec3 edge(wall->point.x, top->point.y, wall->point.z);
        vec3 m = m0;
        // The first wall hit may lie well below the edge, so a second ray 4 cm under the top finds
        // the face right beneath it. If that ray misses, the first hit stands.
        auto face = world.raycast(Ray(vec3(feet.x, top->point.y - 0.04f, feet.z), d), c.radius + 0.55f, filter);
        if (face && face->distance > 0.01f && std::fabs(face->normal.y) < 0.6f) {
            edge = vec3(face->point.x, top->point.y, face->point.z);
            m = normalize(flat(face->normal));
        }
        // The capsule hangs a radius plus skin off the face, with the feet 1.1 heights below the
        // edge: 1.98 for a height of 1.8.
        const vec3 hang = edge + m * (c.radius + c.skinWidth) - vec3(0, 1.1f * c.height, 0);
        if (hangs && !fits(hang, c.height)) continue;
        const float distance = std::sqrt((edge.x - feet.x) * (edge.x - feet.x) + (edge.z - feet.z) * (edge.z - feet.z));
        // The strict comparison keeps the earlier direction when two edges are equally far.
        if (!best || distance < bestDistance) {
            best = CharacterLedge{edge, m, top->body, hang};
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace quarn
