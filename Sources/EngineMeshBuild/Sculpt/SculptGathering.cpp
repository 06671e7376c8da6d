/*
 * Turns a flat list of parts, linked by parent names, into a build where each outermost sculpt
 * carries its whole subtree as placed children. The gathering resolves names to indices, drops
 * loops, finds the outermost sculpt above each part and composes placements down to it, and only
 * then attaches foliage targets. Gathered parts stay in the build at their old index, and a set of
 * indices tells which ones a sculpt draws. The warning pass expands a build, gathers it and meshes
 * its outermost sculpts to collect their texts. The remaining functions look at one part alone.
 */
#include "EngineMeshBuild/Sculpt/SculptGathering.h"

#include "EngineCore/Math/Quat.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineMeshBuild/Expansion/MeshBuildExpansion.h"
#include "EngineMeshBuild/Looks/MeshBuildLook.h"
#include "EngineMeshBuild/Parts/FoliageTargets.h"
#include "EngineMeshBuild/Parts/PartGeometry.h"
#include "EngineMeshBuild/Profiles/FieldWarnings.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace quarn {

std::vector<MeshBuildPart> MeshBuildSculpting::drawnParts() const {
    std::vector<MeshBuildPart> out;
    // Taking the smaller size keeps the unsigned subtraction from wrapping if the set holds more
    // indices than there are parts. With 5 parts and 2 sculpted it reserves 3.
    out.reserve(build.parts.size() - std::min(build.parts.size(), sculpted.size()));
    for (std::size_t i = 0; i < build.parts.size(); ++i)
        if (!sculpted.contains(int64_t(i))) out.push_back(build.parts[i]);
    return out;
}

namespace meshbuild {

namespace {

// Stands for "none" in the parent and outermost-sculpt tables, so it has to be tested before an
// index is cast to an unsigned type.
constexpr int64_t sculptNoPart = -1;

// A position and rotation without size: a parent's size never stretches or moves the children
// below it.
struct SculptPlacement {
    vec3 position{0, 0, 0};
    Quat rotation = Quat::identity;
};

bool anySculptPart(const MeshBuild& build) {
    return std::any_of(build.parts.begin(), build.parts.end(),
                       [](const MeshBuildPart& p) { return p.shape == MeshBuildShape::sculpt; });
}

// Takes the build by value, so a caller that moves its build in gets it back without a copy when
// there is no foliage.
MeshBuild sculptAttachingTargets(MeshBuild build, const std::optional<std::vector<std::string>>& sources) {
    // Without foliage the attachment copies the build unchanged.
    const bool foliage = std::any_of(build.parts.begin(), build.parts.end(),
                                     [](const MeshBuildPart& p) { return p.shape == MeshBuildShape::foliage; });
    if (!foliage) return build;
    return attachingFoliageTargets(build, sources);
}

// The parent of every part: the first part of the named parent, none for an
// empty or unknown name, a part naming itself, or a chain that runs into a
// loop. A part naming itself still ends its children's walk.
std::vector<int64_t> sculptParents(const MeshBuild& build,
                                   const std::unordered_map<std::string_view, int64_t>& firstOfName) {
    const std::size_t n = build.parts.size();
    // Links as named, which may still form loops. With two parts called "A", a child of "A" goes
    // to the first; the second "A" naming "A" as its parent also goes to the first, because only
    // the same index counts as naming itself.
    std::vector<int64_t> named(n, sculptNoPart);
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& parent = build.parts[i].parent;
        if (parent.empty()) continue;
        const auto found = firstOfName.find(parent);
        if (found != firstOfName.end() && found->second != int64_t(i)) named[i] = found->second;
    }
    // 0 unknown, 1 on the current walk, 2 reaches a top, 3 runs into a loop.
    std::vector<uint8_t> state(n, 0);
    std::vector<int64_t> walk;
    for (std::size_t start = 0; start < n; ++start) {
        // Each part is put on a walk once, so the whole pass takes time in proportion to the
        // number of parts, however deep the chains are.
        if (state[start] != 0) continue;
        int64_t at = int64_t(start);
        uint8_t result = 2;
        while (true) {
            if (at == sculptNoPart) break;
            // A finished walk rewrites its marks to 2 or 3, so a 1 found here belongs to the
            // current walk and means the chain has closed on itself.
            if (state[std::size_t(at)] == 1) {
                result = 3;
                break;
            }
            // The chain runs into an earlier walk, whose result holds for everything that leads
            // there.
            if (state[std::size_t(at)] >= 2) {
                result = state[std::size_t(at)];
                break;
            }
            state[std::size_t(at)] = 1;
            walk.push_back(at);
            at = named[std::size_t(at)];
        }
        // The whole walk gets the result, including parts that only lead into a loop. For links 0
        // to 1, 1 to 2 and 2 to 1, all three get 3 and end up without a parent.
        for (int64_t index : walk) state[std::size_t(index)] = result;
        walk.clear();
    }
    // Only chains that reach a top keep their links, so the table has no loops. The upward walks
    // over it in the later steps rely on that to end.
    std::vector<int64_t> parents(n, sculptNoPart);
    for (std::size_t i = 0; i < n; ++i)
        if (state[i] == 2) parents[i] = named[i];
    return parents;
}

// The outermost sculpt strictly above every part.
std::vector<int64_t> sculptsAbove(const MeshBuild& build, const std::vector<int64_t>& parents) {
    const std::size_t n = parents.size();
    std::vector<int64_t> above(n, sculptNoPart);
    std::vector<uint8_t> known(n, 0);
    std::vector<int64_t> walk;
    for (std::size_t start = 0; start < n; ++start) {
        int64_t at = int64_t(start);
        // Stops at the first part already answered, so shared ancestors are worked out once.
        while (at != sculptNoPart && !known[std::size_t(at)]) {
            walk.push_back(at);
            at = parents[std::size_t(at)];
        }
        // Unwind from the topmost unknown part down.
        for (auto it = walk.rbegin(); it != walk.rend(); ++it) {
            const int64_t p = parents[std::size_t(*it)];
            int64_t s = sculptNoPart;
            if (p != sculptNoPart) {
                // The parent's own answer goes first and the parent itself is only the fallback,
                // which makes the outermost sculpt win. For sculpt S over group G over sculpt T
                // over box B, G gets S, T gets S, and B takes S from T rather than T itself.
                s = above[std::size_t(p)];
                if (s == sculptNoPart && build.parts[std::size_t(p)].shape == MeshBuildShape::sculpt) s = p;
            }
            above[std::size_t(*it)] = s;
            // Set together with the answer, since "none" is a valid answer and can't show by
            // itself that a part was visited.
            known[std::size_t(*it)] = 1;
        }
        walk.clear();
    }
    return above;
}

SculptPlacement sculptLocalPlacement(const MeshBuildPart& part) {
    return {part.position, Quat::fromEulerDegrees(part.rotation)};
}

// The child's offset is turned by the parent before it is added. A parent at (2, 0, 0) turned 180
// degrees about y puts a child at (1, 0, 0) to (1, 0, 0), and the child's own rotation applies
// inside the parent's.
SculptPlacement sculptComposed(const SculptPlacement& parent, const SculptPlacement& child) {
    return {parent.position + parent.rotation * child.position, parent.rotation * child.rotation};
}

} // namespace

MeshBuildSculpting gatheringSculpts(const MeshBuild& build, const std::optional<std::vector<std::string>>& sources) {
    MeshBuildSculpting out;
    // Without a sculpt nothing is gathered: the index set and the name map stay empty and only the
    // foliage step runs.
    if (!anySculptPart(build)) {
        out.build = sculptAttachingTargets(build, sources);
        return out;
    }
    const std::size_t n = build.parts.size();
    std::unordered_map<std::string_view, int64_t> firstOfName;
    firstOfName.reserve(n);
    // Keeps the first index of a repeated name. The keys are views into the names of the input
    // build, which stays unchanged and outlives the map.
    for (std::size_t i = 0; i < n; ++i) firstOfName.try_emplace(build.parts[i].name, int64_t(i));

    const std::vector<int64_t> parents = sculptParents(build, firstOfName);
    const std::vector<int64_t> above = sculptsAbove(build, parents);

    std::vector<int64_t> order(n);
    std::iota(order.begin(), order.end(), int64_t(0));
    // A source list of another length can't be matched to parts by index, so it is ignored here
    // and build order is used.
    if (sources && sources->size() == n) {
        std::vector<int64_t> place(n);
        for (std::size_t i = 0; i < n; ++i) {
            const auto found = firstOfName.find((*sources)[i]);
            // The sort place is the index of the first part with the source's name, or the part's
            // own index if no part has it. Sources A, B, A give places 0, 1, 0 and so the order 0,
            // 2, 1: the copy of A comes before B.
            place[i] = found != firstOfName.end() ? found->second : int64_t(i);
        }
        // Equal places fall back to the index, so an original precedes its copies and the result
        // doesn't depend on std::sort, which may reorder equal elements.
        std::sort(order.begin(), order.end(), [&](int64_t a, int64_t b) {
            return place[std::size_t(a)] != place[std::size_t(b)] ? place[std::size_t(a)] < place[std::size_t(b)]
                                                                  : a < b;
        });
    }

    // Every part between a child and its sculpt has that same outermost
    // sculpt, so one placement per index holds for the whole call.
    std::vector<std::optional<SculptPlacement>> placements(n);
    std::vector<int64_t> walk;
    // Expects a part below the given sculpt; for others the walk up would never meet it. It climbs
    // to the nearest part with a known placement or to a direct child of the sculpt, then composes
    // back down and stores each step.
    auto placementOf = [&](int64_t index, int64_t sculpt) {
        int64_t at = index;
        while (!placements[std::size_t(at)]) {
            walk.push_back(at);
            if (parents[std::size_t(at)] == sculpt) break;
            at = parents[std::size_t(at)];
        }
        for (auto it = walk.rbegin(); it != walk.rend(); ++it) {
            const SculptPlacement local = sculptLocalPlacement(build.parts[std::size_t(*it)]);
            const int64_t p = parents[std::size_t(*it)];
            // The sculpt's own position and rotation are left out, so a direct child keeps its
            // local placement and everything deeper is in the sculpt's space.
            placements[std::size_t(*it)] = p == sculpt ? local : sculptComposed(*placements[std::size_t(p)], local);
        }
        // The list is shared by all calls to save allocations and has to be empty for the next
        // one.
        walk.clear();
        return *placements[std::size_t(index)];
    };

    out.build = build;
    out.sculptOf.reserve(n);
    // Counted first so that each child list is allocated once; the entries hold whole parts, which
    // are costly to move.
    std::vector<std::size_t> childCounts(n, 0);
    for (int64_t s : above)
        if (s != sculptNoPart) ++childCounts[std::size_t(s)];
    for (std::size_t s = 0; s < n; ++s)
        if (childCounts[s]) {
            std::vector<MeshBuildSculptChild>& children = out.build.parts[s].sculptChildren;
            children.reserve(children.size() + childCounts[s]);
        }
    // The visiting order becomes the order of the children, which matters because a subtract or
    // intersect acts on what came before it.
    for (int64_t i : order) {
        const int64_t s = above[std::size_t(i)];
        if (s == sculptNoPart) continue;
        // Build order mostly ascends, so the hint makes inserts cheap.
        out.sculpted.insert(out.sculpted.end(), i);
        out.sculptOf[build.parts[std::size_t(i)].name] = build.parts[std::size_t(s)].name;
        const SculptPlacement placed = placementOf(i, s);
        // The part keeps its own local position and rotation; the composed placement stands beside
        // it.
        out.build.parts[std::size_t(s)].sculptChildren.push_back(
            MeshBuildSculptChild{.part = build.parts[std::size_t(i)], .position = placed.position,
                                 .rotation = placed.rotation});
    }
    // Gathering only fills child lists and neither adds nor removes parts, so the source list
    // still matches the build index by index.
    out.build = sculptAttachingTargets(std::move(out.build), sources);
    return out;
}

std::vector<std::string> sculptContextWarnings(const MeshBuildSculpting& sculpting) {
    std::vector<std::string> warnings;
    const std::vector<MeshBuildPart>& parts = sculpting.build.parts;
    std::unordered_set<std::string_view> seen;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (sculpting.sculpted.contains(int64_t(i))) continue;
        const MeshBuildPart& part = parts[i];
        // The name is recorded before the fields are tested, so only the first drawn part of a
        // name is judged and repeated names don't repeat the text.
        if (seen.insert(part.name).second && (part.blend || part.smooth))
            warnings.push_back("part '" + part.name +
                               "': blend and smooth only apply to the children of a sculpt part; this one isn't in "
                               "a sculpt");
    }
    for (int64_t i : sculpting.sculpted) {
        // The struct is open to its callers, so an index outside the parts is passed over instead
        // of read.
        if (i < 0 || std::size_t(i) >= parts.size()) continue;
        const MeshBuildPart& part = parts[std::size_t(i)];
        if (part.shape != MeshBuildShape::sculpt) continue;
        const auto outer = sculpting.sculptOf.find(part.name);
        warnings.push_back("part '" + part.name + "' is a sculpt inside sculpt '" +
                           (outer != sculpting.sculptOf.end() ? outer->second : std::string()) +
                           "': it is used as a pivot and its children join the outer sculpt");
    }
    for (const MeshBuildAnimation& animation : sculpting.build.animations) {
        // Kept per animation: several tracks on one part give one warning, while another animation
        // moving the same part gives its own.
        std::unordered_set<std::string> named;
        for (const MeshBuildTrack& track : animation.allTracks()) {
            if (!named.insert(track.part).second) continue;
            const auto outer = sculpting.sculptOf.find(track.part);
            if (outer == sculpting.sculptOf.end()) continue;
            warnings.push_back("animation '" + animation.name + "' moves '" + track.part + "', a child of sculpt '" +
                               outer->second +
                               "': a sculpt is one mesh, so its children can't move on their own; animate '" +
                               outer->second + "' instead");
        }
    }
    return warnings;
}

std::vector<std::string> sculptWarnings(const MeshBuild& build) {
    const bool blends = std::any_of(build.parts.begin(), build.parts.end(),
                                    [](const MeshBuildPart& p) { return p.blend || p.smooth; });
    // A build without sculpts still goes on if any part has blend or smooth, because that
    // misplaced setting is itself worth a warning. Anything else skips the costly expansion and
    // meshing.
    if (!anySculptPart(build) && !blends) return {};
    const MeshBuildExpansion expansion = meshbuild::expansion(build);
    const MeshBuildSculpting sculpting = gatheringSculpts(expansion.build, expansion.sources);
    std::vector<std::string> all;
    for (std::size_t i = 0; i < sculpting.build.parts.size(); ++i) {
        const MeshBuildPart& part = sculpting.build.parts[i];
        // Inner sculpts are left out, as their children already belong to the outer one that is
        // meshed here.
        if (part.shape != MeshBuildShape::sculpt || sculpting.sculpted.contains(int64_t(i))) continue;
        // The part is built only for the texts it reports; the mesh is thrown away.
        std::vector<std::string> meshing;
        (void)geometry(part, meshing);
        // Texts that the field check also gives are dropped from the meshing list, so only those
        // that come from the meshing itself are added.
        const std::vector<std::string> fields = fieldWarnings(part);
        for (const std::string& warning : meshing)
            if (std::find(fields.begin(), fields.end(), warning) == fields.end())
                all.push_back("part '" + part.name + "': " + warning);
    }
    for (std::string& warning : sculptContextWarnings(sculpting)) all.push_back(std::move(warning));
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    // The set takes its own copy of the text, so moving the string afterwards is fine. The first
    // occurrence keeps its place in the order.
    for (std::string& warning : all)
        if (seen.insert(warning).second) out.push_back(std::move(warning));
    return out;
}

std::vector<std::string> sculptFieldWarnings(const MeshBuildPart& part) {
    std::vector<std::string> warnings;
    const bool sculpt = part.shape == MeshBuildShape::sculpt;
    const std::string shape(EnumText<MeshBuildShape>::name(part.shape));
    if (part.resolution) {
        const int64_t value = *part.resolution;
        // A shape that doesn't use the field gets just this text, and the range is checked for
        // sculpts alone. A sculpt with 200 is told that it is outside 8...128 and that 128 is
        // used.
        if (!sculpt)
            warnings.push_back("resolution is only used by sculpt parts; this " + shape + " ignores it");
        else if (value < sculptResolutionRange.lower || value > sculptResolutionRange.upper)
            warnings.push_back("resolution " + std::to_string(value) + " is outside " +
                               std::to_string(sculptResolutionRange.lower) + "..." +
                               std::to_string(sculptResolutionRange.upper) + " cells; " +
                               std::to_string(sculptResolution(part)) + " is used");
    }
    if (part.noise) {
        const MeshBuildNoise& noise = *part.noise;
        if (!sculpt)
            warnings.push_back("noise is only used by sculpt parts; this " + shape + " ignores it");
        else if (!std::isfinite(noise.amount) || !std::isfinite(noise.scale) || !(noise.scale > 0))
            warnings.push_back("noise needs a finite amount and a scale above 0 meters; it is ignored");
    }
    // Checked for every shape. The finite test is needed as well, because NaN < 0 is false and
    // would pass unnoticed.
    if (part.smooth && (!std::isfinite(*part.smooth) || *part.smooth < 0))
        warnings.push_back("smooth must be a number of meters ≥ 0");
    return warnings;
}

int64_t sculptResolution(const MeshBuildPart& part) {
    // An absent value gives 64; a given one is clamped, so 4 becomes 8 and 200 becomes 128.
    if (!part.resolution) return defaultSculptResolution;
    return std::clamp(*part.resolution, sculptResolutionRange.lower, sculptResolutionRange.upper);
}

std::string_view sculptDoc() {
    // A raw string, so the JSON example needs no escapes, but the text must not contain a closing
    // parenthesis directly followed by a quote. The limits 8-128 and the default 64 are written
    // out here and have to be changed together with the constants. The view points to a literal
    // and stays valid for the whole run.
    return R"(Sculpt: a part with shape "sculpt" draws its children (its whole subtree) as one smooth surface instead of separate shapes, combined in file order. Each child's blend: "add" (default) joins it, "subtract" cuts it out, "intersect" keeps only the overlap; smooth (m, default 0) melts it into what came before over that distance (0.05-0.2 for organic joins, small values just round a cut's edge). Children keep their position/rotation/size in the sculpt's space; every solid shape works (box with bevel, sphere/ellipsoid, hemisphere, cylinder, cone, capsule, torus, tube, wedge, pyramid, lathe, extrude, sweep, loft, and any shape with deform, e.g. a swept spout and handle melted onto a lathe pot; groups are pivots; planes are skipped); mirror/repeat children join too. Sculpt fields: resolution (cells along the longest side, 8-128, default 64: more = finer detail, slower; a sweep or rim needs about 3+ cells across), noise {amount m, scale m, seed} roughens the surface for rock/bark/weathered stone (intersects trim cleanly: intersect a big box standing on y=0, as the last child, for a flat base), size multiplies the mesh (keep [1,1,1]). Looks: the sculpt's color/look/material/roughness… are the default; a child that sets any look field (color, look, wear, roughness, metallic, glow, texture, material…) is drawn with its own look fields (e.g. linen cushions on a green fabric chair, a cream knob on a blue teapot): each point of the surface takes the look of the added child it lies on (in a smooth join, the nearer one). Where they meet with smooth > 0 the looks blend over a band about 1.5 x smooth wide (color, roughness, metallic and glow mix; different textures cross-fade), e.g. moss melting into stone; smooth 0 keeps a sharp line. A subtracted child with its own look paints the cut it makes; without one, the cut takes the look of the child it cuts into. UVs are world-projected in meters. A sculpt is one mesh per look: animate the sculpt part, not its children. Example: {"name":"Stone","shape":"sculpt","position":[0,0.4,0]}, {"name":"Block","shape":"box","parent":"Stone","size":[1,0.8,0.6],"bevel":0.05}, {"name":"Hole","shape":"cylinder","parent":"Stone","rotation":[90,0,0],"size":[0.3,1,0.3],"blend":"subtract","smooth":0.03,"color":[0.1,0.1,0.1]}.)";
}

std::optional<std::string> resolvedPhysicsMaterial(const MeshBuildPart& part) {
    // The part's own text wins and is returned as written apart from the trimming, without a check
    // against known names. One made only of spaces and tabs counts as absent and lets the look
    // decide.
    if (part.physicsMaterial) {
        const std::string_view trimmed = utf8::trimmingSpacesAndTabs(*part.physicsMaterial);
        if (!trimmed.empty()) return std::string(trimmed);
    }
    if (part.look) {
        const std::string_view trimmed = utf8::trimmingSpacesAndTabs(*part.look);
        if (!trimmed.empty()) {
            // An unknown look name gives no material, just like a missing look.
            const std::optional<MeshBuildLook> look = lookNamed(trimmed);
            if (look) return std::string(physicsMaterial(*look));
        }
    }
    return std::nullopt;
}

} // namespace meshbuild
} // namespace quarn
