#pragma once
#include "EngineAssets/Components/RenderHandles.h"
#include "EngineCore/Math/Quat.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/World/Entity.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quarn {
class AssetDatabase;
struct PrefabAsset;
class World;
} // namespace quarn

namespace duskmere {

class GameData;

/// The game's models; each names its prefab "Models/<path>.meshbuild".
enum class Model : uint8_t {
    knight,
    thrownShield,
    lumen,
    mossSlime,
    ruinWisp,
    thornArcher,
    stoneSentinel,
    thornProjectile,
    pot,
    checkpointShrine,
    shopShrine,
    tablet,
    pedestal,
    grappleRing,
    crystalSwitch,
    pressurePlate,
    doorPortcullis,
    arenaGate,
    bossDoor,
    shard,
    heart,
    heartVessel,
    relicVerdant,
    relicTide,
    relicStone,
    vineCharm,
    wyrmHead,
    wyrmSegment,
    wyrmCrystal,
    crystalSpike,
};
inline constexpr std::size_t modelCount = 30;

/// The model's path below "Models/", without the extension.
std::string_view modelPath(Model model);
/// "Models/" + the path + ".meshbuild".
std::string modelAssetPath(Model model);

/// The primitive meshes of the shared effects asset, in draw order of the
/// particle pools.
enum class FXMesh : uint8_t { chunk, glow, ring, disc, vine, leaf, trail, beam };
inline constexpr std::array<FXMesh, 8> allFXMeshes = {FXMesh::chunk, FXMesh::glow, FXMesh::ring,  FXMesh::disc,
                                                      FXMesh::vine,  FXMesh::leaf, FXMesh::trail, FXMesh::beam};
/// The case's name.
std::string_view fxMeshName(FXMesh mesh);
/// Exactly one of the eight names; none for any other text.
std::optional<FXMesh> fxMeshNamed(std::string_view text);

/// The effects asset that holds every `FXMesh` as "#mesh/<name>" and
/// "#material/<name>".
inline constexpr std::string_view fxPrimitivesPath = "Models/FX/fx_primitives.meshbuild";

/// One field of the entity's `Transform`; nothing without one, children
/// untouched.
void setPos(quarn::World& world, quarn::Entity entity, const quarn::vec3& position);
void setRot(quarn::World& world, quarn::Entity entity, const quarn::Quat& rotation);
void setScale(quarn::World& world, quarn::Entity entity, const quarn::vec3& scale);
/// One field of the `MeshRenderer` of the entity and of every entity below
/// it; entities without a renderer are passed through.
void setVisible(quarn::World& world, quarn::Entity entity, bool visible);
void setTint(quarn::World& world, quarn::Entity entity, const quarn::vec3& tint);
void setGlow(quarn::World& world, quarn::Entity entity, float strength);
void setEmissiveTint(quarn::World& world, quarn::Entity entity, const quarn::vec3& tint);

/// A spawned model: its root, its prefab's entities by name (the first met
/// wins) and those that draw.
struct ModelInstance {
    quarn::Entity root;
    std::unordered_map<std::string, quarn::Entity> nodes;
    std::vector<quarn::Entity> renderers;

    /// The named node, or the root when the prefab has none of that name.
    quarn::Entity node(const std::string& name) const;
    /// The hit flash: every renderer's tint to 4 when on, back to 1 when off.
    void flash(quarn::World& world, bool on) const;
};

/// The spawner of the game's models for one world: loads each prefab once,
/// keeps the handles of the effect primitives and reports a missing model
/// once per path.
class Visual {
public:
    Visual(quarn::World& world, const GameData& data, std::shared_ptr<quarn::AssetDatabase> db);

    quarn::World& world;
    const GameData& data;
    std::shared_ptr<quarn::AssetDatabase> db;
    std::unordered_map<std::string, std::shared_ptr<const quarn::PrefabAsset>> prefabs;
    /// Empty when the effects asset is absent; users fall back to the cube
    /// and the default material.
    std::unordered_map<FXMesh, std::pair<quarn::MeshHandle, quarn::MaterialHandle>> fxHandles;
    std::unordered_set<std::string> missing;

    /// The model's prefab, loaded on first use; none when it is missing or
    /// holds no prefab.
    std::shared_ptr<const quarn::PrefabAsset> prefab(Model model);
    /// A root carrying `Name`, `Transform` and `DuskmereSpawned` (local to
    /// `parent` when given) with the prefab below it; a bare root without one.
    ModelInstance spawn(Model model, std::optional<quarn::Entity> parent, const quarn::vec3& at,
                        const quarn::Quat& rot = quarn::Quat::identity, float scale = 1);
    /// The mesh and material of a primitive, or the cube and the default
    /// material.
    std::pair<quarn::MeshHandle, quarn::MaterialHandle> fx(FXMesh mesh) const;
    /// The colour table's entry; magenta when absent.
    quarn::vec3 color(const std::string& name) const;
};

} // namespace duskmere
