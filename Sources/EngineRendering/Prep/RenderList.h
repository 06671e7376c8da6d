#pragma once
#include "EngineCore/Math/Frustum.h"
#include "EngineRendering/Prep/RenderPrep.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace quarn {

class JobSystem;

/// One instanced draw of a contiguous run of instance records.
struct RenderBatch {
    int64_t mesh = 0;
    /// In a shadow batch −1 stands for any material (depth only).
    int64_t material = 0;
    int64_t first = 0;
    int64_t count = 0;
    int64_t skin = -1;
    bool operator==(const RenderBatch&) const = default;
};

struct RenderListStats {
    int64_t items = 0;
    int64_t opaque = 0;
    int64_t transparent = 0;
    int64_t culled = 0;
    int64_t shadowCasters = 0;
    int64_t culledShadowCasters = 0;
    int64_t drawCalls = 0;
    bool operator==(const RenderListStats&) const = default;
};

/// Whether a caster's shadow can reach the view: its box swept along the
/// light, down to the lowest receiver.
struct ShadowCasterCulling {
    Frustum lightFrustum;
    vec3 toLight{0, 1, 0};
    float receiverFloor = -INFINITY;
    float maxSweep = 0;

    bool castsVisibleShadow(const Bounds& caster, const Frustum& view) const {
        const vec3& c = caster.center;
        const vec3& h = caster.halfExtent;
        if (!lightFrustum.intersects(c, h)) return false;
        return view.intersects(c, h, sweep(c, h));
    }
    /// How far the shadow of the box runs, away from the light.
    vec3 sweep(const vec3& c, const vec3& h) const {
        float length = maxSweep;
        if (toLight.y > 0) {
            float top = c.y + h.y - receiverFloor;
            float reach = (top > 0 ? top : 0) / toLight.y;
            if (reach < length) length = reach;
        }
        return toLight * -length;
    }
};

/// The frame's culled, batched draws over one instance array: opaque
/// batches, then the transparent items back to front, then shadow batches.
class RenderList {
public:
    RenderList();

    void build(const std::vector<RenderItem>& items, const Frustum& view, const vec3& cameraPosition,
               const std::optional<ShadowCasterCulling>& shadows, bool cameraBatches);

    const std::vector<MeshInstance>& instances() const { return instances_; }
    const std::vector<RenderBatch>& opaque() const { return opaque_; }
    const std::vector<RenderBatch>& transparent() const { return transparent_; }
    const std::vector<RenderBatch>& shadow() const { return shadow_; }
    const RenderListStats& stats() const { return stats_; }
    /// The lowest and highest corners of the box around the visible opaque
    /// items' bounds; none without such items. A bound that is not finite
    /// makes the box all of space.
    std::optional<std::pair<vec3, vec3>> opaqueBox() const { return opaqueBox_; }
    JobSystem* jobs = nullptr;

    /// A batch index per (mesh, material) key: open addressing over a
    /// power-of-two table that keeps its storage from build to build.
    class SlotMap {
    public:
        bool empty() const { return count_ == 0; }
        void clear();
        /// The index under the key, or `value` entered under it; true when entered.
        std::pair<int32_t, bool> findOrInsert(uint64_t key, int32_t value);

    private:
        void grow();
        std::vector<uint64_t> keys_;
        std::vector<int32_t> values_;
        size_t count_ = 0;
    };

private:
    void addToOpaqueBox(const Bounds& bounds);
    struct TransparentItem {
        int32_t item;
        float distance;
    };
    std::vector<MeshInstance> instances_;
    std::vector<RenderBatch> opaque_;
    std::vector<RenderBatch> transparent_;
    std::vector<RenderBatch> shadow_;
    RenderListStats stats_;
    std::optional<std::pair<vec3, vec3>> opaqueBox_;
    std::vector<int32_t> slotOfItem_;
    std::vector<int32_t> shadowSlotOfItem_;
    /// Each item's place within its batch.
    std::vector<int32_t> rankOfItem_;
    std::vector<int32_t> shadowRankOfItem_;
    std::vector<TransparentItem> transparentItems_;
    SlotMap opaqueSlots_;
    SlotMap shadowSlots_;
    std::vector<uint8_t> visibility_;
};

} // namespace quarn
