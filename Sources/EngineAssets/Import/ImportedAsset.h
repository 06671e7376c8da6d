#pragma once
#include "EngineAssets/Animation/AnimationClip.h"
#include "EngineAssets/AnimationGraph/AnimationGraph.h"
#include "EngineAssets/Materials/MaterialAsset.h"
#include "EngineAssets/Materials/TextureAsset.h"
#include "EngineAssets/Meshes/MeshGeometry.h"
#include "EngineAssets/Prefabs/PrefabAsset.h"
#include "EngineCore/Coding.h"
#include "EngineScene/JSON/JSONValue.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

namespace quarn {

/// The six kinds of imported object, in their fixed order.
enum class AssetKind : uint8_t { mesh, material, texture, prefab, animation, animationGraph };

/// Exactly one of the six names; nothing for any other text.
template <>
struct EnumText<AssetKind> : EnumTextFromCases<AssetKind> {
    static constexpr std::array<AssetKind, 6> allCases = {AssetKind::mesh,   AssetKind::material,
                                                          AssetKind::texture, AssetKind::prefab,
                                                          AssetKind::animation, AssetKind::animationGraph};
    /// "mesh", "material", "texture", "prefab", "animation", "animationGraph".
    static std::string_view name(AssetKind kind);
};

/// One imported object's payload, one case per kind in kind order.
class AssetObject {
public:
    using Value =
        std::variant<MeshGeometry, MaterialAsset, TextureAsset, PrefabAsset, AnimationClip, AnimationGraph>;

    static AssetObject mesh(MeshGeometry mesh) { return AssetObject(Value(std::in_place_index<0>, std::move(mesh))); }
    static AssetObject material(MaterialAsset material);
    static AssetObject texture(TextureAsset texture) {
        return AssetObject(Value(std::in_place_index<2>, std::move(texture)));
    }
    static AssetObject prefab(PrefabAsset prefab) {
        return AssetObject(Value(std::in_place_index<3>, std::move(prefab)));
    }
    static AssetObject animation(AnimationClip clip) {
        return AssetObject(Value(std::in_place_index<4>, std::move(clip)));
    }
    static AssetObject animationGraph(AnimationGraph graph) {
        return AssetObject(Value(std::in_place_index<5>, std::move(graph)));
    }

    AssetKind kind() const { return AssetKind(value_.index()); }
    /// The payload when the object is of that case, else null.
    const MeshGeometry* mesh() const { return std::get_if<0>(&value_); }
    const MaterialAsset* material() const { return std::get_if<1>(&value_); }
    const TextureAsset* texture() const { return std::get_if<2>(&value_); }
    const PrefabAsset* prefab() const { return std::get_if<3>(&value_); }
    const AnimationClip* animation() const { return std::get_if<4>(&value_); }
    const AnimationGraph* animationGraph() const { return std::get_if<5>(&value_); }
    const Value& value() const { return value_; }

    friend bool operator==(const AssetObject&, const AssetObject&) = default;

private:
    explicit AssetObject(Value value) : value_(std::move(value)) {}
    template <std::size_t I, class T>
    AssetObject(std::in_place_index_t<I> index, T&& payload) : value_(index, std::forward<T>(payload)) {}
    Value value_;
};

/// An identified, named object of an imported asset.
struct ImportedObject {
    std::string id;
    std::string name;
    AssetObject value;

    AssetKind kind() const { return value.kind(); }
    friend bool operator==(const ImportedObject&, const ImportedObject&) = default;
};

/// The canonical forms of the ids `ImportedAsset::add` has seen, so a terrain
/// of a quarter of a million chunks is not checked in quadratic time. It reads
/// on from where it stopped; a list that shrank or whose last seen object
/// changed is read again. Never part of an asset's value.
class ImportedObjectIDs {
public:
    /// Whether `objects` holds an object with that id.
    bool contains(const std::vector<ImportedObject>& objects, const std::string& id);

    friend bool operator==(const ImportedObjectIDs&, const ImportedObjectIDs&) { return true; }

private:
    std::unordered_set<std::string> canonical_;
    std::size_t read_ = 0;
    std::string lastRead_;
};

/// What one import produced: objects in the order they were added and the id
/// of the main one. Ids are unique within an asset; texts compare by
/// canonical equivalence. Lookups by id are linear scans; `add` checks
/// through a set of the ids.
struct ImportedAsset {
    std::vector<ImportedObject> objects;
    std::optional<std::string> main;
    ImportedObjectIDs ids{};

    /// Appends an object. Without a name, the name is the last non-empty
    /// "/"-separated piece of the id (the id itself when there is none). An id
    /// already present stops the program. `main` is left alone.
    void add(const std::string& id, const std::optional<std::string>& name, AssetObject value);
    /// The first object with that id, or null.
    const ImportedObject* object(std::string_view id) const;
    /// The object a reference with this sub-asset and expected kind denotes:
    /// with an id, that object when it is of the kind; without one, the
    /// object `main` names when it is of the kind, else the first object of
    /// the kind. Null otherwise.
    const ImportedObject* object(const std::optional<std::string>& id, AssetKind kind) const;

    friend bool operator==(const ImportedAsset&, const ImportedAsset&) = default;
};

} // namespace quarn
