#include "EngineAssets/Prefabs/PrefabAsset.h"

#include "EngineCore/Math/Math+Coding.h"
#include "EngineCore/Text/UTF8.h"

#include <string_view>

namespace quarn {

void PrefabSkin::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(joints, "joints");
    c.encode(inverseBindMatrices, "inverseBindMatrices");
}

PrefabSkin PrefabSkin::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    PrefabSkin skin;
    skin.joints = c.decode<std::vector<int64_t>>("joints");
    skin.inverseBindMatrices = c.decode<std::vector<Mat4>>("inverseBindMatrices");
    return skin;
}

PrefabNode::PrefabNode(std::string name, Transform transform, std::optional<AssetReference> mesh,
                       std::optional<AssetReference> material, std::optional<PrefabSkin> skin,
                       std::vector<PrefabNode> children, std::optional<ColliderShape> collider,
                       std::optional<std::vector<int64_t>> subEmitterNodes, std::optional<MeshLOD> lod)
    : name(std::move(name)), transform(transform), mesh(std::move(mesh)), material(std::move(material)),
      skin(std::move(skin)), subEmitterNodes(std::move(subEmitterNodes)), collider(std::move(collider)),
      lod(std::move(lod)), children(std::move(children)) {}

void PrefabNode::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(name, "name");
    c.encode(transform, "transform");
    c.encodeIfPresent(mesh, "mesh");
    c.encodeIfPresent(material, "material");
    c.encodeIfPresent(skin, "skin");
    c.encodeIfPresent(subEmitterNodes, "subEmitterNodes");
    c.encodeIfPresent(collider, "collider");
    c.encodeIfPresent(lod, "lod");
    c.encodeIfPresent(groom, "groom");
    c.encodeIfPresent(physicsSurface, "physicsSurface");
    c.encode(children, "children");
}

PrefabNode PrefabNode::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    PrefabNode node;
    node.name = c.decode<std::string>("name");
    node.transform = c.decode<Transform>("transform");
    node.mesh = c.decodeIfPresent<AssetReference>("mesh");
    node.material = c.decodeIfPresent<AssetReference>("material");
    node.skin = c.decodeIfPresent<PrefabSkin>("skin");
    node.subEmitterNodes = c.decodeIfPresent<std::vector<int64_t>>("subEmitterNodes");
    node.collider = c.decodeIfPresent<ColliderShape>("collider");
    node.lod = c.decodeIfPresent<MeshLOD>("lod");
    node.groom = c.decodeIfPresent<GroomRenderer>("groom");
    node.physicsSurface = c.decodeIfPresent<PhysicsSurface>("physicsSurface");
    // Required even when empty, so a truncated node never reads as a leaf.
    node.children = c.decode<std::vector<PrefabNode>>("children");
    return node;
}

void PrefabAsset::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(roots, "roots");
    // JSON strings hold text only: bytes that are not UTF-8 are repaired
    // here, so they do not read back as they went in.
    if (scene)
        c.encode(utf8::repaired(std::string_view(reinterpret_cast<const char*>(scene->data()), scene->size())),
                 "scene");
}

PrefabAsset PrefabAsset::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    PrefabAsset prefab;
    prefab.roots = c.decodeIfPresent<std::vector<PrefabNode>>("roots").value_or(std::vector<PrefabNode>());
    if (std::optional<std::string> text = c.decodeIfPresent<std::string>("scene"))
        prefab.scene = std::vector<uint8_t>(text->begin(), text->end());
    return prefab;
}

} // namespace quarn
