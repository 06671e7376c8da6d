#pragma once
#include "Engine/Viewport/PickMeshSource.h"
#include "Engine/ViewportProjection.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineCore/Math/Ray.h"
#include "EngineScene/World/Entity.h"
#include "EngineUI/UIValues.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quarn {

class ViewportBillboards;
class World;

/// What a pick found.
struct PickHit {
    Entity entity;
    /// For an icon, its world position.
    vec3 point;
    /// The ray parameter of the hit: world units from the ray's origin.
    float distance = 0;
    /// Unit normal facing the ray's origin; the reversed ray for an icon.
    vec3 normal;
    /// The triangle's position in the index list over 3; −1 for an icon.
    int64_t triangle = -1;
    bool operator==(const PickHit&) const = default;
};

/// Counters of the last ray pick.
struct PickStats {
    /// Visible mesh entities with known bounds that are pickable.
    int64_t entities = 0;
    /// Those whose world bounds the ray entered.
    int64_t boundsHits = 0;
    /// Candidates whose triangles were tested.
    int64_t meshTests = 0;
    /// Triangles tested, over all tested meshes.
    int64_t triangleTests = 0;
    bool operator==(const PickStats&) const = default;
};

/// Which entity lies under a screen point or a screen rectangle: visible
/// meshes by their triangles after their bounds, and the viewport's icons
/// when they are set. Entities with `Unpickable`, or that `filter` rejects,
/// are never picked. Main thread only; the world is only read.
class ScenePicker {
public:
    struct Candidate {
        Entity entity;
        Mat4 model;
        /// The renderer's own handle: the world does not change during a
        /// pick, and a copy of its key would allocate per candidate.
        const MeshHandle* mesh = nullptr;
        /// Where the ray enters the world bounds; 0 from inside.
        float enter = 0;
    };

    explicit ScenePicker(std::shared_ptr<PickMeshSource> meshes) : meshes(std::move(meshes)) {}

    std::shared_ptr<PickMeshSource> meshes;
    /// When set, only entities it answers true for are pickable.
    std::function<bool(Entity)> filter;
    /// Whether triangles seen from behind (in world space) are missed.
    bool cullsBackFaces = false;
    /// The viewport's icons, consulted by the screen pick.
    std::shared_ptr<ViewportBillboards> billboards;

    const PickStats& stats() const { return stats_; }
    const std::vector<Candidate>& candidates() const { return candidates_; }

    /// The nearest mesh hit along the ray; resets and fills `stats`. A ray
    /// whose origin or direction is not finite hits nothing.
    std::optional<PickHit> pick(const Ray& ray, World& world);
    /// The mesh or icon under a screen point.
    std::optional<PickHit> pick(std::array<float, 2> at, const ViewportProjection& view, World& world);
    /// The entities whose placed bounds lie at least partly under the
    /// rectangle, in query order: no triangles, no icons, `stats` untouched.
    /// A rectangle that is not positive or not finite selects nothing.
    std::vector<Entity> entities(const UIRect& rect, const ViewportProjection& view, World& world);

    bool isPickable(Entity entity, const World& world) const;

private:
    std::optional<PickHit> testTriangles(const Ray& ray, const Mat4& model, const MeshGeometry& geometry, float limit,
                                         Entity entity);

    PickStats stats_;
    std::vector<Candidate> candidates_;
};

} // namespace quarn
