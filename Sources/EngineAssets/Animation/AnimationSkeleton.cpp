/*
 * Builds bone lists from models and prefabs and answers questions about their hierarchy, using
 * loops and explicit stacks instead of recursion. depths feeds parentFirstOrder, and
 * modelTransforms follows that order so that, without cycles, a parent is in model space before
 * its children are composed onto it. Parent indices are stored as given, so each walk has to
 * ignore the unusable ones itself.
 */
#include "EngineAssets/Animation/AnimationSkeleton.h"

#include "EngineAssets/Models/ImportedModel.h"
#include "EngineAssets/Prefabs/PrefabAsset.h"

#include <algorithm>
#include <utility>

namespace quarn {

void AnimationSkeleton::Bone::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(name, "name");
    c.encodeIfPresent(parent, "parent");
    c.encode(rest, "rest");
}

AnimationSkeleton::Bone AnimationSkeleton::Bone::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    Bone bone;
    bone.name = c.decode<std::string>("name");
    bone.parent = c.decodeIfPresent<int64_t>("parent");
    bone.rest = c.decode<Transform>("rest");
    return bone;
}

void AnimationSkeleton::encode(Encoder& encoder) const { encoder.container().encode(bones, "bones"); }

AnimationSkeleton AnimationSkeleton::decode(Decoder& decoder) {
    return AnimationSkeleton(decoder.container().decode<std::vector<Bone>>("bones"));
}

AnimationSkeleton::AnimationSkeleton(const ImportedModel& model) {
    bones.reserve(model.nodes.size());
    for (std::size_t i = 0; i < model.nodes.size(); ++i) {
        const ImportedNode& node = model.nodes[i];
        // The parent index is copied unchecked; the walks over the bones filter it later.
        bones.emplace_back(node.name ? *node.name : "node" + std::to_string(i), node.parent, node.transform);
    }
}

AnimationSkeleton::AnimationSkeleton(const PrefabAsset& prefab) {
    // An explicit stack: prefab trees come from files and may be deep.
    struct Visit {
        const PrefabNode* node;
        std::optional<int64_t> parent;
    };
    std::vector<Visit> stack;
    // Pushed in reverse so that the first root is popped first; the children below are reversed
    // for the same reason. A root with children B and C gives the root, B, everything under B,
    // then C.
    for (auto root = prefab.roots.rbegin(); root != prefab.roots.rend(); ++root) stack.push_back({&*root, std::nullopt});
    while (!stack.empty()) {
        Visit visit = stack.back();
        stack.pop_back();
        // The bone count before the append is the new bone's index, which its children record as
        // their parent.
        int64_t index = count();
        bones.emplace_back(visit.node->name, visit.parent, visit.node->transform);
        const std::vector<PrefabNode>& children = visit.node->children;
        for (auto child = children.rbegin(); child != children.rend(); ++child) stack.push_back({&*child, index});
    }
}

std::vector<std::string> AnimationSkeleton::names() const {
    std::vector<std::string> list;
    list.reserve(bones.size());
    for (const Bone& bone : bones) list.push_back(bone.name);
    return list;
}

std::optional<int64_t> AnimationSkeleton::index(std::string_view name) const {
    for (std::size_t i = 0; i < bones.size(); ++i)
        if (bones[i].name == name) return int64_t(i);
    return std::nullopt;
}

std::vector<int64_t> AnimationSkeleton::depths() const {
    const int64_t n = count();
    constexpr int64_t unknown = -1;
    std::vector<int64_t> depth(std::size_t(n), unknown);
    std::vector<int64_t> chain;
    for (int64_t start = 0; start < n; ++start) {
        if (depth[std::size_t(start)] != unknown) continue;
        // Up from `start` until a known depth, a root, or `n` levels (a cycle).
        chain.clear();
        int64_t at = start;
        int64_t base = 0;
        while (true) {
            if (depth[std::size_t(at)] != unknown) {
                base = depth[std::size_t(at)];
                break;
            }
            chain.push_back(at);
            std::optional<int64_t> parent = usableParent(at);
            // More than n entries means some bone was repeated. When bones 0 and 1 name each
            // other, the walk from 0 collects 0, 1, 0 and is cut; unwinding assigns 0, 1, 2, so
            // bone 1 ends at depth 1 and bone 0 at depth 2.
            if (!parent || int64_t(chain.size()) > n) {
                base = -1;
                break;
            }
            at = *parent;
        }
        // The last bone of the chain sits at base + 1 (0 for a root or where
        // the walk was cut); a bone met twice on a cycle keeps the deeper
        // value, which is the one nearer `start`.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) depth[std::size_t(*it)] = ++base;
    }
    return depth;
}

std::vector<int64_t> AnimationSkeleton::subtree(int64_t root) const {
    if (root < 0 || root >= count()) return {};
    std::vector<std::vector<int64_t>> children(bones.size());
    for (int64_t i = 0; i < count(); ++i) {
        const std::optional<int64_t>& p = bones[std::size_t(i)].parent;
        if (p && *p >= 0 && *p < count() && *p != i) children[std::size_t(*p)].push_back(i);
    }
    std::vector<int64_t> result;
    std::vector<bool> visited(bones.size(), false);
    std::vector<int64_t> stack{root};
    while (!stack.empty()) {
        int64_t at = stack.back();
        stack.pop_back();
        // Only a cycle leads back to a visited bone; without this check the loop would not end.
        if (visited[std::size_t(at)]) continue;
        visited[std::size_t(at)] = true;
        result.push_back(at);
        const std::vector<int64_t>& below = children[std::size_t(at)];
        // The child lists are in ascending order, so pushing them reversed leaves the lowest index
        // on top to be visited next.
        stack.insert(stack.end(), below.rbegin(), below.rend());
    }
    return result;
}

std::vector<int64_t> AnimationSkeleton::parentFirstOrder() const {
    std::vector<int64_t> depth = depths();
    std::vector<int64_t> order(bones.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = int64_t(i);
    // Stable sorting of ascending indices keeps bones of equal depth in index order: depths 1, 0,
    // 1 give the order 1, 0, 2.
    std::stable_sort(order.begin(), order.end(),
                     [&](int64_t a, int64_t b) { return depth[std::size_t(a)] < depth[std::size_t(b)]; });
    return order;
}

Transform AnimationSkeleton::compose(const Transform& parent, const Transform& local) {
    Transform model;
    // The local position is scaled, then rotated, then moved: a parent at (1, 0, 0) with scale 2
    // and no rotation takes (0, 3, 0) to (1, 6, 0).
    model.position = parent.position + parent.rotation * (parent.scale * local.position);
    model.rotation = (parent.rotation * local.rotation).normalized();
    model.scale = parent.scale * local.scale;
    return model;
}

std::vector<Transform> AnimationSkeleton::modelTransforms(std::optional<std::span<const Transform>> local) const {
    std::vector<Transform> model;
    // Entries beyond the bone count stay in the result unchanged, since the walk visits bone
    // indices only.
    if (local) model.assign(local->begin(), local->end());
    // A list shorter than the skeleton is completed from the rest pose, so
    // the walk below never reads past it.
    for (std::size_t i = model.size(); i < bones.size(); ++i) model.push_back(bones[i].rest);
    // Composing in place relies on this order: model[p] is already in model space while model[i]
    // is still local. On a cycle, the bone visited first is composed onto its parent's local
    // transform instead.
    for (int64_t i : parentFirstOrder())
        if (std::optional<int64_t> p = usableParent(i))
            model[std::size_t(i)] = compose(model[std::size_t(*p)], model[std::size_t(i)]);
    return model;
}

vec3 AnimationSkeleton::localPoint(const vec3& point, const Transform& transform) {
    // Undoes the position steps of compose in reverse order, taking (1, 6, 0) back to (0, 3, 0) in
    // the example there. The conjugate equals the inverse only for a unit rotation, so the
    // transform's rotation has to be normalised.
    vec3 v = transform.rotation.conjugate() * (point - transform.position);
    for (int k = 0; k < 3; ++k)
        if (transform.scale[k] != 0) v[k] /= transform.scale[k];
    return v;
}

} // namespace quarn
