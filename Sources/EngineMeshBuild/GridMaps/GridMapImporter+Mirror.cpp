// Mirrored placements: piece trees, meshes and tracks reflected in x = 0.
#include "EngineMeshBuild/GridMaps/GridMapImporter.h"

#include "EngineMeshBuild/GridMaps/PieceLoader.h"

#include <string_view>

namespace quarn {

namespace {

// Reflects a piece tree by conjugating each node's transform with the x flip and reflecting the
// mesh data itself, so no negative scale is needed anywhere in the tree. Builder::mirror walks a
// copy of the tree, sends meshes through mirroredMesh, which reuses one reflected asset per source
// mesh, and negates the animation tracks that drive a flipped component.
bool gridMirrorFlipsTarget(std::string_view target) {
    // These are the components gridMirrorTransform negates, so an animated node moves in step with
    // its mirrored rest pose.
    return target == "Transform.position.x" || target == "Transform.rotation.y" || target == "Transform.rotation.z";
}

void gridMirrorTransform(Transform& transform) {
    transform.position.x = -transform.position.x;
    transform.rotation = Quat(transform.rotation.x(), -transform.rotation.y(), -transform.rotation.z(),
                              transform.rotation.w());
}

} // namespace

MeshGeometry GridMapImporter::mirrored(const MeshGeometry& geometry) {
    MeshGeometry out = geometry;
    for (MeshVertex& v : out.vertices) {
        v.position.x = -v.position.x;
        v.normal.x = -v.normal.x;
        v.tangent.x = -v.tangent.x;
        // The w sign carries the bitangent's handedness, which a reflection reverses.
        v.tangent.w = -v.tangent.w;
    }
    // Reflection turns each triangle inside out; swapping two corners, (0, 1, 2) to (0, 2, 1),
    // restores its facing.
    for (std::size_t i = 0; i + 2 < out.indices.size(); i += 3) std::swap(out.indices[i + 1], out.indices[i + 2]);
    return out;
}

AnimationTrack GridMapImporter::mirrored(const AnimationTrack& track) {
    if (!gridMirrorFlipsTarget(track.target)) return track;
    AnimationTrack out = track;
    out.from = -track.from;
    out.to = -track.to;
    out.amplitude = -track.amplitude;
    out.offset = -track.offset;
    std::vector<AnimationCurve<float>::Key> keys = track.curve.keys();
    for (AnimationCurve<float>::Key& key : keys) {
        key.value = -key.value;
        // Tangents are slopes of the value, so they change sign with it, while unset ones stay
        // unset.
        if (key.inTangent) key.inTangent = -*key.inTangent;
        if (key.outTangent) key.outTangent = -*key.outTangent;
    }
    out.curve = AnimationCurve<float>(std::move(keys), track.curve.wrap);
    return out;
}

AssetReference GridMapImporter::Builder::mirroredMesh(const AssetReference& mesh, const std::string& pieceName) {
    if (auto found = mirroredMeshes.find(mesh); found != mirroredMeshes.end()) return found->second;
    const MeshGeometry* source = loader ? loader->geometry(mesh) : nullptr;
    if (!source) {
        if (warnedNoMirror.insert(pieceName).second)
            warnings.push_back("piece '" + pieceName + "': its meshes can't be read, so flips are ignored");
        // The source reference is not cached here, so later calls try the loader again, but the
        // warning appears once per piece name.
        return mesh;
    }
    const std::string name = pieceName + " mirrored";
    const std::string id = namer.id("mesh", name, int64_t(mirroredMeshes.size()));
    MeshGeometry reflected = mirrored(*source);
    asset.add(id, name, AssetObject::mesh(reflected));
    // Kept so that geometry() can hand the reflected vertices to the colliders; the move must
    // follow asset.add, which reads the same mesh.
    localGeometry.insert_or_assign(id, std::move(reflected));
    AssetReference reference(assetID, id);
    mirroredMeshes.emplace(mesh, reference);
    return reference;
}

PrefabNode GridMapImporter::Builder::mirror(const PrefabNode& node, const std::string& pieceName) {
    PrefabNode out = node;
    // Trees from files can be deep: walk the copy with a stack, each node
    // before its children, so meshes are mirrored (and named) in tree order.
    std::vector<PrefabNode*> stack{&out};
    while (!stack.empty()) {
        PrefabNode* n = stack.back();
        stack.pop_back();
        if (n->mesh) n->mesh = mirroredMesh(*n->mesh, pieceName);
        if (n->animator)
            for (AnimationTrack& track : n->animator->tracks) track = mirrored(track);
        gridMirrorTransform(n->transform);
        for (auto child = n->children.rbegin(); child != n->children.rend(); ++child) stack.push_back(&*child);
    }
    return out;
}

} // namespace quarn
