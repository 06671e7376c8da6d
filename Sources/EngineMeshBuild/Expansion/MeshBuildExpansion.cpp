/*
 * Turns a build whose parts ask for mirroring and repeating into a plain list of parts, and
 * remembers which part each one came from. Expander resolves parents into trees, walks each tree
 * from the leaves up and lets place copy a part together with its already expanded descendants.
 * Its run method then puts originals before copies, warns about name clashes and gives the copies
 * animation tracks of their own. Copies are tied together by name alone, so parts, parents and
 * tracks must be renamed by the same rules. A build without mirrors or repeats skips all this and
 * is returned as it is.
 */
#include "EngineMeshBuild/Expansion/MeshBuildExpansion.h"

#include "EngineCore/Math/Quat.h"
#include "EngineCore/Text/UTF8.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace quarn {

// Parts and sources run in parallel; the shorter length is used in case they differ. Of several
// parts with one name the first answers.
std::optional<std::string> MeshBuildExpansion::source(std::string_view name) const {
    const std::size_t n = std::min(build.parts.size(), sources.size());
    for (std::size_t i = 0; i < n; ++i)
        if (build.parts[i].name == name) return sources[i];
    return std::nullopt;
}

// A copy is told from an original by its name differing from that of its source.
std::vector<std::string> MeshBuildExpansion::copies() const {
    std::vector<std::string> out;
    const std::size_t n = std::min(build.parts.size(), sources.size());
    for (std::size_t i = 0; i < n; ++i)
        if (build.parts[i].name != sources[i]) out.push_back(build.parts[i].name);
    return out;
}

namespace meshbuild {

namespace {

constexpr float degreesToRadians = 3.1415925f / 180.0f;

// To the nearest multiple of 1/scale, halves away from zero, −0 as +0. A
// value so large that the product overflows is already a whole multiple.
float roundedTo(float value, float scale) {
    const float scaled = value * scale;
    if (!std::isfinite(scaled)) return value;
    // With a scale of 100000, 0.123456 becomes 12345.6, then 12346, then 0.12346.
    const float r = std::round(scaled) / scale;
    return r == 0 ? 0.0f : r;
}

vec3 roundedPosition(vec3 p) { return {roundedTo(p.x, 100000), roundedTo(p.y, 100000), roundedTo(p.z, 100000)}; }
vec3 roundedRotation(vec3 r) { return {roundedTo(r.x, 10000), roundedTo(r.y, 10000), roundedTo(r.z, 10000)}; }

// A rotation mirrored by the per-axis signs.
vec3 conjugatedRotation(vec3 r, vec3 s) { return {s.y * s.z * r.x, s.x * s.z * r.y, s.x * s.y * r.z}; }

// A part of the result while its tree is being built. The source is an index into the input's
// parts and stays the same however often the instance is copied.
struct Instance {
    MeshBuildPart part;
    std::size_t source = 0;
    bool isOriginal = true;
    // The turn and signs that copyTracks applies to animation keys. The turn comes from the part's
    // own radial repeat, while the signs gather every mirror, including those of parts above it.
    Quat trackTurn = Quat::identity;
    vec3 trackSign{1, 1, 1};

    void reflect(vec3 s) {
        if (s == vec3(1, 1, 1)) return;
        part.position = roundedPosition(s * part.position);
        part.rotation = roundedRotation(conjugatedRotation(part.rotation, s));
        // Signs are multiplied, so a second mirror along the same axis cancels the first.
        part.reflection = s * part.reflection;
        trackSign = s * trackSign;
    }
};

using Instances = std::deque<Instance>;

// The first repeat keeps the plain name and the next ones count from 2: "Post", "Post 2", "Post
// 3".
std::string numbered(const std::string& name, int64_t k) {
    return k >= 1 ? name + " " + std::to_string(k + 1) : name;
}

class Expander {
public:
    // Keeps a reference to the build, which must therefore outlive the expander.
    explicit Expander(const MeshBuild& build) : build_(build) {
        const std::size_t n = build.parts.size();
        std::unordered_map<std::string_view, std::size_t> index;
        index.reserve(n);
        // The first part with a name wins; later ones of the same name never receive children.
        for (std::size_t i = 0; i < n; ++i) index.try_emplace(build.parts[i].name, i);
        // Each part's resolved parent, then whether the chain above a part
        // ends without meeting itself: such a part can hold children.
        constexpr std::size_t none = SIZE_MAX;
        std::vector<std::size_t> parent(n, none);
        for (std::size_t i = 0; i < n; ++i) {
            const std::string& name = build.parts[i].parent;
            if (name.empty()) continue;
            if (auto it = index.find(name); it != index.end()) parent[i] = it->second;
        }
        enum : uint8_t { unknown, walking, ends, loops };
        std::vector<uint8_t> chain(n, unknown);
        std::vector<std::size_t> path;
        for (std::size_t start = 0; start < n; ++start) {
            std::size_t a = start;
            // Follows parents until the chain ends or meets a part already judged. With A under B
            // and B under A, the walk from A comes back to a walking part, so both loop; a C under
            // A then takes that verdict over. Each part is walked once.
            while (a != none && chain[a] == unknown) {
                chain[a] = walking;
                path.push_back(a);
                a = parent[a];
            }
            const uint8_t result = a == none ? uint8_t(ends) : (chain[a] == walking ? uint8_t(loops) : chain[a]);
            for (std::size_t p : path) chain[p] = result;
            path.clear();
        }
        children_.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t p = parent[i];
            // A part with no parent, an unknown one or one caught in a loop starts a tree of its
            // own. So every part sits in exactly one place and walking the trees comes to an end.
            if (p != none && p != i && chain[p] == ends)
                children_[p].push_back(i);
            else
                roots_.push_back(i);
        }
    }

    MeshBuildExpansion run() {
        MeshBuildExpansion out;
        // Only the warning is given here; place holds the count to the range.
        for (const MeshBuildPart& part : build_.parts)
            if (part.repetition && (part.repetition->count < 1 || part.repetition->count > MeshBuildRepeat::maxCount))
                out.warnings.push_back("part '" + part.name + "': repeat count " +
                                       std::to_string(part.repetition->count) + " is outside 1...256");

        // All instances stay where their tree put them; the originals are
        // ordered by source (stable) and the copies keep their order.
        std::vector<Instances> trees;
        // The pointers collected below lead into these lists, so the vector must not grow and
        // relocate them.
        trees.reserve(roots_.size());
        std::vector<Instance*> originals, copies;
        originals.reserve(build_.parts.size());
        for (std::size_t root : roots_) {
            trees.push_back(subtree(root));
            for (Instance& instance : trees.back()) (instance.isOriginal ? originals : copies).push_back(&instance);
        }
        std::stable_sort(originals.begin(), originals.end(),
                         [](const Instance* a, const Instance* b) { return a->source < b->source; });
        if (capped_)
            out.warnings.push_back("mirror and repeat make more than " + std::to_string(maxCopies) +
                                   " parts; the rest are left out");

        // These are views of the names inside the instances, so the check must be done before the
        // parts are moved out. Originals go in first: a mirrored "Left Leg" is reported if a
        // "Right Leg" already exists.
        std::unordered_set<std::string_view> names;
        names.reserve(originals.size() + copies.size());
        for (const Instance* instance : originals) names.insert(instance->part.name);
        for (const Instance* copy : copies)
            if (!names.insert(copy->part.name).second)
                out.warnings.push_back("part '" + build_.parts[copy->source].name + "' makes a copy named '" +
                                       copy->part.name +
                                       "', a name another part already has; parenting, animations and part "
                                       "colors use the first");

        out.build.animations = build_.animations;
        out.build.ao = build_.ao;
        out.build.lod = build_.lod;
        out.build.lodDistances = build_.lodDistances;
        out.build.wind = build_.wind;
        // Needs the animations copied above, to which it appends, and the names of the copies,
        // which the loop below moves away.
        copyTracks(out.build, copies);
        out.build.parts.reserve(originals.size() + copies.size());
        out.sources.reserve(originals.size() + copies.size());
        for (std::vector<Instance*>* list : {&originals, &copies})
            for (Instance* instance : *list) {
                out.sources.push_back(build_.parts[instance->source].name);
                out.build.parts.push_back(std::move(instance->part));
            }
        return out;
    }

private:
    const MeshBuild& build_;
    std::vector<std::vector<std::size_t>> children_;
    std::vector<std::size_t> roots_;
    // Counted over all trees and levels, so copies made deep inside a tree use up the same budget
    // as those made above it.
    int64_t copyCount_ = 0;
    bool capped_ = false;

    // A tree that a file makes thousands deep is walked on a stack of its
    // own: each part's list is made once all its children's lists are.
    Instances subtree(std::size_t root) {
        // A part being visited: the next child to go into, and the finished lists of the children
        // before it.
        struct Frame {
            std::size_t part;
            std::size_t next = 0;
            std::vector<Instances> done{};
        };
        std::vector<Frame> stack;
        stack.push_back({root});
        Instances result;
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.next < children_[top.part].size()) {
                // The child is read and the counter advanced before the push, which may move the
                // stack and leave `top` dangling.
                const std::size_t child = children_[top.part][top.next++];
                stack.push_back({child});
                continue;
            }
            Instances made = place(top.part, joined(std::move(top.done)));
            stack.pop_back();
            if (stack.empty())
                result = std::move(made);
            else
                stack.back().done.push_back(std::move(made));
        }
        return result;
    }

    // The lists in order as one; the longest is kept where it lies, so a
    // deep chain moves each instance a bounded number of times.
    static Instances joined(std::vector<Instances> lists) {
        if (lists.empty()) return {};
        std::size_t longest = 0;
        for (std::size_t i = 1; i < lists.size(); ++i)
            if (lists[i].size() > lists[longest].size()) longest = i;
        Instances out = std::move(lists[longest]);
        // Walked backwards because each element goes to the front. With sizes 1, 5 and 2 the
        // middle list stays, the first is put before it and the last after it.
        for (std::size_t i = longest; i-- > 0;)
            for (auto it = lists[i].rbegin(); it != lists[i].rend(); ++it) out.push_front(std::move(*it));
        for (std::size_t i = longest + 1; i < lists.size(); ++i)
            for (Instance& instance : lists[i]) out.push_back(std::move(instance));
        return out;
    }

    // The part's combinations, each followed by its copy of the descendants.
    Instances place(std::size_t a, Instances d) {
        const MeshBuildPart& part = build_.parts[a];
        const int64_t n =
            part.repetition ? std::clamp<int64_t>(part.repetition->count, 1, MeshBuildRepeat::maxCount) : 1;
        std::vector<int> masks;
        // Each bit of m stands for one axis, and a mask counts only if the part mirrors along all
        // its axes. Mirroring along axes 0 and 2 gives the masks 0, 1, 4 and 5; no mirror gives
        // just 0.
        for (int m = 0; m < 8; ++m) {
            bool listed = true;
            for (int bit = 0; bit < 3; ++bit)
                if ((m >> bit) & 1) {
                    const auto& axes = part.mirror ? part.mirror->axes() : std::vector<MeshBuildAxis>{};
                    listed = listed && std::find(axes.begin(), axes.end(), MeshBuildAxis(bit)) != axes.end();
                }
            if (listed) masks.push_back(m);
        }
        // A copy is made with all its descendants or not at all: with 3 descendants it uses 4 of
        // the budget. The part itself costs nothing and is never left out.
        const int64_t subtreeCost = 1 + int64_t(d.size());
        const std::size_t descendants = d.size();
        // The part itself comes first and its descendants as they are after
        // it; each copy then reads them where they lie.
        Instances out = std::move(d);
        for (int64_t k = 0; k < n; ++k)
            for (int m : masks) {
                const bool isSelf = k == 0 && m == 0;
                if (!isSelf) {
                    if (copyCount_ + subtreeCost > maxCopies) {
                        capped_ = true;
                        continue;
                    }
                    copyCount_ += subtreeCost;
                }
                std::vector<MeshBuildAxis> axes;
                vec3 s{1, 1, 1};
                for (int bit = 0; bit < 3; ++bit)
                    if ((m >> bit) & 1) {
                        axes.push_back(MeshBuildAxis(bit));
                        s[bit] = -1;
                    }
                Instance instance{part, a, isSelf};
                // Placed first and mirrored afterwards, so the mirror image shows the whole
                // repeated row or ring.
                if (part.repetition) placeRepeat(instance, *part.repetition, k, n);
                // The number goes on before the mirroring: the second "Left Leg" mirrored along
                // axis 0 becomes "Right Leg 2".
                instance.part.name = mirrorName(numbered(part.name, k), axes);
                instance.reflect(s);
                if (isSelf) {
                    // Happens in the very first round, as mask 0 leads the list. From then on the
                    // descendants lie at 1 to `descendants`, where the loop below reads them.
                    out.push_front(std::move(instance));
                    continue;
                }
                out.push_back(std::move(instance));
                for (std::size_t j = 1; j <= descendants; ++j) {
                    Instance copy = out[j];
                    copy.part.name = mirrorName(numbered(copy.part.name, k), axes);
                    // The parent is renamed exactly like the part, so a copied child hangs from
                    // the copied parent and not from the original. Positions are only mirrored
                    // here; the repeat moves the top part alone.
                    copy.part.parent = mirrorName(numbered(copy.part.parent, k), axes);
                    copy.isOriginal = false;
                    copy.reflect(s);
                    out.push_back(std::move(copy));
                }
            }
        return out;
    }

    static void placeRepeat(Instance& instance, const MeshBuildRepeat& repeat, int64_t k, int64_t n) {
        MeshBuildPart& part = instance.part;
        vec3 u = part.position;
        // This also runs for k 0, so a radius moves the original out onto the ring as well.
        if (repeat.radial) {
            float degrees = repeat.angle(k, n);
            // A turn that is not a number turns nothing.
            if (!std::isfinite(degrees)) degrees = 0;
            const Quat q(degrees * degreesToRadians, axisUnit(repeat.radial->axis));
            // Without a radius the part's own position swings about the axis. With one, the
            // position is the centre and an arm of that length swings: radius 2 about y, turned by
            // 180 degrees, adds (-2, 0, 0).
            if (!repeat.radial->radius) {
                u = q * u;
            } else {
                const float r = *repeat.radial->radius;
                // The arm must stand across the axis to be turned at all, hence y for the x axis
                // and x for the other two.
                const vec3 arm = repeat.radial->axis == MeshBuildAxis::x ? vec3(0, r, 0) : vec3(r, 0, 0);
                u = u + q * arm;
            }
            if (k >= 1) {
                // The turn goes on the outside of the part's own rotation, so each copy keeps its
                // pose relative to its arm. The first one keeps its rotation untouched.
                part.rotation = roundedRotation((q * Quat::fromEulerDegrees(part.rotation)).eulerDegrees());
                instance.trackTurn = q;
            }
        }
        // The offset adds up with k on top of any ring: offset (1, 0, 0) from (0.5, 0, 0) puts k 2
        // at (2.5, 0, 0).
        part.position = roundedPosition(repeat.offset * float(k) + u);
    }

    // Gives each copy its own version of every track that drives its source. Tracks are found by
    // the source's name and appended, so the ones already in the result stay.
    void copyTracks(MeshBuild& result, const std::vector<Instance*>& copies) const {
        for (std::size_t ai = 0; ai < build_.animations.size(); ++ai) {
            const std::vector<MeshBuildTrack> all = build_.animations[ai].allTracks();
            if (all.empty()) continue;
            std::unordered_map<std::string_view, std::vector<std::size_t>> byPart;
            for (std::size_t t = 0; t < all.size(); ++t) byPart[all[t].part].push_back(t);
            std::vector<MeshBuildTrack>& tracks = result.animations[ai].tracks;
            for (const Instance* instance : copies) {
                const Instance& copy = *instance;
                auto it = byPart.find(build_.parts[copy.source].name);
                if (it == byPart.end()) continue;
                for (std::size_t t : it->second) {
                    MeshBuildTrack track = all[t];
                    track.part = copy.part.name;
                    for (MeshBuildKey& key : track.keys) switch (track.property) {
                        case MeshBuildProperty::position:
                            // Turned first and mirrored second, the order in which place treats
                            // the part itself.
                            key.value = roundedPosition(copy.trackSign * (copy.trackTurn * key.value));
                            break;
                        case MeshBuildProperty::rotation:
                            // Rotation keys take the signs only, and scale keys are copied
                            // unchanged.
                            key.value = roundedRotation(conjugatedRotation(key.value, copy.trackSign));
                            break;
                        case MeshBuildProperty::scale: break;
                        }
                    tracks.push_back(std::move(track));
                }
            }
        }
    }
};

// Word pairs that swap under a mirror, one list per axis index. The views point at string
// literals, which live as long as the program.
struct SideWords {
    std::array<std::vector<std::pair<std::string_view, std::string_view>>, 3> pairs;
};

const SideWords& sideWords() {
    static const SideWords words{{{
        {{"Left", "Right"}, {"left", "right"}, {"LEFT", "RIGHT"}, {"L", "R"}},
        {{"Top", "Bottom"}, {"top", "bottom"}, {"TOP", "BOTTOM"}, {"Upper", "Lower"}, {"upper", "lower"},
         {"UPPER", "LOWER"}},
        {{"Front", "Back"}, {"front", "back"}, {"FRONT", "BACK"}},
    }}};
    return words;
}

} // namespace

// Swaps side words along each axis and names the axes for which none was found. Only whole runs of
// letters in the listed spellings count: "Left_Arm" becomes "Right_Arm", while "LeftArm" is one
// run and gets the suffix.
std::string mirrorName(std::string_view name, std::span<const MeshBuildAxis> axes) {
    if (axes.empty()) return std::string(name);
    // Runs of letters and runs of everything else, as views of the name or
    // of the side-word table.
    std::vector<std::string_view> tokens;
    bool lastLetter = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t at = i;
        // Decoding moves i past the whole character, so a name is never cut inside a multi-byte
        // one.
        const bool letter = utf8::isLetter(utf8::decode(name, i));
        if (at > 0 && letter != lastLetter) {
            tokens.push_back(name.substr(start, at - start));
            start = at;
        }
        lastLetter = letter;
    }
    if (!name.empty()) tokens.push_back(name.substr(start));
    std::string unnamed;
    // Every matching word is swapped, and each axis works on the result of the one before: "Front
    // Left Leg" along axes 0 and 2 becomes "Back Right Leg".
    for (MeshBuildAxis axis : axes) {
        bool changed = false;
        for (std::string_view& token : tokens)
            for (const auto& [first, second] : sideWords().pairs[axisIndex(axis)]) {
                if (token == first) {
                    token = second;
                } else if (token == second) {
                    token = first;
                } else {
                    continue;
                }
                changed = true;
                break;
            }
        if (!changed) unnamed += EnumText<MeshBuildAxis>::name(axis);
    }
    std::string out;
    out.reserve(name.size() + 16);
    for (std::string_view token : tokens) out += token;
    if (!unnamed.empty()) out += " (mirror " + unnamed + ")";
    return out;
}

bool hasCopies(const MeshBuild& build) {
    return std::any_of(build.parts.begin(), build.parts.end(),
                       [](const MeshBuildPart& part) { return part.mirror || part.repetition; });
}

MeshBuildExpansion expansion(const MeshBuild& build) {
    if (!hasCopies(build)) {
        MeshBuildExpansion out{build, {}, {}};
        out.sources.reserve(build.parts.size());
        for (const MeshBuildPart& part : build.parts) out.sources.push_back(part.name);
        return out;
    }
    return Expander(build).run();
}

MeshBuild expanded(const MeshBuild& build) { return expansion(build).build; }

// Names that copies will receive count as taken too: a "Post" repeated 3 times occupies "Post 2"
// and "Post 3", so another "Post" is given "Post 4".
std::string uniquePartName(const MeshBuild& build, std::string_view wanted) {
    std::unordered_set<std::string> taken;
    for (const MeshBuildPart& part : build.parts) taken.insert(part.name);
    if (hasCopies(build))
        for (const MeshBuildPart& part : expansion(build).build.parts) taken.insert(part.name);
    std::string name(wanted);
    for (int64_t k = 2; taken.contains(name); ++k) name = std::string(wanted) + " " + std::to_string(k);
    return name;
}

} // namespace meshbuild
} // namespace quarn
