/*
 * Turns the model and effect enums into asset paths, spawns models from their prefabs and changes
 * how spawned entities look. Visual::spawn creates a root, fetches the prefab through a cache and
 * records its named nodes and renderers in a ModelInstance. The free setters work on any entity
 * and ignore non-finite numbers, so a bad value leaves the last good one in place.
 */
#include "Duskmere/World/Visual.h"

#include "Duskmere/GameData/GameData.h"
#include "Duskmere/Shell/DuskmereGame.h"
#include "Duskmere/World/DuskmereSpawned.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineAssets/Prefabs/World+Prefabs.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <cmath>

namespace duskmere {

namespace {

// Indexed by the value of Model, so the order must match the enum. A new model needs its path at
// the same position and modelCount raised; with too few paths the tail would be empty strings,
// which the compiler accepts.
constexpr std::array<std::string_view, modelCount> modelPaths = {
    "Characters/chr_knight",        "Characters/prop_thrown_shield", "Characters/npc_lumen",
    "Enemies/enm_moss_slime",       "Enemies/enm_ruin_wisp",         "Enemies/enm_thorn_archer",
    "Enemies/enm_stone_sentinel",   "Enemies/proj_thorn",            "Props/prop_pot",
    "Props/prop_checkpoint_shrine", "Props/prop_shop_shrine",        "Props/prop_tablet",
    "Props/prop_pedestal",          "Props/prop_grapple_ring",       "Props/prop_crystal_switch",
    "Props/prop_pressure_plate",    "Props/env_door_portcullis",     "Props/env_arena_gate",
    "Props/env_boss_door",          "Pickups/pick_shard",            "Pickups/pick_heart",
    "Pickups/pick_heart_vessel",    "Pickups/pick_relic_verdant",    "Pickups/pick_relic_tide",
    "Pickups/pick_relic_stone",     "Pickups/pick_vine_charm",       "Boss/boss_wyrm_head",
    "Boss/boss_wyrm_segment",       "Boss/boss_wyrm_crystal",        "Boss/boss_crystal_spike",
};

// In the order of FXMesh, which indexes it. These strings are also the sub-asset names the
// constructor builds handles from, so renaming one here means renaming it in the effects asset.
constexpr std::array<std::string_view, 8> fxMeshNames = {"chunk", "glow", "ring",  "disc",
                                                         "vine",  "leaf", "trail", "beam"};

bool finite3(const quarn::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Visits the entity and everything below it with an explicit stack, so deep
// hierarchies cost no recursion.
template <class Body>
void eachRenderer(quarn::World& world, quarn::Entity top, Body&& body) {
    // A dead top ends the call here, so setVisible, setTint and the other renderer setters may be
    // given an entity that has already despawned.
    if (!world.isAlive(top)) return;
    std::vector<quarn::Entity> stack{top};
    while (!stack.empty()) {
        const quarn::Entity e = stack.back();
        stack.pop_back();
        world.modifyInPlace<quarn::MeshRenderer>(e, body);
        const std::vector<quarn::Entity>& children = world.children(e);
        // Reversed onto the stack so children are visited in order.
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    }
}

} // namespace

std::string_view modelPath(Model model) { return modelPaths[std::size_t(model)]; }

// Also the key of the prefab cache and of the missing set. Model::pot gives
// "Models/Props/prop_pot.meshbuild".
std::string modelAssetPath(Model model) { return "Models/" + std::string(modelPath(model)) + ".meshbuild"; }

std::string_view fxMeshName(FXMesh mesh) { return fxMeshNames[std::size_t(mesh)]; }

// The comparison is exact and case-sensitive: "glow" finds FXMesh::glow, "Glow" finds nothing.
std::optional<FXMesh> fxMeshNamed(std::string_view text) {
    for (FXMesh mesh : allFXMeshes)
        if (fxMeshName(mesh) == text) return mesh;
    return std::nullopt;
}

void setPos(quarn::World& world, quarn::Entity entity, const quarn::vec3& position) {
    if (!finite3(position)) return;
    world.modifyInPlace<quarn::Transform>(entity, [&](quarn::Transform& t) { t.position = position; });
}

void setRot(quarn::World& world, quarn::Entity entity, const quarn::Quat& rotation) {
    if (!std::isfinite(rotation.x()) || !std::isfinite(rotation.y()) || !std::isfinite(rotation.z()) ||
        !std::isfinite(rotation.w()))
        return;
    world.modifyInPlace<quarn::Transform>(entity, [&](quarn::Transform& t) { t.rotation = rotation; });
}

void setScale(quarn::World& world, quarn::Entity entity, const quarn::vec3& scale) {
    if (!finite3(scale)) return;
    world.modifyInPlace<quarn::Transform>(entity, [&](quarn::Transform& t) { t.scale = scale; });
}

// Writes the same flag to the whole subtree, so showing a parent also shows any child that was
// hidden on its own; hide such a child again afterwards.
void setVisible(quarn::World& world, quarn::Entity entity, bool visible) {
    eachRenderer(world, entity, [&](quarn::MeshRenderer& r) { r.isVisible = visible; });
}

void setTint(quarn::World& world, quarn::Entity entity, const quarn::vec3& tint) {
    if (!finite3(tint)) return;
    eachRenderer(world, entity, [&](quarn::MeshRenderer& r) { r.tint = tint; });
}

void setGlow(quarn::World& world, quarn::Entity entity, float strength) {
    if (!std::isfinite(strength)) return;
    eachRenderer(world, entity, [&](quarn::MeshRenderer& r) { r.emissiveStrength = strength; });
}

void setEmissiveTint(quarn::World& world, quarn::Entity entity, const quarn::vec3& tint) {
    if (!finite3(tint)) return;
    eachRenderer(world, entity, [&](quarn::MeshRenderer& r) { r.emissiveTint = tint; });
}

// Because the root stands in for an unknown name, moving or hiding a node the prefab lacks acts on
// the whole model. Compare the result with root when that matters.
quarn::Entity ModelInstance::node(const std::string& name) const {
    auto found = nodes.find(name);
    return found == nodes.end() ? root : found->second;
}

// Uses the renderers listed at spawn, so entities attached later do not flash. It writes the same
// field as setTint, and switching off sets plain 1 instead of restoring an earlier tint.
void ModelInstance::flash(quarn::World& world, bool on) const {
    const quarn::vec3 tint = on ? quarn::vec3(4, 4, 4) : quarn::vec3(1, 1, 1);
    for (quarn::Entity e : renderers) world.modifyInPlace<quarn::MeshRenderer>(e, [&](quarn::MeshRenderer& r) {
        r.tint = tint;
    });
}

Visual::Visual(quarn::World& world, const GameData& data, std::shared_ptr<quarn::AssetDatabase> db)
    : world(world), data(data), db(std::move(db)) {
    // The parameter of the same name has been moved from, so the member must be named through
    // this. Without a database or the effects asset the handle table stays empty.
    if (!this->db) return;
    const std::optional<quarn::AssetID> id = this->db->idForPath(fxPrimitivesPath);
    if (!id) return;
    const std::string base = quarn::AssetReference(*id).description();
    for (FXMesh mesh : allFXMeshes) {
        const std::string name(fxMeshName(mesh));
        // For FXMesh::ring the handles are the asset's reference followed by "#mesh/ring" and
        // "#material/ring".
        fxHandles.emplace(mesh, std::make_pair(quarn::MeshHandle(base + "#mesh/" + name),
                                               quarn::MaterialHandle(base + "#material/" + name)));
    }
}

// Looks in the cache, then resolves the path to an id, picks the prefab object inside the asset
// and caches it. Only successes are cached: a failed lookup is tried again on the next call, while
// the missing set merely keeps the log from repeating.
std::shared_ptr<const quarn::PrefabAsset> Visual::prefab(Model model) {
    const std::string path = modelAssetPath(model);
    auto cached = prefabs.find(path);
    if (cached != prefabs.end()) return cached->second;
    const std::optional<quarn::AssetID> id = db ? db->idForPath(path) : std::nullopt;
    if (!id) {
        if (missing.insert(path).second && DuskmereGame::current)
            DuskmereGame::current->log("Duskmere: missing model " + path);
        return nullptr;
    }
    std::shared_ptr<const quarn::ImportedAsset> asset = db->asset(*id);
    std::optional<std::string> object;
    if (asset && asset->main) {
        object = asset->main;
    } else {
        // Without a main object, the database's prefab references are searched for the first one
        // that belongs to this asset. The branch is also reached with a null asset, so the asset
        // is requested again after a match.
        bool found = false;
        for (const quarn::AssetReference& ref : db->references(quarn::AssetKind::prefab))
            if (ref.asset == *id) {
                object = ref.subAsset;
                found = true;
                break;
            }
        if (!found) return nullptr;
        asset = db->asset(*id);
    }
    if (!asset) return nullptr;
    const quarn::ImportedObject* chosen = asset->object(object, quarn::AssetKind::prefab);
    const quarn::PrefabAsset* prefab = chosen ? chosen->value.prefab() : nullptr;
    if (!prefab) return nullptr;
    // Shares the imported asset's ownership, so the prefab is not copied.
    std::shared_ptr<const quarn::PrefabAsset> kept(asset, prefab);
    // The cached pointer keeps the entire imported asset alive, for as long as this Visual or a
    // caller holds it.
    prefabs.emplace(path, kept);
    return kept;
}

ModelInstance Visual::spawn(Model model, std::optional<quarn::Entity> parent, const quarn::vec3& at,
                            const quarn::Quat& rot, float scale) {
    ModelInstance out;
    const quarn::vec3 position = finite3(at) ? at : quarn::vec3(0, 0, 0);
    const float s = std::isfinite(scale) ? scale : 1.0f;
    // The root is made before the prefab is looked up, so callers get an entity they can move and
    // despawn even when the model is missing; nodes and renderers are then empty.
    out.root = world.spawn(quarn::Name(std::string(modelPath(model))),
                           quarn::Transform(position, rot, quarn::vec3(s, s, s)), DuskmereSpawned{});
    if (parent) world.setParent(out.root, *parent, std::nullopt, false);
    std::shared_ptr<const quarn::PrefabAsset> found = prefab(model);
    if (!found) return out;
    std::vector<quarn::Entity> stack = quarn::instantiate(world, *found, out.root);
    while (!stack.empty()) {
        const quarn::Entity e = stack.back();
        stack.pop_back();
        // emplace keeps the first entity of a name. The stack pops the last sibling first, so if
        // two siblings share a name, the later one is recorded, the reverse of the order in
        // eachRenderer.
        if (const quarn::Name* name = world.find<quarn::Name>(e)) out.nodes.emplace(name->value, e);
        if (world.has<quarn::MeshRenderer>(e)) out.renderers.push_back(e);
        const std::vector<quarn::Entity>& children = world.children(e);
        stack.insert(stack.end(), children.begin(), children.end());
    }
    return out;
}

std::pair<quarn::MeshHandle, quarn::MaterialHandle> Visual::fx(FXMesh mesh) const {
    auto found = fxHandles.find(mesh);
    if (found != fxHandles.end()) return found->second;
    return {quarn::MeshHandle::cube, quarn::MaterialHandle::default_};
}

quarn::vec3 Visual::color(const std::string& name) const {
    // Uses find because data is const and a lookup must not add an entry for an unknown name.
    auto found = data.colors.find(name);
    return found == data.colors.end() ? quarn::vec3(1, 0, 1) : found->second;
}

} // namespace duskmere
