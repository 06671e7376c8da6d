#include "EngineAssets/Prefabs/PrefabAsset.h"

#include "EngineCore/Math/Math+Coding.h"
#include "EngineCore/Text/UTF8.h"

#include <string_view>
#include <utility>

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
                       std::optional<FieldAnimator> animator, std::vector<PrefabNode> children,
                       std::optional<ParticleEmitter> particles, std::optional<PostProcessSettings> postFX,
                       std::optional<ColliderShape> collider, std::optional<Collider2D> collider2D,
                       std::optional<std::vector<int64_t>> subEmitterNodes, std::optional<TilemapMotion> tilemapMotion,
                       std::optional<MeshLOD> lod)
    : name(std::move(name)), transform(transform), mesh(std::move(mesh)), material(std::move(material)),
      skin(std::move(skin)), animator(std::move(animator)), particles(std::move(particles)),
      subEmitterNodes(std::move(subEmitterNodes)), postFX(std::move(postFX)), collider(std::move(collider)),
      collider2D(std::move(collider2D)), tilemapMotion(std::move(tilemapMotion)), lod(std::move(lod)),
      children(std::move(children)) {}

void PrefabNode::copyOwnFields(const PrefabNode& o) {
    name = o.name;
    transform = o.transform;
    mesh = o.mesh;
    material = o.material;
    skin = o.skin;
    animator = o.animator;
    particles = o.particles;
    subEmitterNodes = o.subEmitterNodes;
    postFX = o.postFX;
    collider = o.collider;
    collider2D = o.collider2D;
    tilemapMotion = o.tilemapMotion;
    lod = o.lod;
    groom = o.groom;
    physicsSurface = o.physicsSurface;
}

bool PrefabNode::sameOwnFields(const PrefabNode& o) const {
    return name == o.name && transform == o.transform && mesh == o.mesh && material == o.material &&
           skin == o.skin && animator == o.animator && particles == o.particles &&
           subEmitterNodes == o.subEmitterNodes && postFX == o.postFX && collider == o.collider &&
           collider2D == o.collider2D && tilemapMotion == o.tilemapMotion && lod == o.lod && groom == o.groom &&
           physicsSurface == o.physicsSurface;
}

PrefabNode::PrefabNode(const PrefabNode& other) { *this = other; }

PrefabNode& PrefabNode::operator=(const PrefabNode& other) {
    if (this == &other) return *this;
    // Copied into a fresh tree first, so `other` may lie inside this one.
    PrefabNode copy;
    std::vector<std::pair<PrefabNode*, const PrefabNode*>> stack{{&copy, &other}};
    while (!stack.empty()) {
        auto [to, from] = stack.back();
        stack.pop_back();
        to->copyOwnFields(*from);
        // Sized once, so the addresses pushed below stay valid.
        to->children.resize(from->children.size());
        for (std::size_t i = from->children.size(); i-- > 0;) stack.emplace_back(&to->children[i], &from->children[i]);
    }
    *this = std::move(copy);
    return *this;
}

PrefabNode::~PrefabNode() {
    if (children.empty()) return;
    // Each node taken off the list leaves with no children of its own, so no
    // destructor below this one recurses.
    std::vector<PrefabNode> pending = std::move(children);
    while (!pending.empty()) {
        PrefabNode node = std::move(pending.back());
        pending.pop_back();
        for (PrefabNode& child : node.children) pending.push_back(std::move(child));
        node.children.clear();
    }
}

bool PrefabNode::operator==(const PrefabNode& other) const {
    std::vector<std::pair<const PrefabNode*, const PrefabNode*>> stack{{this, &other}};
    while (!stack.empty()) {
        auto [a, b] = stack.back();
        stack.pop_back();
        if (!a->sameOwnFields(*b) || a->children.size() != b->children.size()) return false;
        for (std::size_t i = 0; i < a->children.size(); ++i) stack.emplace_back(&a->children[i], &b->children[i]);
    }
    return true;
}

namespace {

// Counts the node levels being coded on this thread; coding nests one call
// per level.
thread_local int64_t prefabCodingDepth = 0;

struct CodingLevel {
    CodingLevel() { ++prefabCodingDepth; }
    ~CodingLevel() { --prefabCodingDepth; }
    bool tooDeep() const { return prefabCodingDepth > PrefabNode::maxCodedDepth; }
};

std::string tooDeepText() {
    return "prefab nodes nest more than " + std::to_string(PrefabNode::maxCodedDepth) + " levels deep";
}

} // namespace

void PrefabNode::encode(Encoder& encoder) const {
    CodingLevel level;
    if (level.tooDeep()) throw EncodingError(encoder.codingPath(), tooDeepText());
    KeyedEncodingContainer c = encoder.container();
    c.encode(name, "name");
    c.encode(transform, "transform");
    c.encodeIfPresent(mesh, "mesh");
    c.encodeIfPresent(material, "material");
    c.encodeIfPresent(skin, "skin");
    c.encodeIfPresent(animator, "animator");
    c.encodeIfPresent(particles, "particles");
    c.encodeIfPresent(subEmitterNodes, "subEmitterNodes");
    c.encodeIfPresent(postFX, "postFX");
    c.encodeIfPresent(collider, "collider");
    c.encodeIfPresent(collider2D, "collider2D");
    c.encodeIfPresent(tilemapMotion, "tilemapMotion");
    c.encodeIfPresent(lod, "lod");
    c.encodeIfPresent(groom, "groom");
    c.encodeIfPresent(physicsSurface, "physicsSurface");
    c.encode(children, "children");
}

PrefabNode PrefabNode::decode(Decoder& decoder) {
    CodingLevel level;
    if (level.tooDeep()) throw DecodingError::dataCorrupted(decoder.codingPath(), tooDeepText());
    KeyedDecodingContainer c = decoder.container();
    PrefabNode node;
    node.name = c.decode<std::string>("name");
    node.transform = c.decode<Transform>("transform");
    node.mesh = c.decodeIfPresent<AssetReference>("mesh");
    node.material = c.decodeIfPresent<AssetReference>("material");
    node.skin = c.decodeIfPresent<PrefabSkin>("skin");
    node.animator = c.decodeIfPresent<FieldAnimator>("animator");
    node.particles = c.decodeIfPresent<ParticleEmitter>("particles");
    node.subEmitterNodes = c.decodeIfPresent<std::vector<int64_t>>("subEmitterNodes");
    node.postFX = c.decodeIfPresent<PostProcessSettings>("postFX");
    node.collider = c.decodeIfPresent<ColliderShape>("collider");
    node.collider2D = c.decodeIfPresent<Collider2D>("collider2D");
    node.tilemapMotion = c.decodeIfPresent<TilemapMotion>("tilemapMotion");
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
    c.encodeIfPresent(variant, "variant");
}

PrefabAsset PrefabAsset::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    PrefabAsset prefab;
    prefab.roots = c.decodeIfPresent<std::vector<PrefabNode>>("roots").value_or(std::vector<PrefabNode>());
    if (std::optional<std::string> text = c.decodeIfPresent<std::string>("scene"))
        prefab.scene = std::vector<uint8_t>(text->begin(), text->end());
    prefab.variant = c.decodeIfPresent<PrefabVariant>("variant");
    return prefab;
}

} // namespace quarn
