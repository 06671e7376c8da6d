#pragma once
#include "EngineAssets/Components/Camera.h"
#include "EngineAssets/Components/Lights.h"
#include "EngineAssets/Components/SceneEnvironment.h"
#include "EngineAssets/Database/AssetRegistry.h"
#include "EngineAssets/Materials/MaterialTraits.h"
#include "EngineAssets/Meshes/Skin.h"
#include "EngineCore/Math/Bounds.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineGraphics/Descriptors.h"
#include "EngineRendering/Prep/FurSpring.h"
#include "EngineScene/World/Entity.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace quarn {

class JobSystem;
class World;
struct GlobalTransform;
struct GroomRenderer;
struct MeshLOD;
struct MeshRenderer;

/// The per-instance GPU record of one drawn mesh copy.
struct MeshInstance {
    Mat4 model = Mat4::identity;
    Mat4 previousModel = Mat4::identity;
    /// Tint and opacity.
    vec4 color{0, 0, 0, 0};
    /// x: receives shadows; yzw: the producer's (emissive tint × strength − 1).
    vec4 params{0, 0, 0, 0};

    static MeshInstance zero() { return {}; }
    /// Stride 160, locations 3...12.
    static const VertexLayout& layout();
    bool operator==(const MeshInstance&) const = default;
};
static_assert(sizeof(MeshInstance) == 160 && alignof(MeshInstance) == 16);
static_assert(offsetof(MeshInstance, previousModel) == 64 && offsetof(MeshInstance, color) == 128);
static_assert(offsetof(MeshInstance, params) == 144);

/// The fields culling and batching read come first, in one cache line
/// ahead of the instance record that is only copied.
struct RenderItem {
    Entity entity;
    int64_t mesh = 0;
    int64_t material = 0;
    int64_t skin = -1;
    Bounds bounds;
    bool castsShadows = true;
    bool transparent = false;
    bool alphaTested = false;
    MeshInstance instance;
};

/// Previous model matrices by entity index, for motion vectors.
class MotionHistory {
public:
    struct Slot {
        uint32_t generation = UINT32_MAX;
        int64_t frame = INT64_MIN;
        Mat4 matrix = Mat4::identity;
    };
    void beginFrame() { ++frame_; }
    /// Last frame's matrix of the entity when it was seen then, else `current`;
    /// records `current` for the next frame.
    Mat4 previousMatrix(Entity entity, const Mat4& current);
    void reset() { ++frame_; }
    /// Whether the entity's index has a slot already; only then may
    /// `previousMatrix` run for distinct entities on several threads.
    bool hasSlot(Entity entity) const { return entity.index < slots_.size(); }
    int64_t frame() const { return frame_; }

private:
    std::vector<Slot> slots_;
    int64_t frame_ = 0;
};

/// The fur items appended for one base item in one gather; they follow
/// each other in `items`.
struct FurGroup {
    int64_t base = 0;
    int64_t first = 0;
    int64_t count = 0;
    /// How far the fur reaches beyond the base bounds, world units.
    float pad = 0;
    bool operator==(const FurGroup&) const = default;
};

/// The world's renderable components as flat render items, plus the state
/// kept from frame to frame. Main thread only.
struct RenderPrep {
    AssetRegistry<Bounds> meshes;
    AssetRegistry<MaterialTraits> materials;
    /// The registered meshes that carry a skin, by mesh id.
    std::unordered_map<int64_t, SkinnedMeshInfo> skinnedMeshes;
    MotionHistory motion;
    SkinHistory skinHistory;
    /// Where skins are posed; the shared job system unless set.
    JobSystem* jobs;
    std::vector<RenderItem> items;
    /// One pose per skinned item, at the item's `skin`.
    std::vector<SkinPose> skins;
    std::set<std::string> missingKeys;
    std::set<std::string> missingMeshKeys;
    std::set<std::string> missingMaterialKeys;
    std::optional<vec3> lodViewpoint;
    bool lowQuality = false;
    struct LODChoice {
        int64_t level = 0;
        int64_t frame = 0;
    };
    /// By entity (index in the high half, generation in the low half).
    std::unordered_map<uint64_t, LODChoice> lodLevels;
    int64_t lodFrame = 0;
    /// The mesh and material keys a level of detail picks; an empty mesh draws nothing.
    std::pair<std::string, std::string> lodKeys(Entity entity, const MeshLOD& lod, const MeshRenderer& r,
                                                const Mat4& model);
    std::vector<FurGroup> furGroups;
    std::unordered_map<Entity, FurSprings> furSpringState;
    /// Per skin, the fur spring offsets of its joints as (x, y, z, 0).
    std::unordered_map<int64_t, std::vector<vec4>> furSkinSprings;
    int64_t furFrame = 0;
    /// The fur clock in seconds (the renderer's wind time).
    float furTime = 0;
    /// Fur layers over the base item `base`: shells by the fur level, the
    /// base layer, and cards when their mesh is registered.
    void appendFur(const GroomRenderer& groom, int64_t base, const std::string& meshKey, Entity entity);
    /// Steps this gather's springs and writes their offsets.
    void finishFur(World& world);

    /// Entities left out for a non-finite transform, each once.
    std::function<void(Entity)> reportNonFinite;

    /// Entities per gather job; a world with no more drivers than this is
    /// gathered on the calling thread. The items are the same either way.
    int64_t gatherBatch = 2048;

    RenderPrep();
    void gather(World& world);
    std::optional<int64_t> lodLevel(Entity entity) const;

    struct FoundCamera {
        Entity entity;
        Camera camera;
        Mat4 world;
    };
    struct FoundLight {
        DirectionalLight light;
        Mat4 world;
    };
    /// The preferred entity when it has a camera; else the active camera on
    /// the lowest entity index.
    static std::optional<FoundCamera> findCamera(World& world, std::optional<Entity> preferred);
    /// The directional light on the lowest entity index.
    static std::optional<FoundLight> findLight(World& world);
    /// The world's environment, or the default one.
    static SceneEnvironment findEnvironment(World& world);

private:
    struct PendingSkin {
        size_t item = 0;
        Entity entity;
        Mat4 model;
        /// Both point into stores that do not change during a gather.
        const Skin* skin = nullptr;
        const SkinnedMeshInfo* info = nullptr;
        /// The items from `item` on that share this pose (a mesh array's copies).
        int64_t count = 1;
    };
    /// The gather's walk in jobs of `gatherBatch` drivers, with `one`
    /// gathering a deferred entity on the calling thread; false, having done
    /// nothing, for a world of one job or less.
    bool gatherOnJobs(World& world,
                      const std::function<void(Entity, const GlobalTransform&, const MeshRenderer&)>& one);
    /// Records a key the gather asked for that is not registered.
    void noteMissingMesh(const std::string& key);
    void noteMissingMaterial(const std::string& key);
    /// The world box of a registered mesh placed by `model`; none, reported
    /// once, when it is not finite.
    std::optional<Bounds> placedBounds(Entity entity, int64_t mesh, const Mat4& model);
    /// One item per visible line whose mesh and material are registered.
    void gatherLines(World& world);
    /// Poses the skinned items of this gather on the workers and merges the
    /// poses in item order.
    void poseSkins(World& world);
    /// Leaves out the items in `dropped_` (ascending) and their fur.
    void leaveOutDropped();
    /// One spring per posed joint (at most the palette's 128), each
    /// stepped towards its joint box's posed centre in world space.
    void stepJointSprings(const RenderItem& base, std::vector<FurSpring>& springs, float dt, float limit);
    /// An entity a gather job leaves to the calling thread (levels of
    /// detail, arrays, skins, fur, missing keys, a non-finite box, no motion
    /// slot yet), after `before` of the job's own items.
    struct Deferred {
        int64_t before = 0;
        Entity entity;
        const GlobalTransform* transform = nullptr;
        const MeshRenderer* renderer = nullptr;
    };
    /// Per gather job: its item count and the entities it left over.
    std::vector<int64_t> jobCounts_;
    std::vector<std::vector<Deferred>> deferred_;
    /// The jobs' items when deferred entities are merged in among them.
    std::vector<RenderItem> jobItems_;
    std::vector<PendingSkin> pendingSkins_;
    std::vector<std::optional<Bounds>> posedBounds_;
    /// The poses of the gather before, whose storage the next poses reuse.
    std::vector<SkinPose> spareSkins_;
    std::vector<size_t> dropped_;
    std::vector<uint8_t> droppedItem_;
    std::vector<int64_t> keptBefore_;
};

} // namespace quarn
