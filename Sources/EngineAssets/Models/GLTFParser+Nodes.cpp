/*
 * Turns glTF nodes, scenes, skins and animations into their imported forms and checks the indices
 * that tie them together. `buildNodes` needs `model.meshes` filled and leaves a hierarchy in which
 * each node has at most one parent and no chain loops. The later steps lean on that:
 * `flipMirroredMeshes` walks down from the roots with no guard against cycles, and
 * `checkSkinnedNodes` follows mesh and skin indices without testing them again. Faults throw
 * `GLTFError`, while content that can be skipped or drawn differently goes to `warn`.
 */
#include "EngineAssets/Models/GLTFParser.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <span>
#include <string>

namespace quarn {

namespace {

std::string nodeNumber(int64_t value) { return std::to_string(value); }

// Also used for meshes, skins, scenes and samplers, before the index is cast to `size_t`. With a
// count of 3, index 2 passes while 3 and -1 fail; a count of 0 refuses everything.
bool nodeListHas(int64_t index, int64_t count) { return index >= 0 && index < count; }

// The triple product of the first three columns, leaving translation out. Its sign tells whether
// the matrix mirrors: scale (-1, 1, 1) gives -1, but (-1, -1, 1) gives 1, as two flips cancel.
float upperDeterminant(const Mat4& m) { return dot(m.c0.xyz(), cross(m.c1.xyz(), m.c2.xyz())); }

} // namespace

// Plain nodes never get here: `buildNodes` gives them the identity itself.
Transform GLTFParser::transform(const GLTFDocument::Node& node, int64_t index) {
    const std::string what = "node " + nodeNumber(index);
    // A matrix and separate TRS properties exclude each other, so the matrix branch returns
    // without reading the others.
    if (node.matrix) {
        if (node.matrix->size() != 16)
            throw GLTFError::invalidData(what + " matrix has " + nodeNumber(int64_t(node.matrix->size())) +
                                         " values, expected 16");
        if (node.translation || node.rotation || node.scale)
            throw GLTFError::invalidData(what + " has both a matrix and TRS properties");
        const std::vector<float>& m = *node.matrix;
        // The values are column by column, so m[12], m[13] and m[14] are the translation.
        return Transform(Mat4(vec4(m[0], m[1], m[2], m[3]), vec4(m[4], m[5], m[6], m[7]),
                              vec4(m[8], m[9], m[10], m[11]), vec4(m[12], m[13], m[14], m[15])));
    }
    // Properties the node doesn't have keep the defaults of `Transform`.
    Transform out;
    if (auto t = vector(node.translation, 3, what + " translation")) out.position = vec3((*t)[0], (*t)[1], (*t)[2]);
    // The file order is x, y, z, w. The quaternion is brought to unit length so that it describes
    // a rotation alone.
    if (auto r = vector(node.rotation, 4, what + " rotation"))
        out.rotation = Quat((*r)[0], (*r)[1], (*r)[2], (*r)[3]).normalized();
    if (auto s = vector(node.scale, 3, what + " scale")) out.scale = vec3((*s)[0], (*s)[1], (*s)[2]);
    return out;
}

// Works in stages: make the nodes while noting parents, report a child list fault, look for
// cycles, then resolve the scenes and pick the roots. `model.nodes` is assigned only once the
// hierarchy has passed, so an earlier throw leaves it as it was.
void GLTFParser::buildNodes(ImportedModel& model) {
    // Names and child lists move from the records into the nodes. Deferred
    // records are made one at a time into `deferredRecord`, which stays in
    // the cache.
    const std::span<GLTFDocument::Node> records =
        document.nodes ? std::span<GLTFDocument::Node>(*document.nodes) : std::span<GLTFDocument::Node>();
    // Records stored in `document.nodes` win; the deferred ones are used only when that list is
    // absent.
    const bool deferred = !document.nodes && deferredNodes.present();
    const int64_t count = int64_t(deferred ? deferredNodes.size() : records.size());
    GLTFDocument::Node deferredRecord;
    const int64_t skinCount = document.skins ? int64_t(document.skins->size()) : 0;
    std::vector<ImportedNode> nodes;
    nodes.reserve(std::size_t(count));
    // Parents live in a compact list while the hierarchy is checked; the
    // nodes themselves are written once. A child list fault is kept until
    // every node's mesh and skin are checked, since those are named first.
    std::vector<int64_t> parents(std::size_t(count), -1);
    std::optional<std::string> hierarchyFault;
    ImportedNode made;
    for (int64_t i = 0; i < count; ++i) {
        if (deferred) deferredNode(std::size_t(i), deferredRecord);
        GLTFDocument::Node& record = deferred ? deferredRecord : records[std::size_t(i)];
        try {
            // Tested against the meshes already imported, not against the document's list, so
            // those must be complete by now.
            if (record.mesh && !nodeListHas(*record.mesh, int64_t(model.meshes.size())))
                throw GLTFError::invalidData("node " + nodeNumber(i) + " uses mesh " + nodeNumber(*record.mesh) +
                                             ", which doesn't exist");
            if (record.skin && !nodeListHas(*record.skin, skinCount))
                throw GLTFError::invalidData("node " + nodeNumber(i) + " uses skin " + nodeNumber(*record.skin) +
                                             ", which doesn't exist");
            // Every field is set, then the node moved in: emplacing, or making
            // a fresh node each time, would clear the whole record first.
            // Copied from a stored identity: a blend of the two arms, built
            // lane by lane on the stack, stalled every node on its reread.
            static const Transform identity;
            if (record.matrix || record.translation || record.rotation || record.scale)
                made.transform = transform(record, i);
            else
                made.transform = identity;
        } catch (const GLTFError&) {
            // The later records' decoding faults come first.
            if (deferred) checkDeferredNodes(std::size_t(i) + 1);
            // Keeps this node's own fault when the check of the later records finds none.
            throw;
        }
        // `made` is reused after being moved from, which works because every one of its fields is
        // assigned again on each pass.
        made.name = std::move(record.name);
        made.mesh = record.mesh;
        made.skin = record.skin;
        // Only parents with a lower index are known at this point; one that comes later fills in
        // the field itself, below.
        made.parent = parents[std::size_t(i)] >= 0 ? std::optional<int64_t>(parents[std::size_t(i)]) : std::nullopt;
        if (record.children) {
            made.children = std::move(*record.children);
        } else {
            made.children.clear();
        }
        nodes.push_back(std::move(made));
        if (record.camera) hasCameras_ = true;
        // The optional still counts as set although its vector was moved out above. That is why
        // the loop below reads the list from the node, not from the record.
        if (!record.children) continue;
        const ImportedNode& node = nodes.back();
        // After the first hierarchy fault no more child lists are followed, but the remaining
        // nodes are still made so that their mesh and skin get checked.
        if (hierarchyFault) continue;
        for (int64_t c : node.children) {
            if (!nodeListHas(c, count)) {
                hierarchyFault = "node " + nodeNumber(i) + " has child " + nodeNumber(c) + ", which doesn't exist";
                break;
            }
            // Also catches a child repeated within one list: with [2, 2] the second 2 already has
            // a parent. A node listing itself is reported with the same message.
            if (parents[std::size_t(c)] >= 0 || c == i) {
                hierarchyFault = "node " + nodeNumber(c) + " has more than one parent";
                break;
            }
            // If node 1 has child 3, `parents[3]` waits until node 3 is made. If node 3 has child
            // 1, node 1 already exists and is updated in place.
            parents[std::size_t(c)] = i;
            // A child met before its parent is written now, a later one when it is made.
            if (c < i) nodes[std::size_t(c)].parent = i;
        }
    }
    // Every record is made: the tree that held them goes.
    if (deferred) deferredNodes = GLTFDocument::DeferredNodes();
    if (hierarchyFault) throw GLTFError::invalidData(*hierarchyFault);
    // One walk up per node, each node settled once: the first node whose
    // chain of parents never ends is the one a step-counting walk names.
    enum : uint8_t { unseen, walking, ends };
    // `walking` marks nodes on the current path only, because each finished path is changed to
    // `ends` before the next one starts.
    std::vector<uint8_t> state(std::size_t(count), unseen);
    std::vector<int64_t> path;
    for (int64_t j = 0; j < count; ++j) {
        path.clear();
        int64_t at = j;
        while (true) {
            // A settled ancestor is known to lead to a root, so the rest of the chain needn't be
            // walked again. This keeps the total work proportional to the node count.
            if (state[std::size_t(at)] == ends) break;
            // The node named is where the walk began, which may hang below the cycle. If node 0
            // has parent 1, and 1 and 2 are each other's parent, the walk goes 0, 1, 2, 1 and
            // names node 0.
            if (state[std::size_t(at)] == walking)
                throw GLTFError::invalidData("the node hierarchy has a cycle through node " + nodeNumber(j));
            state[std::size_t(at)] = walking;
            path.push_back(at);
            if (parents[std::size_t(at)] < 0) break;
            at = parents[std::size_t(at)];
        }
        for (int64_t n : path) state[std::size_t(n)] = ends;
    }
    model.nodes = std::move(nodes);

    if (document.scenes)
        for (std::size_t s = 0; s < document.scenes->size(); ++s) {
            const GLTFDocument::Scene& record = (*document.scenes)[s];
            ImportedSceneInfo scene;
            scene.name = record.name;
            // A scene without a node list is kept as an empty scene, so scene indices still match
            // the document.
            const std::vector<int64_t> listed = record.nodes ? *record.nodes : std::vector<int64_t>();
            // All indices are checked before the next loop looks them up in `parents`, and before
            // it warns about any of them.
            for (int64_t n : listed)
                if (!nodeListHas(n, count))
                    throw GLTFError::invalidData("scene " + nodeNumber(int64_t(s)) + " lists node " + nodeNumber(n) +
                                                 ", which doesn't exist");
            for (int64_t n : listed) {
                // A node with a parent is reached through that parent, so taking it as a root too
                // would visit its subtree twice.
                if (parents[std::size_t(n)] >= 0)
                    warn("Scene " + nodeNumber(int64_t(s)) + " lists node " + nodeNumber(n) +
                         ", which isn't a root node; it was skipped");
                else
                    scene.roots.push_back(n);
            }
            model.scenes.push_back(std::move(scene));
        }
    // The caller's choice goes before the document's default, and the first scene is the last
    // resort. A choice made when there are no scenes throws below, since no index is valid then.
    std::optional<int64_t> chosen = options.scene ? options.scene : document.scene;
    if (!chosen && !model.scenes.empty()) chosen = 0;
    if (chosen) {
        if (!nodeListHas(*chosen, int64_t(model.scenes.size())))
            throw GLTFError::invalidData("scene " + nodeNumber(*chosen) + " doesn't exist (" +
                                         nodeNumber(int64_t(model.scenes.size())) + " scenes)");
        model.sceneIndex = chosen;
        model.roots = model.scenes[std::size_t(*chosen)].roots;
    } else {
        // Without scenes, every node that has no parent becomes a root.
        for (int64_t i = 0; i < count; ++i)
            if (parents[std::size_t(i)] < 0) model.roots.push_back(i);
    }
}

ImportedSkin GLTFParser::skin(int64_t index, const GLTFDocument::Skin& record, int64_t nodeCount) {
    const std::string what = "skin " + nodeNumber(index);
    if (record.joints.empty()) throw GLTFError::invalidData(what + " has no joints");
    // `nodeCount` must be the length of the final node list, as these joint numbers are stored as
    // node indices.
    for (int64_t joint : record.joints)
        if (!nodeListHas(joint, nodeCount))
            throw GLTFError::invalidData(what + " uses joint node " + nodeNumber(joint) + ", which doesn't exist");
    if (record.skeleton && !nodeListHas(*record.skeleton, nodeCount))
        throw GLTFError::invalidData(what + " has skeleton node " + nodeNumber(*record.skeleton) +
                                     ", which doesn't exist");
    const std::size_t joints = record.joints.size();
    ImportedSkin out;
    out.name = record.name;
    out.joints = record.joints;
    out.skeleton = record.skeleton;
    // Without an accessor each joint keeps the identity. This also fixes the list at one matrix
    // per joint.
    out.inverseBindMatrices.assign(joints, Mat4::identity);
    if (record.inverseBindMatrices) {
        FloatData data = readFloats(*record.inverseBindMatrices, {ElementType::mat4}, what + " inverseBindMatrices");
        // The values are flat, 16 to a matrix, so 20 joints need at least 320 floats. Extra
        // matrices are accepted and ignored.
        if (data.values.size() / 16 < joints)
            throw GLTFError::invalidData(what + " has " + nodeNumber(int64_t(data.values.size() / 16)) +
                                         " inverse bind matrices for " + nodeNumber(int64_t(joints)) + " joints");
        for (std::size_t k = 0; k < joints; ++k) {
            const float* m = data.values.data() + 16 * k;
            // A skin's matrices reach every skinned vertex; one non-finite entry would blank the mesh.
            if (!std::all_of(m, m + 16, [](float v) { return std::isfinite(v); }))
                throw GLTFError::invalidData(what + " inverse bind matrix " + nodeNumber(int64_t(k)) +
                                             " is not finite");
            out.inverseBindMatrices[k] = Mat4(vec4(m[0], m[1], m[2], m[3]), vec4(m[4], m[5], m[6], m[7]),
                                              vec4(m[8], m[9], m[10], m[11]), vec4(m[12], m[13], m[14], m[15]));
        }
    }
    return out;
}

// Works out, for each mesh, the highest joint that has a positive weight, then hands over to the
// other overload. Lanes with zero weight don't move a vertex, so their joint numbers are left out.
void GLTFParser::checkSkinnedNodes(const ImportedModel& model) {
    // A mesh without weighted joints stays at -1, which is below any joint count and so passes for
    // every skin.
    std::vector<int64_t> largest(model.meshes.size(), -1);
    for (std::size_t m = 0; m < model.meshes.size(); ++m)
        for (const ImportedPrimitive& primitive : model.meshes[m].primitives)
            if (primitive.geometry.skin)
                for (const SkinInfluence& influence : *primitive.geometry.skin)
                    for (int lane = 0; lane < 4; ++lane)
                        if (influence.weights[lane] > 0)
                            largest[m] = std::max(largest[m], int64_t(influence.joints[std::size_t(lane)]));
    checkSkinnedNodes(model, largest);
}

// `largestWeightedJoint` needs an entry for each mesh a node can refer to. A list made before
// `flipMirroredMeshes` adds its copies would be too short for nodes already moved to them.
void GLTFParser::checkSkinnedNodes(const ImportedModel& model, const std::vector<int64_t>& largestWeightedJoint) {
    if (model.meshes.empty()) return;
    for (std::size_t n = 0; n < model.nodes.size(); ++n) {
        const ImportedNode& node = model.nodes[n];
        if (!node.mesh) continue;
        const ImportedMesh& mesh = model.meshes[std::size_t(*node.mesh)];
        if (node.skin) {
            // `model.skins` must be filled by now. A skin with 20 joints allows 0 to 19, so a mesh
            // whose largest joint is 19 is done here, and one with 20 goes on to the vertex walk.
            const int64_t joints = int64_t(model.skins[std::size_t(*node.skin)].joints.size());
            for (const ImportedPrimitive& primitive : mesh.primitives)
                if (!primitive.geometry.skin)
                    warn("Node " + nodeNumber(int64_t(n)) + " has a skin, but its mesh " + nodeNumber(*node.mesh) +
                         " has primitives without JOINTS_0 / WEIGHTS_0");
            // Only a mesh that reaches past the skin's joints is walked, for the first vertex that does.
            if (largestWeightedJoint[std::size_t(*node.mesh)] < joints) continue;
            for (const ImportedPrimitive& primitive : mesh.primitives) {
                if (!primitive.geometry.skin) continue;
                for (const SkinInfluence& influence : *primitive.geometry.skin)
                    for (int lane = 0; lane < 4; ++lane)
                        if (influence.weights[lane] > 0 && influence.joints[std::size_t(lane)] >= joints) {
                            uint16_t largest = *std::max_element(influence.joints.begin(), influence.joints.end());
                            throw GLTFError::invalidData("node " + nodeNumber(int64_t(n)) + ": mesh " +
                                                         nodeNumber(*node.mesh) + " uses joint " +
                                                         nodeNumber(largest) + ", but skin " + nodeNumber(*node.skin) +
                                                         " has " + nodeNumber(joints) + " joints");
                        }
            }
        } else if (std::any_of(mesh.primitives.begin(), mesh.primitives.end(),
                               [](const ImportedPrimitive& p) { return p.geometry.skin.has_value(); })) {
            // A missing skin doesn't stop the import, unlike a joint out of range, because the
            // mesh can still be drawn.
            warn("Node " + nodeNumber(int64_t(n)) + " draws a mesh with joints but has no skin; it is drawn in its bind pose");
        }
    }
}

// `components` comes from the channel that uses the sampler, since the sampler record doesn't say
// what it animates: 4 reads the output as vec4, anything else as vec3. The output's length isn't
// compared with the key count here; `animation` does that.
AnimationSampler GLTFParser::sampler(const GLTFDocument::Animation::Sampler& record, std::string_view what,
                                     int components) {
    const std::string label(what);
    SamplerInterpolation interpolation = SamplerInterpolation::linear;
    if (record.interpolation) {
        if (*record.interpolation == "LINEAR") interpolation = SamplerInterpolation::linear;
        else if (*record.interpolation == "STEP") interpolation = SamplerInterpolation::step;
        else if (*record.interpolation == "CUBICSPLINE") interpolation = SamplerInterpolation::cubicSpline;
        else throw GLTFError::invalidData(label + " has unknown interpolation " + *record.interpolation);
    }
    FloatData times = readFloats(record.input, {ElementType::scalar}, label + " input");
    FloatData values =
        readFloats(record.output, {components == 4 ? ElementType::vec4 : ElementType::vec3}, label + " output");
    // `animation` calls `back()` on the times, so an empty list must not get past this point.
    if (times.values.empty()) throw GLTFError::invalidData(label + " has no keyframes");
    // Equal times fail as well: 0, 0.5, 0.5 throws. Writing the test as a negated "greater than"
    // also rejects NaN, for which every comparison is false.
    for (std::size_t k = 1; k < times.values.size(); ++k)
        if (!(times.values[k] > times.values[k - 1]))
            throw GLTFError::invalidData(label + ": keyframe times must increase");
    if (interpolation == SamplerInterpolation::cubicSpline && times.values.size() == 1)
        throw GLTFError::invalidData(label + ": a cubic spline needs at least two keyframes");
    return AnimationSampler(interpolation, std::move(times.values), std::move(values.values));
}

AnimationClip GLTFParser::animation(int64_t index, const GLTFDocument::Animation& record, int64_t nodeCount) {
    const std::string what = "animation " + nodeNumber(index);
    // Samplers are decoded when a kept channel first needs them, and channels that share one read
    // its accessors once. A sampler that no kept channel uses is never decoded, so its faults go
    // unreported.
    std::vector<std::optional<AnimationSampler>> samplers(record.samplers.size());
    std::vector<AnimationChannel> channels;
    float duration = 0;
    for (std::size_t i = 0; i < record.channels.size(); ++i) {
        const GLTFDocument::Animation::Channel& channel = record.channels[i];
        const std::string where = what + " channel " + nodeNumber(int64_t(i));
        if (!nodeListHas(channel.sampler, int64_t(samplers.size())))
            throw GLTFError::invalidData(where + " uses sampler " + nodeNumber(channel.sampler) +
                                         ", which doesn't exist");
        // A channel without a target node is skipped silently, but only after its sampler index
        // has been checked.
        if (!channel.target.node) continue;
        if (!nodeListHas(*channel.target.node, nodeCount))
            throw GLTFError::invalidData(where + " targets node " + nodeNumber(*channel.target.node) +
                                         ", which doesn't exist");
        // A path the engine doesn't know costs only that channel; the rest of the clip is still
        // imported.
        std::optional<AnimationPath> path = EnumText<AnimationPath>::fromName(channel.target.path);
        if (!path) {
            if (channel.target.path == "weights") warn("Morph target weight animations are not supported and were ignored");
            else warn(what + ": unknown channel path " + channel.target.path + " was ignored");
            continue;
        }
        const int components = animationPathComponents(*path);
        std::optional<AnimationSampler>& cached = samplers[std::size_t(channel.sampler)];
        if (!cached)
            cached = sampler(record.samplers[std::size_t(channel.sampler)],
                             what + " sampler " + nodeNumber(channel.sampler), components);
        // A cubic spline stores three values per key: in-tangent, value and out-tangent. A
        // rotation with 5 keys thus needs 5 * 4 * 3 = 60 floats, and 20 with the other modes.
        const std::size_t perKey = std::size_t(components) *
                                   (cached->interpolation == SamplerInterpolation::cubicSpline ? 3 : 1);
        // The cached sampler was read for the first channel that used it, so this also catches
        // sharing between unlike paths. With 10 linear keys, a rotation's 40 floats don't fit a
        // translation, which needs 30.
        if (cached->values.size() != cached->times.size() * perKey)
            throw GLTFError::invalidData(where + ": its sampler's output doesn't match a " +
                                         std::string(EnumText<AnimationPath>::name(*path)) + " channel");
        // Times increase, so the last is the largest. The clip lasts as long as its longest
        // channel, or 0 if none was kept.
        duration = std::max(duration, cached->times.back());
        channels.emplace_back(*channel.target.node, *path, *cached);
    }
    return AnimationClip(record.name ? *record.name : "Animation " + nodeNumber(index), std::move(channels), duration);
}

// A world matrix that mirrors turns triangles inside out. Nodes with such a matrix are pointed at
// a copy of their mesh with the winding reversed, while other nodes keep the original. Only nodes
// below `model.roots` are looked at, so the roots must be chosen first.
void GLTFParser::flipMirroredMeshes(ImportedModel& model) {
    if (model.meshes.empty()) return;
    // Matrices are needed only on the way to nodes that draw: a first walk
    // without them marks the nodes whose subtree holds a mesh.
    std::vector<int64_t> order;
    std::vector<int64_t> pending(model.roots.begin(), model.roots.end());
    bool anyMesh = false;
    while (!pending.empty()) {
        const int64_t index = pending.back();
        pending.pop_back();
        // A node is recorded before its children are taken up, which the backward pass below
        // depends on.
        order.push_back(index);
        const ImportedNode& node = model.nodes[std::size_t(index)];
        anyMesh = anyMesh || node.mesh.has_value();
        pending.insert(pending.end(), node.children.begin(), node.children.end());
    }
    if (!anyMesh) return;
    std::vector<uint8_t> drawsBelow(model.nodes.size(), 0);
    // Going backwards handles children before their parents, so each child's flag is final when
    // its parent reads it.
    for (auto at = order.rbegin(); at != order.rend(); ++at) {
        const ImportedNode& node = model.nodes[std::size_t(*at)];
        bool draws = node.mesh.has_value();
        for (int64_t child : node.children) draws = draws || drawsBelow[std::size_t(child)];
        drawsBelow[std::size_t(*at)] = draws;
    }
    // Swapping with an empty vector frees the memory now, which `clear` wouldn't do.
    std::vector<int64_t>().swap(order);

    // Maps a mesh to its mirrored copy, so that several mirrored nodes drawing one mesh share a
    // single copy.
    std::map<int64_t, int64_t> copies;
    std::vector<std::pair<int64_t, Mat4>> stack;
    for (int64_t root : model.roots)
        if (drawsBelow[std::size_t(root)]) stack.emplace_back(root, Mat4::identity);
    while (!stack.empty()) {
        // The entry is copied out, because `pop_back` destroys it and the pushes below may move
        // the stack's storage.
        auto [index, parentMatrix] = stack.back();
        stack.pop_back();
        ImportedNode& node = model.nodes[std::size_t(index)];
        const Transform& t = node.transform;
        Mat4 world = parentMatrix * Mat4(t.position, t.rotation, t.scale);
        // Children are pushed before the test below can skip this node, since a node that draws
        // nothing still passes its matrix down.
        for (int64_t child : node.children)
            if (drawsBelow[std::size_t(child)]) stack.emplace_back(child, world);
        // Negating the comparison leaves a zero or NaN determinant alone, as neither shows a
        // mirror.
        if (!node.mesh || !(upperDeterminant(world) < 0)) continue;
        // The size before the push is the index the copy will get. If the mesh already has a copy,
        // that value is ignored and the earlier index returned.
        auto [found, fresh] = copies.try_emplace(*node.mesh, int64_t(model.meshes.size()));
        if (fresh) {
            // Taken by value and changed before it is added, so the original mesh keeps its
            // winding. `node` stays valid when the mesh list grows, as it refers to the node list.
            ImportedMesh copy = model.meshes[std::size_t(*node.mesh)];
            if (copy.name) *copy.name += " (mirrored)";
            for (ImportedPrimitive& primitive : copy.primitives) {
                std::vector<uint32_t>& indices = primitive.geometry.indices;
                // Swapping the last two corners reverses a triangle: 0, 1, 2 becomes 0, 2, 1. The
                // bound `k + 2 < size` leaves an incomplete last triangle alone and avoids
                // wrapping below zero on an empty list.
                for (std::size_t k = 0; k + 2 < indices.size(); k += 3) std::swap(indices[k + 1], indices[k + 2]);
            }
            model.meshes.push_back(std::move(copy));
        }
        node.mesh = found->second;
    }
}

} // namespace quarn
