#pragma once
#include "EngineAssets/Animation/FieldAnimator.h"
#include "EngineAssets/Effects/ParticleEmitter.h"
#include "EngineAssets/Meshes/MaterialFur.h"
#include "EngineAssets/Meshes/MeshLOD.h"
#include "EngineAssets/PostProcessing/PostFX.h"
#include "EngineAssets/Prefabs/PrefabInstance.h"
#include "EngineAssets/Tilemaps/TilemapMotion.h"
#include "EngineCore/BoxedOptional.h"
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Mat4.h"
#include "EnginePhysics/Collision/ColliderShape.h"
#include "EnginePhysics/Physics2D/Collider2D.h"
#include "EnginePhysics/World/PhysicsSurface.h"
#include "EngineScene/Files/AssetReference.h"
#include "EngineScene/JSON/JSONValue.h"
#include "EngineScene/World/Transform.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

/// Skinning of a prefab node's mesh. Joints are spawn indices of nodes
/// anywhere in the prefab, resolved to entities when it is instantiated;
/// any value is kept, in range or not.
struct PrefabSkin {
    std::vector<int64_t> joints;
    /// One per joint, same order.
    std::vector<Mat4> inverseBindMatrices;

    PrefabSkin() = default;
    PrefabSkin(std::vector<int64_t> joints, std::vector<Mat4> inverseBindMatrices)
        : joints(std::move(joints)), inverseBindMatrices(std::move(inverseBindMatrices)) {}

    bool operator==(const PrefabSkin&) const = default;

    /// Both keys, always; both are required on read.
    void encode(Encoder& encoder) const;
    static PrefabSkin decode(Decoder& decoder);
};

/// One entity of a prefab's hierarchy and the components its fields
/// describe. The spawn index of a node is its place in depth-first order,
/// each node before its children, counted over all roots of the prefab.
/// Copying, comparing, destroying, encoding and JSON tree decoding walk the
/// tree with explicit stacks, so a chain of any depth is safe. The large
/// fields few nodes set are boxed, so a node stays small enough for the
/// allocator's quick lists and a copy or destruction skips them in a test.
struct PrefabNode {
    /// Becomes the entity's `Name`.
    std::string name;
    /// The entity's local transform.
    Transform transform;
    std::optional<AssetReference> mesh;
    /// Used only together with `mesh`.
    std::optional<AssetReference> material;
    BoxedOptional<PrefabSkin> skin;
    BoxedOptional<FieldAnimator> animator;
    BoxedOptional<ParticleEmitter> particles;
    /// Spawn indices, one per sub-emitter of the node's emitter, in order.
    std::optional<std::vector<int64_t>> subEmitterNodes;
    /// Carried for the post-processing resolver; spawns no component.
    BoxedOptional<PostProcessSettings> postFX;
    /// The shape of a 3D collider on the entity.
    std::optional<ColliderShape> collider;
    BoxedOptional<Collider2D> collider2D;
    BoxedOptional<TilemapMotion> tilemapMotion;
    BoxedOptional<MeshLOD> lod;
    /// Set after construction by the importers that make fur.
    BoxedOptional<GroomRenderer> groom;
    /// Set after construction by the importers that give surfaces.
    std::optional<PhysicsSurface> physicsSurface;
    std::vector<PrefabNode> children;

    /// Provided out of line, so that value-initialising a node (as resizing
    /// a vector of them does) does not first zero its hundreds of bytes.
    PrefabNode();
    /// Note that `children` comes after `animator`; `groom` and
    /// `physicsSurface` are set afterwards.
    PrefabNode(std::string name, Transform transform, std::optional<AssetReference> mesh = std::nullopt,
               std::optional<AssetReference> material = std::nullopt, std::optional<PrefabSkin> skin = std::nullopt,
               std::optional<FieldAnimator> animator = std::nullopt, std::vector<PrefabNode> children = {},
               std::optional<ParticleEmitter> particles = std::nullopt,
               std::optional<PostProcessSettings> postFX = std::nullopt,
               std::optional<ColliderShape> collider = std::nullopt,
               std::optional<Collider2D> collider2D = std::nullopt,
               std::optional<std::vector<int64_t>> subEmitterNodes = std::nullopt,
               std::optional<TilemapMotion> tilemapMotion = std::nullopt, std::optional<MeshLOD> lod = std::nullopt);
    PrefabNode(const PrefabNode& other);
    PrefabNode(PrefabNode&&) noexcept = default;
private:
    struct OwnFields {};

public:
    /// Every field of `other` but `children`, copied in place; only the
    /// node itself can name the tag.
    PrefabNode(OwnFields, const PrefabNode& other);
    PrefabNode& operator=(const PrefabNode& other);
    PrefabNode& operator=(PrefabNode&&) noexcept = default;
    ~PrefabNode();

    bool operator==(const PrefabNode& other) const;

    /// "name", "transform" and "children" always, the others when present.
    void encode(Encoder& encoder) const;
    /// "name", "transform" and "children" are required; the others may be
    /// missing or null; unknown keys are ignored.
    static PrefabNode decode(Decoder& decoder);
    /// A node without children from a JSON object of its own fields, read
    /// as `decode` reads them; any "children" member is passed over.
    /// Throws DecodingError.
    static PrefabNode decodeLeaf(const JSONValue& fields);

private:
    void encodeOwnFields(KeyedEncodingContainer& c) const;
    void decodeOwnFields(KeyedDecodingContainer& c);
    // The same from a JSON object whose fields take their common forms;
    // false when the generic reading is needed. `children` is set to the
    // "children" member when the pass meets it.
    bool decodePlainFields(const JSONValue& value, const CodingUserInfo& userInfo, const JSONValue*& children);
    bool sameOwnFields(const PrefabNode& other) const;
};

/// Rebuilds a tree from its nodes in depth-first order, each given with its
/// child count: a node joins its parent once its last child has. Children
/// are not reserved from the counts, which are outside input.
class PrefabTreeBuilder {
public:
    /// The finished root when `node` closes a tree, otherwise nothing.
    std::optional<PrefabNode> add(PrefabNode node, uint64_t children);
    /// Whether every node given so far belongs to a finished root.
    bool finished() const { return open_.empty(); }

private:
    struct Open {
        PrefabNode node;
        uint64_t missing;
    };
    std::vector<Open> open_;
};

/// A spawnable hierarchy, the payload of an imported prefab object: a tree
/// of nodes, the text of a whole scene document or a variant of another
/// prefab. Instantiation uses `scene` when it is present and `roots`
/// otherwise.
struct PrefabAsset {
    std::vector<PrefabNode> roots;
    /// The UTF-8 JSON text of a scene document holding the whole prefab.
    std::optional<std::vector<uint8_t>> scene;
    /// The base and the overrides applied to it; instantiation never reads
    /// it, templates resolve it.
    std::optional<PrefabVariant> variant;

    PrefabAsset() = default;
    PrefabAsset(std::vector<PrefabNode> roots) : roots(std::move(roots)) {}
    explicit PrefabAsset(std::vector<uint8_t> scene) : scene(std::move(scene)) {}
    explicit PrefabAsset(PrefabVariant variant) : variant(std::move(variant)) {}

    bool operator==(const PrefabAsset&) const = default;

    /// "roots" always; "scene" when present, as a string in which every
    /// malformed UTF-8 sequence has become U+FFFD; "variant" when present.
    void encode(Encoder& encoder) const;
    /// Every key may be missing or null: no roots, no scene, no variant.
    static PrefabAsset decode(Decoder& decoder);
};

} // namespace quarn
